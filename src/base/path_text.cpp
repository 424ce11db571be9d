#include "base/path_text.h"

#include <iconv.h>

#include <memory>
#include <optional>

#include "base/text.h"

namespace velmar {

namespace fs = std::filesystem;

namespace {

bool is_utf8_byte_escape_lead(std::string_view text, std::size_t pos) {
  return pos + 2 < text.size() && static_cast<unsigned char>(text[pos]) == 0xED &&
         (static_cast<unsigned char>(text[pos + 1]) & 0xFE) == 0xB2 &&
         (static_cast<unsigned char>(text[pos + 2]) & 0xC0) == 0x80;
}

/// Closes a converter of `iconv_open`.
struct IconvCloser {
  void operator()(void* converter) const { iconv_close(static_cast<iconv_t>(converter)); }
};

// The characters of `bytes` read as GB18030, or nothing when some byte sequence does not
// decode (an invalid or a cut sequence). Each call opens its own converter, so calls on
// different threads share no conversion state.
std::optional<std::string> decoded_gb18030(std::string_view bytes) {
  const iconv_t opened = iconv_open("UTF-8", "GB18030");
  if (opened == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  const std::unique_ptr<void, IconvCloser> converter(opened);
  std::string in(bytes);
  // A GB18030 sequence of n bytes gives at most n + 1 bytes of UTF-8 (2 -> 3, 4 -> 4).
  std::string out(bytes.size() * 2 + 4, '\0');
  char* in_next = in.data();
  std::size_t in_left = in.size();
  char* out_next = out.data();
  std::size_t out_left = out.size();
  if (iconv(opened, &in_next, &in_left, &out_next, &out_left) == static_cast<std::size_t>(-1) ||
      in_left != 0 ||
      iconv(opened, nullptr, nullptr, &out_next, &out_left) == static_cast<std::size_t>(-1)) {
    return std::nullopt;
  }
  out.resize(out.size() - out_left);
  if (!is_valid_utf8(out)) return std::nullopt;
  return out;
}

// One component of a name's text (no '/'), for people.
std::string display_component(std::string_view component) {
  std::string bytes = bytes_from_text(component);
  if (is_valid_utf8(bytes)) return bytes;
  if (std::optional<std::string> decoded = decoded_gb18030(bytes)) return std::move(*decoded);
  return display_text(component);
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

std::string display_name_text(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) {
      out += display_component(text.substr(start));
      return out;
    }
    out += display_component(text.substr(start, slash - start));
    out += '/';
    start = slash + 1;
  }
}

std::string display_path_text(const fs::path& path) { return display_name_text(path_text(path)); }

}  // namespace velmar
