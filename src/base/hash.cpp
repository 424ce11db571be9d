/*
 * Computes SHA-256 digests through OpenSSL and converts bytes to and from Base64. Bytes in memory
 * and files both go through the `Sha256` wrapper, which is fed by `update` as often as needed and
 * then read once by `hex`. Base64 decoding runs in two passes: the first filters and checks the
 * symbols, the second unpacks their bits, so output is built only from complete input.
 */
#include "base/hash.h"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <memory>

#include "base/errors.h"

namespace velmar {

namespace {

/// A SHA-256 computation over pieces of data.
class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1)
      throw Error("无法计算 SHA-256");
  }
  void update(const void* data, std::size_t size) {
    if (EVP_DigestUpdate(ctx_.get(), data, size) != 1) throw Error("无法计算 SHA-256");
  }
  // Finalising ends the computation: afterwards the context takes no more data and gives no second
  // digest.
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx_.get(), digest, &size) != 1) throw Error("无法计算 SHA-256");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
      out.push_back(kHex[digest[i] >> 4]);
      out.push_back(kHex[digest[i] & 0xF]);
    }
    return out;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
};

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  Sha256 sha;
  sha.update(bytes.data(), bytes.size());
  return sha.hex();
}

std::string sha256_file_hex(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error("无法读取文件：" + path.string());
  Sha256 sha;
  std::array<char, 65536> buffer{};
  // The last read usually comes up short and sets the fail bit, but `gcount()` still tells how
  // many bytes arrived, so they are hashed before the loop ends.
  while (in) {
    in.read(buffer.data(), buffer.size());
    const std::streamsize n = in.gcount();
    if (n > 0) sha.update(buffer.data(), static_cast<std::size_t>(n));
  }
  // Reaching the end of the file sets only eof and fail; `bad()` singles out a real read error,
  // which would otherwise yield the digest of a truncated file.
  if (in.bad()) throw Error("无法读取文件：" + path.string());
  return sha.hex();
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form 24 bits, cut into four 6-bit indexes: "foo" is 0x666F6F, giving 25, 38, 61,
    // 47, hence "Zm9v".
    const unsigned v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const unsigned v = byte(i) << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out += "==";
  } else if (rest == 2) {
    const unsigned v = (byte(i) << 16) | (byte(i + 1) << 8);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

std::string base64_decode(std::string_view text) {
  std::string symbols;
  symbols.reserve(text.size());
  std::size_t padding = 0;
  for (char c : text) {
    if (c == '=') {
      ++padding;
      continue;
    }
    if (base64_value(static_cast<unsigned char>(c)) < 0) continue;
    if (padding > 0) throw Error("Base64 数据无效：填充符后还有数据");
    symbols.push_back(c);
  }
  const std::size_t rest = symbols.size() % 4;
  // One symbol left over carries only 6 bits, less than a byte, so a rest of 1 is refused whatever
  // the padding.
  const bool complete =
      (rest == 0 && padding == 0) || (rest == 2 && padding == 2) || (rest == 3 && padding == 1);
  if (!complete) throw Error("Base64 数据无效：长度或填充不正确");

  std::string out;
  out.reserve(symbols.size() / 4 * 3 + 2);
  unsigned buffer = 0;
  int bits = 0;
  for (char c : symbols) {
    // Old bits may shift out at the top, since at most 12 low bits are still needed. For "Zg" the
    // buffer is 25 * 64 + 32 = 1632; shifted right by 4 it gives 102, which is "f".
    buffer = (buffer << 6) | static_cast<unsigned>(base64_value(static_cast<unsigned char>(c)));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace velmar
