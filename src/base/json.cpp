#include "base/json.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "base/atomic_file.h"
#include "base/errors.h"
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
  if (!is_valid_utf8(text)) throw Error("JSON 文本中有无效的 UTF-8 字符，无法写出");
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
          } else if (cp < 0x10000) {
            append_u_escape(out, cp);
          } else {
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
  for (char c : text) {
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
      default:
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

  std::string take() { return std::move(out_); }

 private:
  void break_line(int level) {
    if (format_.indent < 0) return;
    out_ += format_.newline;
    out_.append(static_cast<std::size_t>(format_.indent) * static_cast<std::size_t>(level), ' ');
  }

  void write_array(const Json& value, int level) {
    if (value.empty()) {
      out_ += "[]";
      return;
    }
    out_.push_back('[');
    bool first = true;
    for (const Json& item : value) {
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

  const JsonFormat& format_;
  std::string out_;
};

constexpr std::string_view kBom = "\xEF\xBB\xBF";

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
  try {
    return Json::parse(text.begin(), text.end(), nullptr, true, false);
  } catch (const Json::exception& e) {
    throw Error(std::string("JSON 格式错误：") + e.what(), std::current_exception());
  }
}

Json read_json_file(const std::filesystem::path& path, bool allow_bom) {
  const std::string bytes = read_file_bytes(path);
  try {
    return parse_json(bytes, allow_bom);
  } catch (const Error& e) {
    throw Error("无法读取 JSON 文件 " + path.string() + "：" + e.what(), std::current_exception());
  }
}

void write_json_file(const std::filesystem::path& path, const Json& value) {
  const std::string text = json_file_text(value);
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  write_file_bytes(path, text);
}

bool json_deeper_than(const Json& value, std::size_t limit) {
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    if (depth + 1 > limit) return true;
    for (const Json& child : *node) pending.emplace_back(&child, depth + 1);
  }
  return false;
}

}  // namespace velmar
