/*
 * Walks UTF-8 text one unit at a time and builds the length, cut, strip, line and case helpers on
 * that walk. `next_unit` decides at a byte offset whether a code point, a byte escape or an
 * invalid byte stands there and how many bytes it takes; callers add that size to their offset, so
 * their cuts fall between units. Character classes and case mapping come from glib, with some
 * characters handled here first. Searches for a separator or a part compare plain bytes instead.
 */
#include "base/text.h"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace velmar {

namespace {

/// One unit of a UTF-8 text: a code point, a byte escape, or an invalid byte. Escapes
/// and invalid bytes are not valid UTF-8 (valid == false).
struct Unit {
  char32_t code_point;
  std::size_t size;
  bool valid;
  bool escaped = false;
};

/// The escape U+DC80-U+DCFF at `pos` (ED B2 80 to ED B3 BF), as its code point, or 0.
char32_t escape_at(std::string_view text, std::size_t pos) {
  if (pos + 2 >= text.size() || static_cast<unsigned char>(text[pos]) != 0xED) return 0;
  const auto second = static_cast<unsigned char>(text[pos + 1]);
  const auto third = static_cast<unsigned char>(text[pos + 2]);
  if ((second != 0xB2 && second != 0xB3) || third < 0x80 || third > 0xBF) return 0;
  // Puts the payload bits back together. For ED B2 B1, B2 gives 0x32 << 6 = 0xC80 and B1 gives
  // 0x31, so the result is 0xD000 | 0xC80 | 0x31 = U+DCB1.
  return 0xD000 | static_cast<char32_t>((second & 0x3F) << 6) | (third & 0x3F);
}

// Needs `pos` < `text.size()`. The size returned is at least 1, which is what ends the loops that
// step by it.
Unit next_unit(std::string_view text, std::size_t pos) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  // This also takes the NUL character, which glib would report as an incomplete sequence when it
  // is given a length.
  if (byte < 0x80) return {byte, 1, true};
  // Must come before the glib call: glib rejects surrogates, so an escape would fall apart into
  // three invalid bytes.
  if (const char32_t escape = escape_at(text, pos); escape != 0) return {escape, 3, false, true};
  const auto* start = reinterpret_cast<const gchar*>(text.data() + pos);
  const gssize left = static_cast<gssize>(text.size() - pos);
  const gunichar c = g_utf8_get_char_validated(start, left);
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
    // Only one byte is consumed, so the walk picks up again at the very next byte. E4 B8 followed
    // by "b" gives two invalid units and then the "b".
    return {0xFFFD, 1, false};
  }
  const std::size_t size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  return {static_cast<char32_t>(c), size, true};
}

bool unit_is_space(const Unit& unit) { return unit.valid && is_space(unit.code_point); }

/// Byte offset of the first unit that `keep` accepts, scanning forward.
template <typename Pred>
std::size_t first_kept(std::string_view text, Pred keep) {
  // Ends at `text.size()` if no unit is kept, which callers turn into an empty result.
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Unit unit = next_unit(text, pos);
    if (keep(unit)) break;
    pos += unit.size;
  }
  return pos;
}

/// Byte offset just past the last unit that `keep` accepts, scanning from `from`.
template <typename Pred>
std::size_t last_kept_end(std::string_view text, std::size_t from, Pred keep) {
  // Stays at `from` if no unit is kept. The scan runs forward because units are recognised from
  // their first byte; `from` must therefore lie between two units.
  std::size_t end = from;
  std::size_t pos = from;
  while (pos < text.size()) {
    const Unit unit = next_unit(text, pos);
    pos += unit.size;
    if (keep(unit)) end = pos;
  }
  return end;
}

std::u32string char_set(std::string_view chars) { return utf8_decode(chars); }

bool in_set(const std::u32string& set, const Unit& unit) {
  // The `valid` test keeps an invalid byte, which carries U+FFFD as its code point, from matching
  // a U+FFFD in the set. It also means that escapes are not stripped, even if the set contains
  // them.
  return unit.valid && set.find(unit.code_point) != std::u32string::npos;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  // Not g_utf8_validate: it rejects embedded NUL characters, which are valid here.
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Unit unit = next_unit(text, pos);
    if (!unit.valid) return false;
    pos += unit.size;
  }
  return true;
}

std::string utf8_make_valid(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  // The extra room is only a hint: each invalid byte grows to the three bytes of U+FFFD, and the
  // string grows further if needed.
  out.reserve(text.size() + 8);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Unit unit = next_unit(text, pos);
    if (unit.valid) {
      out.append(text.substr(pos, unit.size));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    pos += unit.size;
  }
  return out;
}

bool is_escaped_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Unit unit = next_unit(text, pos);
    if (!unit.valid && !unit.escaped) return false;
    pos += unit.size;
  }
  return true;
}

bool is_byte_escape(char32_t code_point) {
  return code_point >= kFirstByteEscape && code_point <= kLastByteEscape;
}

std::u32string utf8_decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Unit unit = next_unit(text, pos);
    out.push_back(unit.code_point);
    pos += unit.size;
  }
  return out;
}

std::string utf8_encode(char32_t cp) {
  // Comes before the surrogate test below, which would turn an escape into U+FFFD. U+DCB1 gives
  // ED, then 0x80 | 0x32 = B2, then 0x80 | 0x31 = B1, the reverse of `escape_at`.
  if (is_byte_escape(cp)) {
    return {'\xED', static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F))};
  }
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  char buffer[8];
  // glib writes no terminating NUL, so the string is built from the returned length.
  const gint n = g_unichar_to_utf8(static_cast<gunichar>(cp), buffer);
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::string utf8_encode(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t cp : code_points) out += utf8_encode(cp);
  return out;
}

std::size_t utf8_length(std::string_view text) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    pos += next_unit(text, pos).size;
    ++count;
  }
  return count;
}

std::string utf8_substr(std::string_view text, std::size_t start, std::size_t count) {
  std::size_t pos = 0;
  // A `start` past the end leaves `pos` at the text size, and the cut is then empty. For "中文ab😀"
  // with start 1 and count 3, `pos` becomes 3 and `end` goes 6, 7, 8, which gives "文ab".
  for (std::size_t i = 0; i < start && pos < text.size(); ++i) pos += next_unit(text, pos).size;
  std::size_t end = pos;
  // Counts up to `count` rather than adding it to `start`, so npos cannot overflow; the end of the
  // text stops the loop.
  for (std::size_t i = 0; i < count && end < text.size(); ++i) end += next_unit(text, end).size;
  return std::string(text.substr(pos, end - pos));
}

std::string utf8_prefix_bytes(std::string_view text, std::size_t max_bytes) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t size = next_unit(text, end).size;
    // Stops at the first unit that does not fit, even if a smaller one follows, as the result must
    // be a beginning of the text. "杯子杯" with 5 bytes: 3 fit, 3 + 3 = 6 do not, so 3 bytes are
    // kept.
    if (end + size > max_bytes) break;
    end += size;
  }
  return std::string(text.substr(0, end));
}

bool is_space(char32_t cp) {
  // glib covers \t \n \f \r and the separator categories Zs, Zl, Zp; the other
  // controls that str.isspace counts as white space (bidirectional classes B and S)
  // are added here.
  switch (cp) {
    case 0x0B:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
    case 0x85:
      return true;
    default:
      break;
  }
  // Values beyond the Unicode range are answered here and do not reach glib.
  if (cp > 0x10FFFF) return false;
  return g_unichar_isspace(static_cast<gunichar>(cp));
}

bool is_digit(char32_t cp) {
  return cp <= 0x10FFFF && g_unichar_isdigit(static_cast<gunichar>(cp));
}

int digit_value(char32_t cp) {
  if (cp > 0x10FFFF) return -1;
  return g_unichar_digit_value(static_cast<gunichar>(cp));
}

std::string strip(std::string_view text) {
  const auto keep = [](const Unit& u) { return !unit_is_space(u); };
  const std::size_t begin = first_kept(text, keep);
  // Scanning from `begin` keeps `end` from falling below it. For a text of two blanks both are 2
  // and the result is empty; a scan from 0 would return 0, and `end - begin` would wrap around.
  const std::size_t end = last_kept_end(text, begin, keep);
  return std::string(text.substr(begin, end - begin));
}

std::string lstrip(std::string_view text) {
  return std::string(
      text.substr(first_kept(text, [](const Unit& u) { return !unit_is_space(u); })));
}

std::string rstrip(std::string_view text) {
  return std::string(
      text.substr(0, last_kept_end(text, 0, [](const Unit& u) { return !unit_is_space(u); })));
}

std::string strip_chars(std::string_view text, std::string_view chars) {
  // The set is compared as code points, because matching single bytes could tear a multi-byte
  // character apart.
  const std::u32string set = char_set(chars);
  const auto keep = [&](const Unit& u) { return !in_set(set, u); };
  const std::size_t begin = first_kept(text, keep);
  const std::size_t end = last_kept_end(text, begin, keep);
  return std::string(text.substr(begin, end - begin));
}

std::string lstrip_chars(std::string_view text, std::string_view chars) {
  const std::u32string set = char_set(chars);
  return std::string(text.substr(first_kept(text, [&](const Unit& u) { return !in_set(set, u); })));
}

std::string rstrip_chars(std::string_view text, std::string_view chars) {
  const std::u32string set = char_set(chars);
  return std::string(
      text.substr(0, last_kept_end(text, 0, [&](const Unit& u) { return !in_set(set, u); })));
}

std::vector<std::string> split_whitespace(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  // The value npos means that no word is open, so a run of several spaces adds no empty pieces.
  std::size_t word_start = std::string_view::npos;
  while (pos < text.size()) {
    const Unit unit = next_unit(text, pos);
    if (unit_is_space(unit)) {
      if (word_start != std::string_view::npos) {
        out.emplace_back(text.substr(word_start, pos - word_start));
        word_start = std::string_view::npos;
      }
    } else if (word_start == std::string_view::npos) {
      word_start = pos;
    }
    pos += unit.size;
  }
  // A word that reaches the end of the text has no space after it to close it.
  if (word_start != std::string_view::npos) out.emplace_back(text.substr(word_start));
  return out;
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
  std::vector<std::string> out;
  // An empty separator would be found at `start` again and again without moving on, so the text
  // comes back as one piece.
  if (separator.empty()) {
    out.emplace_back(text);
    return out;
  }
  std::size_t start = 0;
  while (true) {
    // A byte search is enough for a separator in valid UTF-8, since a lead byte never looks like a
    // continuation byte and no match can begin inside a character.
    const std::size_t hit = text.find(separator, start);
    if (hit == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, hit - start));
    // For "a,,b," the hits are 1, 2 and 4. `start` ends at 5, the text size, and the last piece is
    // the empty one after the final comma.
    start = hit + separator.size();
  }
}

std::vector<std::string> splitlines(std::string_view text, bool keep_ends) {
  std::vector<std::string> out;
  std::size_t line_start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Unit unit = next_unit(text, pos);
    // Zero means that the unit at `pos` ends no line.
    std::size_t end_size = 0;
    if (unit.valid) {
      switch (unit.code_point) {
        case U'\r':
          // Takes \r\n as a single line end; otherwise the \n would add an empty line of its own.
          end_size = (pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
          break;
        case U'\n':
        case 0x0B:
        case 0x0C:
        case 0x1C:
        case 0x1D:
        case 0x1E:
        case 0x85:
        case 0x2028:
        case 0x2029:
          end_size = unit.size;
          break;
        default:
          break;
      }
    }
    if (end_size == 0) {
      pos += unit.size;
      continue;
    }
    const std::size_t line_end = keep_ends ? pos + end_size : pos;
    out.emplace_back(text.substr(line_start, line_end - line_start));
    pos += end_size;
    line_start = pos;
  }
  // Adds the rest only if there is one, so a final line end yields no empty line. "a\r\n\r\n"
  // gives "a" and "", and then `line_start` is 5, the text size.
  if (line_start < text.size()) out.emplace_back(text.substr(line_start));
  return out;
}

namespace {

/// Appends `valid` (valid UTF-8) lower-cased.
void append_lowered(std::string& out, std::string_view valid) {
  const bool ascii = std::all_of(valid.begin(), valid.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const auto ascii_lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  };
  if (ascii) {
    for (char c : valid) out.push_back(ascii_lower(c));
    return;
  }
  // ASCII letters are lowered here, so that glib's locale rules (a Turkish "I" becoming
  // a dotless "ı") never reach them. glib works on NUL-terminated pieces, so each piece
  // between NUL characters is lowered on its own.
  std::string lowered_ascii(valid);
  for (char& c : lowered_ascii) c = ascii_lower(c);
  // From here on `valid` views the local copy, which lives until the function returns.
  valid = lowered_ascii;
  std::size_t start = 0;
  // A text that ends in NUL comes round once more with `start` equal to the size; that pass finds
  // an empty piece and leaves at the break.
  while (start <= valid.size()) {
    std::size_t nul = valid.find('\0', start);
    if (nul == std::string_view::npos) nul = valid.size();
    if (nul > start) {
      // glib allocates the lowered piece, and the pointer releases it with `g_free`. Its length
      // may differ from the input's, so it is appended rather than written in place.
      std::unique_ptr<gchar, decltype(&g_free)> lowered(
          g_utf8_strdown(valid.data() + start, static_cast<gssize>(nul - start)), &g_free);
      if (lowered) out.append(lowered.get());
    }
    if (nul == valid.size()) break;
    out.push_back('\0');
    start = nul + 1;
  }
}

}  // namespace

std::string to_lower(std::string_view text) {
  // Runs of valid UTF-8 are lowered as a whole (a final sigma depends on what follows);
  // escapes and invalid bytes end a run.
  std::string out;
  out.reserve(text.size());
  // Start of the current valid run; the bytes from here to `pos` have not been written yet.
  std::size_t run = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Unit unit = next_unit(text, pos);
    if (unit.valid) {
      pos += unit.size;
      continue;
    }
    // The run is empty when two bad units stand side by side, and then nothing is appended. For
    // "A\xffZ" this writes "a", then U+FFFD follows, and the "z" comes from the call after the
    // loop.
    append_lowered(out, text.substr(run, pos - run));
    out.append(unit.escaped ? text.substr(pos, unit.size) : std::string_view("\xEF\xBF\xBD"));
    pos += unit.size;
    run = pos;
  }
  append_lowered(out, text.substr(run));
  return out;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // An empty `from` would match at every position without moving `start`, and the loop would not
  // end.
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (true) {
    const std::size_t hit = text.find(from, start);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(start, hit - start));
    out.append(to);
    // The search goes on in `text` behind the hit and never looks into `out`, so a `to` that
    // contains `from` cannot make it run forever.
    start = hit + from.size();
  }
  out.append(text.substr(start));
  return out;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.starts_with(prefix);
}

bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

bool contains(std::string_view text, std::string_view part) {
  // An empty `part` is found at offset 0, so the answer is then true.
  return text.find(part) != std::string_view::npos;
}

std::string join(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // The separator goes before every piece but the first, so one piece gets none and an empty
    // list gives an empty text.
    if (i > 0) out.append(separator);
    out.append(pieces[i]);
  }
  return out;
}

}  // namespace velmar
