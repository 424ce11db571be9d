#pragma once

// A minimal PNG writer for tests (stored deflate, no codec): it writes the PNG kinds
// that encoders do not produce on request (palettes with transparent entries, colour
// keys, headers that claim another size) and small images for the fake services.
// Header-only, so that benchmarks use it without linking the test library.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmar {

namespace png_writer_detail {

inline std::uint32_t crc32_of(std::string_view data) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (const unsigned char byte : data) c = table[(c ^ byte) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

inline void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

inline void put_chunk(std::string& out, std::string_view type, const std::string& data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type) + data;
  out += body;
  put_u32(out, crc32_of(body));
}

/// A zlib stream of stored (uncompressed) deflate blocks, with its Adler-32 check.
inline std::string zlib_stored(const std::string& data) {
  std::string out = "\x78\x01";
  std::size_t at = 0;
  do {
    const std::size_t n = std::min<std::size_t>(65535, data.size() - at);
    const bool last = at + n == data.size();
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<char>(n & 0xFF));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(~n & 0xFF));
    out.push_back(static_cast<char>((~n >> 8) & 0xFF));
    out.append(data, at, n);
    at += n;
  } while (at < data.size());
  std::uint32_t a = 1, b = 0;
  for (const unsigned char byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put_u32(out, (b << 16) | a);
  return out;
}

}  // namespace png_writer_detail

/// An 8-bit PNG of `colour_type` (0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA) from
/// `samples` (rows of width × channels bytes, no filter bytes), with optional PLTE and
/// tRNS chunk contents. `declared_width`/`declared_height` override the header's size.
inline std::string stored_png_bytes(int width, int height, int colour_type,
                                    const std::string& samples, const std::string& palette = "",
                                    const std::optional<std::string>& trns = {},
                                    int declared_width = 0, int declared_height = 0) {
  using namespace png_writer_detail;
  static const int channels_of[] = {1, 0, 3, 1, 2, 0, 4};
  const int channels = channels_of[colour_type];
  std::string raw;
  for (int y = 0; y < height; ++y) {
    raw.push_back('\0');  // no filter
    raw += samples.substr(static_cast<std::size_t>(y * width * channels),
                          static_cast<std::size_t>(width * channels));
  }
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put_u32(ihdr, static_cast<std::uint32_t>(declared_width ? declared_width : width));
  put_u32(ihdr, static_cast<std::uint32_t>(declared_height ? declared_height : height));
  ihdr += std::string{'\x08', static_cast<char>(colour_type), '\0', '\0', '\0'};
  put_chunk(out, "IHDR", ihdr);
  if (!palette.empty()) put_chunk(out, "PLTE", palette);
  if (trns) put_chunk(out, "tRNS", *trns);
  put_chunk(out, "IDAT", zlib_stored(raw));
  put_chunk(out, "IEND", "");
  return out;
}

}  // namespace velmar
