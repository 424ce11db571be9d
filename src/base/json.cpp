/*
 * Turns Json values into text and text back into values, with extra care for file-name bytes that
 * are not UTF-8. Writing runs through a recursive Writer that collects one string; the public dump
 * functions differ just in the JsonFormat they hand to it. Reading checks the byte-order mark,
 * carries lone byte escapes past the parser in a disguised form, parses under a depth limit and
 * then turns the disguise back. Both directions must agree on the byte escape form, or a stored
 * path would not read back as the same name.
 */
#include "base/json.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/path_text.h"
#include "base/text.h"
#include "base/values.h"

namespace velmar {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_u_escape(std::string& out, std::uint32_t unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
}

void append_string(std::string& out, const std::string& text, bool ensure_ascii) {
  // Checked before the opening quote goes out, because append_json_escaped copies bytes without
  // checking them.
  if (!is_escaped_utf8(text)) throw Error("JSON 文本中有无效的 UTF-8 字符，无法写出");
  out.push_back('"');
  if (!ensure_ascii) {
    append_json_escaped(out, text);
  } else {
    for (char32_t cp : utf8_decode(text)) {
      switch (cp) {
        case U'"':
          out += "\\\"";
          break;
        case U'\\':
          out += "\\\\";
          break;
        case U'\n':
          out += "\\n";
          break;
        case U'\r':
          out += "\\r";
          break;
        case U'\t':
          out += "\\t";
          break;
        case U'\b':
          out += "\\b";
          break;
        case U'\f':
          out += "\\f";
          break;
        default:
          if (cp >= 0x20 && cp < 0x7F) {
            out.push_back(static_cast<char>(cp));
          } else if (cp < 0x10000) {  // byte escapes included
            append_u_escape(out, cp);
          } else {
            // Splits the 20 bits above U+FFFF into a surrogate pair. For U+1F600, v is 0xF600: the
            // high ten bits are 0x3D, giving D83D, and the low ten are 0x200, giving DE00.
            const std::uint32_t v = cp - 0x10000;
            append_u_escape(out, 0xD800 + (v >> 10));
            append_u_escape(out, 0xDC00 + (v & 0x3FF));
          }
      }
    }
  }
  out.push_back('"');
}

}  // namespace

void append_json_escaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\xED':
        // ED also leads ordinary characters from U+D000 to U+D7FF, so the second byte decides. The
        // mask accepts B2 and B3 together; the other sequences are copied byte by byte.
        if (i + 2 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xFE) == 0xB2) {
          // A byte escape U+DC80-U+DCFF (ED B2 80 to ED B3 BF).
          const auto second = static_cast<unsigned char>(text[i + 1]);
          const auto third = static_cast<unsigned char>(text[i + 2]);
          // Rebuilds the code point from the UTF-8 payload bits. For ED B2 B1, 0x32 shifted by six
          // is 0xC80 and the last byte adds 0x31, which makes 0xDCB1.
          append_u_escape(out, 0xD000u | ((second & 0x3Fu) << 6) | (third & 0x3Fu));
          // Skips the two continuation bytes; the loop's own increment passes the lead byte.
          i += 2;
        } else {
          out.push_back(c);
        }
        break;
      default:
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and would
        // be escaped as if they were control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
          append_u_escape(out, static_cast<unsigned char>(c));
        } else {
          out.push_back(c);
        }
    }
  }
}

namespace {

class Writer {
 public:
  explicit Writer(const JsonFormat& format) : format_(format) {}

  // `level` counts the containers around `value`. Arrays and objects call back into this method
  // with level + 1, so stack use grows with the nesting of the value.
  void write(const Json& value, int level) {
    switch (value.type()) {
      case Json::value_t::null:
      case Json::value_t::discarded:
        out_ += "null";
        return;
      case Json::value_t::boolean:
        out_ += value.get<bool>() ? "true" : "false";
        return;
      case Json::value_t::number_integer:
        out_ += std::to_string(value.get<std::int64_t>());
        return;
      case Json::value_t::number_unsigned:
        out_ += std::to_string(value.get<std::uint64_t>());
        return;
      case Json::value_t::number_float: {
        const double d = value.get<double>();
        out_ += std::isfinite(d) ? format_python_float(d) : "null";
        return;
      }
      case Json::value_t::string:
        append_string(out_, value.get_ref<const std::string&>(), format_.ensure_ascii);
        return;
      case Json::value_t::array:
        write_array(value, level);
        return;
      case Json::value_t::object:
        write_object(value, level);
        return;
      case Json::value_t::binary:
        throw Error("二进制数据不能写成 JSON");
    }
  }

  // Moves the text out, so a Writer serves for one value.
  std::string take() { return std::move(out_); }

 private:
  void break_line(int level) {
    // A negative indent suppresses line breaks altogether, whereas zero still breaks lines but
    // adds no blanks.
    if (format_.indent < 0) return;
    out_ += format_.newline;
    out_.append(static_cast<std::size_t>(format_.indent) * static_cast<std::size_t>(level), ' ');
  }

  void write_array(const Json& value, int level) {
    // Returns before break_line is reached, which keeps an empty list on one line in indented
    // output.
    if (value.empty()) {
      out_ += "[]";
      return;
    }
    out_.push_back('[');
    bool first = true;
    for (const Json& item : value) {
      // The separator goes out before the line break, so a separator with a trailing blank would
      // leave that blank at the end of each indented line.
      if (!first) out_ += format_.item_separator;
      first = false;
      break_line(level + 1);
      write(item, level + 1);
    }
    break_line(level);
    out_.push_back(']');
  }

  void write_object(const Json& value, int level) {
    if (value.empty()) {
      out_ += "{}";
      return;
    }
    // Holds pointers to keys and values, so sorting moves no Json. They stay valid because `value`
    // is const and outlives the loop.
    std::vector<std::pair<const std::string*, const Json*>> members;
    members.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it)
      members.emplace_back(&it.key(), &it.value());
    if (format_.sort_keys) {
      // Byte order of UTF-8 is code-point order.
      std::stable_sort(members.begin(), members.end(),
                       [](const auto& a, const auto& b) { return *a.first < *b.first; });
    }
    out_.push_back('{');
    bool first = true;
    for (const auto& [key, item] : members) {
      if (!first) out_ += format_.item_separator;
      first = false;
      break_line(level + 1);
      append_string(out_, *key, format_.ensure_ascii);
      out_ += format_.key_separator;
      write(*item, level + 1);
    }
    break_line(level);
    out_.push_back('}');
  }

  // A reference, so the format must outlive the Writer; json_dump keeps both alive for the whole
  // call.
  const JsonFormat& format_;
  std::string out_;
};

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Byte escapes (U+DC80-U+DCFF, base/path_text.h) stand in JSON text as lone "\udcXX"
// escapes, which the parser refuses as unpaired surrogates. They are carried through it
// as the noncharacter U+FDD0 followed by U+0080 to U+00FF (the escaped byte); a U+FDD0
// of the text itself is doubled on the way in, so the carrier is never ambiguous.
constexpr std::string_view kCarrier = "\xEF\xB7\x90";  // U+FDD0
constexpr std::string_view kCarrierEscape = "\\ufdd0";

// The value of the four hex digits at `pos`, or -1.
int hex4_at(std::string_view text, std::size_t pos) {
  // Fewer than four characters left counts as no escape, which covers text cut off in the middle
  // of one.
  if (pos + 4 > text.size()) return -1;
  int value = 0;
  for (std::size_t i = pos; i < pos + 4; ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// The -1 that hex4_at returns for bad digits falls outside the range, so callers need no separate
// test.
bool is_byte_escape_unit(int unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }

// Whether `text` holds a "\u" escape of U+DC80-U+DCFF (perhaps inside "\\", which the
// carrying pass tells apart).
bool has_byte_escape_candidate(std::string_view text) {
  // A cheap filter. Text without a candidate goes to the parser uncopied, and a false hit costs
  // just the extra pass.
  for (std::size_t at = text.find("\\u"); at != std::string_view::npos;
       at = text.find("\\u", at + 2)) {
    if (is_byte_escape_unit(hex4_at(text, at + 2))) return true;
  }
  return false;
}

// `text` with each lone "\udcXX" as "\ufdd0\u00XX" and each U+FDD0 doubled.
std::string with_escapes_carried(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 64);
  std::size_t pos = 0;
  // Consumes one whole unit per turn: a raw carrier, a plain byte or a complete escape. Taking a
  // backslash together with its follower is what keeps the "u" after an escaped backslash from
  // being read as the start of an escape.
  while (pos < text.size()) {
    if (text.substr(pos, kCarrier.size()) == kCarrier) {
      out.append(kCarrier).append(kCarrier);
      pos += kCarrier.size();
      continue;
    }
    if (text[pos] != '\\' || pos + 1 >= text.size()) {
      out.push_back(text[pos++]);
      continue;
    }
    if (text[pos + 1] != 'u') {  // any other escape, "\\" included
      out.append(text.substr(pos, 2));
      pos += 2;
      continue;
    }
    const int unit = hex4_at(text, pos + 2);
    std::size_t length = unit < 0 ? 2 : 6;
    // A valid `unit` guarantees that pos + 6 is within the text, so substr cannot throw here.
    if (unit >= 0xD800 && unit <= 0xDBFF && text.substr(pos + 6, 2) == "\\u") {
      // Looks for the second half of a pair first, because a low half such as DC80 also lies in
      // the byte escape range and must not be rewritten on its own.
      const int low = hex4_at(text, pos + 8);
      if (low >= 0xDC00 && low <= 0xDFFF) length = 12;  // a pair stays as it is
    }
    if (length == 6 && is_byte_escape_unit(unit)) {
      out.append(kCarrierEscape).append("\\u00");
      out.append(text.substr(pos + 4, 2));
    } else if (length == 6 && unit == 0xFDD0) {
      out.append(kCarrierEscape).append(kCarrierEscape);
    } else {
      out.append(text.substr(pos, length));
    }
    pos += length;
  }
  return out;
}

// `text` (parsed from carried JSON) with each carrier pair turned back.
std::string restored(const std::string& text) {
  if (text.find(kCarrier) == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text.compare(pos, kCarrier.size(), kCarrier) != 0) {
      out.push_back(text[pos++]);
      continue;
    }
    pos += kCarrier.size();
    // A doubled carrier has to be tested first and collapses to one. Reading left to right in
    // pairs undoes the doubling exactly, so a U+FDD0 of the text is not joined to the character
    // after it.
    if (text.compare(pos, kCarrier.size(), kCarrier) == 0) {
      out.append(kCarrier);
      pos += kCarrier.size();
    } else if (pos + 1 < text.size()) {  // U+0080-U+00FF: C2 80 to C3 BF
      const auto lead = static_cast<unsigned char>(text[pos]);
      const auto tail = static_cast<unsigned char>(text[pos + 1]);
      // Decodes the two-byte UTF-8 form to the original byte: C2 B1 gives 0x80 plus 0x31, that is
      // 0xB1. The next line shifts it into the byte escape range, whose first code point stands
      // for byte 0x80.
      const char32_t byte = static_cast<char32_t>(((lead & 0x03u) << 6) | (tail & 0x3Fu));
      out += utf8_encode(kFirstByteEscape - 0x80 + byte);
      pos += 2;
    }
  }
  return out;
}

// Turns the carriers in every text and key of `root` back into byte escapes.
void restore_carried_escapes(Json& root) {
  // An explicit stack of pointers replaces recursion. A pointer is pushed after its container has
  // taken its final form, so it stays valid until it is popped.
  std::vector<Json*> pending = {&root};
  while (!pending.empty()) {
    Json* value = pending.back();
    pending.pop_back();
    if (value->is_string()) {
      std::string& text = value->get_ref<std::string&>();
      text = restored(text);
    } else if (value->is_array()) {
      for (Json& element : *value) pending.push_back(&element);
    } else if (value->is_object()) {
      const bool keys_carry = std::any_of(
          value->items().begin(), value->items().end(),
          [](const auto& member) { return member.key().find(kCarrier) != std::string::npos; });
      // Keys cannot be changed in place, so the record is rebuilt in the same member order. This
      // must come before the members are pushed below, since the move assignment would leave
      // earlier pointers dangling.
      if (keys_carry) {
        Json rebuilt = Json::object();
        for (auto& member : value->items())
          rebuilt[restored(member.key())] = std::move(member.value());
        *value = std::move(rebuilt);
      }
      for (auto& member : value->items()) pending.push_back(&member.value());
    }
  }
}

}  // namespace

std::string json_dump(const Json& value, const JsonFormat& format) {
  Writer writer(format);
  writer.write(value, 0);
  return writer.take();
}

std::string json_file_text(const Json& value) {
  JsonFormat format;
  format.indent = 2;
  // Assigned from string objects: g++ 12 at -O3 warns falsely (-Wrestrict) when a
  // shorter literal is assigned over the default.
  format.item_separator = std::string(",");
  format.key_separator = ": ";
  format.newline = "\r\n";
  return json_dump(value, format);
}

std::string json_compact(const Json& value, std::string_view item_separator,
                         std::string_view key_separator) {
  JsonFormat format;
  format.item_separator = std::string(item_separator);
  format.key_separator = std::string(key_separator);
  return json_dump(value, format);
}

// Records that differ just in member order give the same text, at every nesting level, because
// write_object sorts each record it meets.
std::string json_canonical(const Json& value) {
  JsonFormat format;
  format.item_separator = std::string(",");
  format.key_separator = std::string(":");
  format.sort_keys = true;
  return json_dump(value, format);
}

Json parse_json(std::string_view text, bool allow_bom) {
  if (text.starts_with(kBom)) {
    if (!allow_bom) throw Error("JSON 格式错误：内容以字节顺序标记开头");
    text.remove_prefix(kBom.size());
    // The parser would skip a further mark silently; only one is allowed.
    if (text.starts_with(kBom)) throw Error("JSON 格式错误：内容以字节顺序标记开头");
  }
  // The parser reports the number of open containers at the start of each new one; the
  // parse stops there rather than after building a value too deep to walk.
  const Json::parser_callback_t limit_depth = [](int depth, Json::parse_event_t event, Json&) {
    const bool opens =
        event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    // `depth` is 0 for the outermost container, so the 512th opens at depth 511 and passes, while
    // the 513th arrives with 512 and is refused.
    if (opens && depth >= JSON_MAX_DEPTH) {
      // This Error is not a Json::exception, so it passes the catch below and keeps its own
      // message.
      throw Error("JSON 格式错误：嵌套超过 " + std::to_string(JSON_MAX_DEPTH) + " 层");
    }
    return true;
  };
  const bool escapes = has_byte_escape_candidate(text);
  // `text` becomes a view of this string, which therefore has to live until the parse is over.
  const std::string carried = escapes ? with_escapes_carried(text) : std::string();
  if (escapes) text = carried;
  Json parsed;
  try {
    // The last two arguments make syntax errors throw and comments count as errors.
    parsed = Json::parse(text.begin(), text.end(), limit_depth, true, false);
  } catch (const Json::exception& e) {
    throw Error(std::string("JSON 格式错误：") + e.what(), std::current_exception());
  }
  // Runs under the same condition as the carrying pass. On text that was not carried, a U+FDD0 has
  // not been doubled and would be misread as a carrier.
  if (escapes) restore_carried_escapes(parsed);
  return parsed;
}

Json read_json_file(const std::filesystem::path& path, bool allow_bom) {
  // Outside the try block, so a failure to read keeps its own message and just parse errors gain
  // the file name.
  const std::string bytes = read_file_bytes(path);
  try {
    return parse_json(bytes, allow_bom);
  } catch (const Error& e) {
    throw Error("无法读取 JSON 文件 " + display_path_text(path) + "：" + e.what(),
                std::current_exception());
  }
}

void write_json_file(const std::filesystem::path& path, const Json& value) {
  // The text is built before the disk is touched, so a value that cannot be written as JSON leaves
  // an existing file unchanged.
  const std::string text = json_file_text(value);
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  write_file_bytes(path, text);
}

bool json_deeper_than(const Json& value, std::size_t limit) {
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    // Copies the entry, since a reference into the vector would dangle after pop_back.
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    // `depth` counts the containers around the node, so the node itself is one more level: `[]` at
    // the root has depth 0 and exceeds a limit of 0. Returning here also keeps deeper levels from
    // being walked.
    if (depth + 1 > limit) return true;
    for (const Json& child : *node) pending.emplace_back(&child, depth + 1);
  }
  return false;
}

Json json_with_valid_texts(const Json& value) {
  if (value.is_string()) return utf8_make_valid(value.get_ref<const std::string&>());
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& item : value) out.push_back(json_with_valid_texts(item));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [name, item] : value.items()) {
      // Names that become equal after the conversion share one member, at the place of the first
      // and with the value of the last.
      out[utf8_make_valid(name)] = json_with_valid_texts(item);
    }
    return out;
  }
  return value;
}

}  // namespace velmar
