/*
 * Encrypts and decrypts small byte strings with OpenSSL under a master key kept in a file of the
 * current user. Both directions work on the same framing and pass the header and the entropy to
 * GCM in the same order, so a change to either fails the tag check. Protecting may create the key
 * file; unprotecting only reads it. The key is read anew at each call and wiped afterwards, so
 * calls share nothing in memory but the configured path.
 */
#include "platform/data_protection_posix.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/private_dir.h"
#include "platform/user_dirs.h"

namespace velmar::platform {
namespace {

constexpr std::string_view kMagic = "VLDP";
constexpr unsigned char kVersion = 1;
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// Nine bytes; with the label "VELM" the whole header takes 13, so the nonce starts at offset 13
// and the ciphertext at 25.
constexpr size_t kFixedHeaderSize = 4 + 1 + 4;  // magic, version, description length

/// The master key, wiped when it goes out of scope.
struct MasterKey {
  std::array<unsigned char, kKeySize> bytes{};
  MasterKey() = default;
  // Not copyable, so that no second copy of the key is left unwiped.
  MasterKey(const MasterKey&) = delete;
  MasterKey& operator=(const MasterKey&) = delete;
  ~MasterKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

/// Closes a file descriptor when it goes out of scope.
struct Fd {
  int value = -1;
  explicit Fd(int fd) : value(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (value >= 0) ::close(value);
  }
};

[[noreturn]] void protect_failed(const std::string& reason) {
  throw DataProtectionError("数据加密失败：" + reason);
}

[[noreturn]] void unprotect_failed(const std::string& reason) {
  throw DataProtectionError("数据解密失败：" + reason);
}

[[noreturn]] void key_failed(const std::filesystem::path& file, const std::string& reason) {
  throw DataProtectionError("数据保护密钥 " + file.string() + " 不可用：" + reason);
}

bool write_all(int fd, const unsigned char* bytes, size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

/// Reads the key file. Returns false when it does not exist; throws when it exists but is
/// not a private, well-formed key of this user.
bool read_key(const std::filesystem::path& file, MasterKey& key) {
  // A symbolic link as the last part of the path fails to open and ends in key_failed, since only
  // ENOENT counts as "no key yet".
  Fd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.value < 0) {
    if (errno == ENOENT) return false;
    key_failed(file, std::strerror(errno));
  }
  // The checks use the open descriptor, not the path, so they hold for the very file read below
  // even if the name is replaced meanwhile.
  struct stat info {};
  if (::fstat(fd.value, &info) != 0) key_failed(file, std::strerror(errno));
  if (!S_ISREG(info.st_mode)) key_failed(file, "不是普通文件");
  if (info.st_uid != ::geteuid()) key_failed(file, "文件不属于当前用户");
  // No group or other bit may be set: 0600 & 077 is 0 and passes, 0644 & 077 is 044 and fails.
  if ((info.st_mode & 077) != 0) key_failed(file, "文件可被其他用户访问");
  if (info.st_size != static_cast<off_t>(kKeySize)) key_failed(file, "文件长度不对");
  size_t done = 0;
  while (done < kKeySize) {
    ssize_t got = ::read(fd.value, key.bytes.data() + done, kKeySize - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) key_failed(file, got < 0 ? std::strerror(errno) : "文件长度不对");
    done += static_cast<size_t>(got);
  }
  return true;
}

/// Makes a new key file unless one appears first. A finished temporary file is linked
/// into place, which fails when the name exists: of two racing processes one key wins
/// and both go on with it.
void create_key(const std::filesystem::path& file) {
  ensure_private_dir(file.parent_path());
  MasterKey fresh;
  // Eight random bytes become 16 hex digits of the temporary name; the process id alone would not
  // tell threads of one process apart.
  std::array<unsigned char, 8> tag{};
  if (RAND_bytes(fresh.bytes.data(), kKeySize) != 1 || RAND_bytes(tag.data(), tag.size()) != 1) {
    key_failed(file, "无法取得随机数");
  }
  std::string suffix = ".tmp." + std::to_string(::getpid()) + ".";
  for (unsigned char byte : tag) {
    static constexpr char kHex[] = "0123456789abcdef";
    suffix.push_back(kHex[byte >> 4]);
    suffix.push_back(kHex[byte & 15]);
  }
  std::filesystem::path temp = file;
  temp += suffix;

  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.value < 0) key_failed(file, std::strerror(errno));
  // The bytes are synced before the link, so the final name does not come to stand for a key that
  // is not yet on disk.
  bool ok = write_all(fd.value, fresh.bytes.data(), kKeySize) && ::fsync(fd.value) == 0;
  // Saved at once, because unlink may overwrite errno.
  int saved = errno;
  if (!ok) {
    ::unlink(temp.c_str());
    key_failed(file, std::strerror(saved));
  }
  int linked = ::link(temp.c_str(), file.c_str());
  saved = errno;
  ::unlink(temp.c_str());
  // EEXIST means another creator was first; this key is dropped and load_or_create_key reads the
  // other one.
  if (linked != 0 && saved != EEXIST) key_failed(file, std::strerror(saved));

  Fd folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.value >= 0) ::fsync(folder.value);
}

// Takes the key from the file even just after making it, so that the loser of a race uses the
// winner's key instead of its own.
void load_or_create_key(const std::filesystem::path& file, MasterKey& key) {
  if (read_key(file, key)) return;
  create_key(file);
  if (!read_key(file, key)) key_failed(file, "创建后找不到文件");
}

void put_u32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((value >> shift) & 0xff));
}

uint32_t get_u32(std::string_view in) {
  uint32_t value = 0;
  // The cast stops a byte of 0x80 or more from being sign-extended over the higher bytes where
  // char is signed.
  for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(in[i]);
  return value;
}

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

unsigned char* bytes_of(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

/// Feeds the authenticated header and the entropy into a started GCM context.
bool add_associated_data(EVP_CIPHER_CTX* context, bool encrypt, std::string_view header,
                         std::string_view entropy) {
  // With a null output pointer OpenSSL authenticates the input without encrypting it. Header and
  // entropy form one run of bytes; the description length inside the header fixes where the
  // entropy begins.
  int ignored = 0;
  auto update = encrypt ? EVP_EncryptUpdate : EVP_DecryptUpdate;
  if (update(context, nullptr, &ignored, bytes_of(header), static_cast<int>(header.size())) != 1) {
    return false;
  }
  return entropy.empty() || update(context, nullptr, &ignored, bytes_of(entropy),
                                   static_cast<int>(entropy.size())) == 1;
}

}  // namespace

PosixDataProtection::PosixDataProtection(std::filesystem::path key_file)
    : key_file_(std::move(key_file)) {}

std::filesystem::path PosixDataProtection::default_key_file() {
  return appdata_dir() / "VelmarAI" / ".protect" / "master.key";
}

std::filesystem::path PosixDataProtection::key_file() const {
  return key_file_.empty() ? default_key_file() : key_file_;
}

std::string PosixDataProtection::protect(std::string_view data, std::string_view entropy,
                                         std::string_view description) {
  constexpr size_t kLimit = INT_MAX - kNonceSize - kTagSize;
  if (data.size() > kLimit || entropy.size() > kLimit || description.size() > kLimit / 2) {
    protect_failed("数据过长");
  }
  MasterKey key;
  try {
    load_or_create_key(key_file(), key);
  } catch (const Error& error) {
    if (dynamic_cast<const DataProtectionError*>(&error) != nullptr) throw;
    protect_failed(error.what());
  }

  std::string blob(kMagic);
  blob.push_back(static_cast<char>(kVersion));
  put_u32(blob, static_cast<uint32_t>(description.size()));
  blob.append(description);
  const size_t header_size = blob.size();

  // A new nonce for each call: GCM loses both secrecy and authenticity when one repeats under the
  // same key.
  std::array<unsigned char, kNonceSize> nonce{};
  if (RAND_bytes(nonce.data(), nonce.size()) != 1) protect_failed("无法取得随机数");
  blob.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
  const size_t cipher_at = blob.size();
  // GCM ciphertext is as long as the data, so "data" with the label "VELM" gives 25 + 4 + 16 = 45
  // bytes. Nothing resizes the string after this, which keeps the pointers and the header view
  // below valid.
  blob.resize(cipher_at + data.size() + kTagSize);

  CipherContext context(EVP_CIPHER_CTX_new());
  int produced = 0;
  int final_produced = 0;
  // The order matters: key and nonce, associated data, then plaintext; the tag can be fetched only
  // after the final call.
  bool ok = context &&
            EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(),
                               nonce.data()) == 1 &&
            add_associated_data(context.get(), true, std::string_view(blob).substr(0, header_size),
                                entropy) &&
            EVP_EncryptUpdate(context.get(), bytes_of(blob) + cipher_at, &produced, bytes_of(data),
                              static_cast<int>(data.size())) == 1 &&
            EVP_EncryptFinal_ex(context.get(), bytes_of(blob) + cipher_at + produced,
                                &final_produced) == 1 &&
            static_cast<size_t>(produced + final_produced) == data.size() &&
            EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                                bytes_of(blob) + cipher_at + data.size()) == 1;
  if (!ok) protect_failed("加密库出错");
  return blob;
}

UnprotectedData PosixDataProtection::unprotect(std::string_view blob, std::string_view entropy) {
  // At least 9 + 12 + 16 = 37 bytes, which also keeps the subtraction in the description length
  // check from wrapping.
  if (blob.size() < kFixedHeaderSize + kNonceSize + kTagSize ||
      blob.substr(0, kMagic.size()) != kMagic) {
    unprotect_failed("不是受保护的数据");
  }
  if (static_cast<unsigned char>(blob[kMagic.size()]) != kVersion)
    unprotect_failed("不支持的数据版本");
  const uint64_t description_size = get_u32(blob.substr(kMagic.size() + 1, 4));
  // The stored length is not authenticated yet, so it must be shown to fit first. A 45-byte blob
  // has 45 - 37 = 8 bytes for description and ciphertext together, so 4 passes and 9 fails.
  if (description_size > blob.size() - kFixedHeaderSize - kNonceSize - kTagSize) {
    unprotect_failed("数据不完整");
  }
  if (blob.size() > INT_MAX || entropy.size() > INT_MAX) unprotect_failed("数据过长");
  const size_t header_size = kFixedHeaderSize + description_size;
  const size_t cipher_at = header_size + kNonceSize;
  const size_t cipher_size = blob.size() - cipher_at - kTagSize;

  MasterKey key;
  const std::filesystem::path file = key_file();
  // Reading makes no key, since a new one could not open existing data.
  if (!read_key(file, key)) unprotect_failed("当前用户没有数据保护密钥");

  // The tag is handed to OpenSSL through a non-const pointer; give it a copy.
  std::array<unsigned char, kTagSize> tag{};
  std::memcpy(tag.data(), blob.data() + cipher_at + cipher_size, kTagSize);

  UnprotectedData result;
  result.data.resize(cipher_size);
  CipherContext context(EVP_CIPHER_CTX_new());
  int produced = 0;
  int final_produced = 0;
  // The tag must be set before the final call, which compares it. Until that succeeds the
  // decrypted bytes are unverified, so a failure wipes them instead of returning them.
  bool ok =
      context &&
      EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(),
                         bytes_of(blob) + header_size) == 1 &&
      add_associated_data(context.get(), false, blob.substr(0, header_size), entropy) &&
      EVP_DecryptUpdate(context.get(), bytes_of(result.data), &produced, bytes_of(blob) + cipher_at,
                        static_cast<int>(cipher_size)) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(context.get(), bytes_of(result.data) + produced, &final_produced) == 1;
  if (!ok) {
    OPENSSL_cleanse(result.data.data(), result.data.size());
    unprotect_failed("数据已损坏、属于其他用户或附加密钥不符");
  }
  result.data.resize(static_cast<size_t>(produced + final_produced));
  result.description.assign(blob.substr(kFixedHeaderSize, description_size));
  return result;
}

// Built once, on first use, with an empty key path, so the location of the key file is looked up
// at each call.
DataProtection& user_data_protection() {
  static PosixDataProtection protection;
  return protection;
}

}  // namespace velmar::platform
