#include "base/path_text.h"

#include "base/text.h"

namespace velmar {

namespace fs = std::filesystem;

namespace {

bool is_utf8_byte_escape_lead(std::string_view text, std::size_t pos) {
  return pos + 2 < text.size() && static_cast<unsigned char>(text[pos]) == 0xED &&
         (static_cast<unsigned char>(text[pos + 1]) & 0xFE) == 0xB2 &&
         (static_cast<unsigned char>(text[pos + 2]) & 0xC0) == 0x80;
}

}  // namespace

std::string text_from_bytes(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // The longest valid prefix of the rest, then one escaped byte.
    std::size_t end = pos;
    while (end < bytes.size()) {
      const std::size_t size = utf8_substr(bytes.substr(end), 0, 1).size();
      if (!is_valid_utf8(bytes.substr(end, size))) break;
      end += size;
    }
    out.append(bytes.substr(pos, end - pos));
    if (end == bytes.size()) break;
    out += utf8_encode(kFirstByteEscape - 0x80 + static_cast<unsigned char>(bytes[end]));
    pos = end + 1;
  }
  return out;
}

std::string bytes_from_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (is_utf8_byte_escape_lead(text, pos)) {
      const auto second = static_cast<unsigned char>(text[pos + 1]);
      const auto third = static_cast<unsigned char>(text[pos + 2]);
      out.push_back(static_cast<char>(((second & 0x01) << 6) | (third & 0x3F) | 0x80));
      pos += 3;
    } else {
      out.push_back(text[pos]);
      ++pos;
    }
  }
  return out;
}

std::string path_text(const fs::path& path) {
#ifdef _WIN32
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
#else
  return text_from_bytes(path.native());
#endif
}

fs::path path_from_text(std::string_view text) {
#ifdef _WIN32
  return fs::path(std::u8string(text.begin(), text.end()));
#else
  return fs::path(bytes_from_text(text));
#endif
}

std::string display_text(std::string_view text) { return utf8_make_valid(text); }

std::string display_path_text(const fs::path& path) { return display_text(path_text(path)); }

}  // namespace velmar
