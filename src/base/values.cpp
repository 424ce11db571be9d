/*
 * Turns JSON values into text, truth values and numbers, and reads record members through the same
 * conversions. Number texts go one way: stripped and mapped to ASCII digits, relieved of one sign,
 * checked against the grammar, then converted, with nullopt for what does not fit. Float output
 * and decimal rounding both start from a standard library rendering of the number; one rearranges
 * its digits, the other parses it back. The record accessors all look the member up with
 * find_member first and decide afterwards between the member and a default. Nothing is kept
 * between calls.
 */
#include "base/values.h"

#include <glib.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "base/text.h"

namespace velmar {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Writes a backslash, the prefix and exactly `width` lowercase hex digits, highest first. For 0x7F
// and width 2 the shifts are 4 and 0, which pick 7 and f and give \x7f. Higher digits would be
// dropped, so the caller must pick a width that holds the value.
std::string hex_escape(char prefix, std::uint32_t value, int width) {
  std::string out = "\\";
  out.push_back(prefix);
  for (int shift = (width - 1) * 4; shift >= 0; shift -= 4)
    out.push_back(kHex[(value >> shift) & 0xF]);
  return out;
}

/// Whether repr() shows a non-ASCII character as itself: everything except the
/// categories other (Cc, Cf, Cs, Co, Cn) and separators (Zs, Zl, Zp).
bool is_printable_non_ascii(char32_t cp) {
  switch (g_unichar_type(static_cast<gunichar>(cp))) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_UNASSIGNED:
    case G_UNICODE_PRIVATE_USE:
    case G_UNICODE_SURROGATE:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
    case G_UNICODE_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

/// The text form of a value that is no list or record.
std::string scalar_text_form(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return value.get<bool>() ? "True" : "False";
    case Json::value_t::number_integer:
      return std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return format_python_float(value.get<double>());
    case Json::value_t::string:
      return value.get<std::string>();
    case Json::value_t::binary: {
      std::string out = "b'";
      for (std::uint8_t byte : value.get_binary()) out += hex_escape('x', byte, 2);
      return out + "'";
    }
    // Null ends here. Lists and records do not, because text_form handles them before it calls
    // this.
    default:
      return "None";
  }
}

/// Text prepared for number parsing: stripped, Unicode decimal digits turned into
/// ASCII ones; nullopt when another non-ASCII character remains.
std::optional<std::string> ascii_number_text(std::string_view raw) {
  const std::string stripped = strip(raw);
  std::string out;
  out.reserve(stripped.size());
  for (char32_t cp : utf8_decode(stripped)) {
    // ASCII passes through unjudged, letters and signs included, because the parsers check those
    // themselves. Only characters above 0x7F are decided here: "１.５" becomes "1.5", while a
    // fullwidth comma makes the whole text fail.
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    const int digit = digit_value(cp);
    if (digit < 0) return std::nullopt;
    out.push_back(static_cast<char>('0' + digit));
  }
  return out;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

/// Removes a leading "+" or "-" from `text`; whether it was "-".
bool take_sign(std::string_view& text) {
  // Takes one sign at most: "+-1" leaves "-1", which the digit scans then refuse. A plus sign and
  // no sign both give false.
  if (text.empty() || (text[0] != '+' && text[0] != '-')) return false;
  const bool negative = text[0] == '-';
  text.remove_prefix(1);
  return negative;
}

// Folds only `a`, so `b` must be given in lower case, as the callers' literals are. Only ASCII
// letters are folded, which keeps the result independent of the locale.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// Checks the whole text against the number grammar before from_chars sees it, because from_chars
// stops at the first character it cannot use and would read "30cm" as 30. For "-1.25E-2" the sign
// goes first, then the scan finds one whole digit, two fraction digits and one exponent digit and
// stops at the end of the text.
std::optional<double> parse_float_text(std::string_view raw) {
  const std::optional<std::string> prepared = ascii_number_text(raw);
  if (!prepared) return std::nullopt;
  // A view into `prepared`, which must stay alive as long as `text` is used.
  std::string_view text = *prepared;
  const bool negative = take_sign(text);
  // As a factor the sign also reaches zero: "-0" gives -1.0 * 0.0, which is -0.0.
  const double sign = negative ? -1.0 : 1.0;
  if (iequals(text, "inf") || iequals(text, "infinity"))
    return sign * std::numeric_limits<double>::infinity();
  // A sign before "nan" is accepted but has no effect on the result.
  if (iequals(text, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // digits [. digits] | . digits, then an optional exponent.
  std::size_t i = 0;
  std::size_t int_digits = 0;
  std::size_t frac_digits = 0;
  while (i < text.size() && is_ascii_digit(text[i])) ++i, ++int_digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_ascii_digit(text[i])) ++i, ++frac_digits;
  }
  // One digit on either side of the point is enough, so "5." and ".5" pass while "." and "e5"
  // fail.
  if (int_digits + frac_digits == 0) return std::nullopt;
  // The index of the e when there is an exponent, else the length of the text.
  const std::size_t mantissa_end = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < text.size() && is_ascii_digit(text[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;

  double value = 0.0;
  const auto result =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Too large gives infinity, too small zero, as float() does.
    std::int64_t exponent = 0;
    if (mantissa_end < text.size()) {
      std::string_view exp_text = text.substr(mantissa_end + 1);
      const bool exp_negative = take_sign(exp_text);
      for (char c : exp_text) {
        // The cap keeps a long run of exponent digits from overflowing the integer. The characters
        // are known to be digits, since the scan above has accepted them.
        exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
      }
      if (exp_negative) exponent = -exponent;
    }
    return exponent > 0 ? sign * std::numeric_limits<double>::infinity() : sign * 0.0;
  }
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return sign * value;
}

// Reads the magnitude as unsigned and applies the sign afterwards, because int64 reaches one
// further below zero than above it: 9223372036854775808 is accepted after a minus sign and refused
// without one.
std::optional<std::int64_t> parse_int_text(std::string_view raw) {
  const std::optional<std::string> prepared = ascii_number_text(raw);
  if (!prepared) return std::nullopt;
  std::string_view text = *prepared;
  const bool negative = take_sign(text);
  const std::optional<std::uint64_t> magnitude = parse_digit_run_u64(text);
  if (!magnitude) return std::nullopt;
  constexpr std::uint64_t kMaxPositive =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (*magnitude > kMaxPositive + 1) return std::nullopt;
    // This magnitude has no positive int64 form, so the cast and negation of the next line cannot
    // produce it.
    if (*magnitude == kMaxPositive + 1) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(*magnitude);
  }
  if (*magnitude > kMaxPositive) return std::nullopt;
  return static_cast<std::int64_t>(*magnitude);
}

}  // namespace

std::string text_repr(std::string_view text) {
  const bool has_single = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
  // Double quotes are chosen only when they save an escape: it's becomes "it's", while a text with
  // both kinds of quote stays in single quotes and gets \' inside.
  const char quote = (has_single && !has_double) ? '"' : '\'';
  std::string out(1, quote);
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Takes one character at a time and later moves on by its length in bytes, so a multi-byte
    // character is judged as a whole.
    const std::string one = utf8_substr(text.substr(pos), 0, 1);
    const std::size_t size = one.size();
    const auto first = static_cast<unsigned char>(text[pos]);
    if (!is_valid_utf8(one)) {
      // A byte escape of a file name shows as the lone surrogate it is.
      const char32_t cp = utf8_decode(one)[0];
      out += is_byte_escape(cp) ? hex_escape('u', cp, 4) : hex_escape('x', first, 2);
    } else {
      const char32_t cp = utf8_decode(one)[0];
      // Only the chosen quote needs the backslash; the other kind falls through to the printable
      // branch and stays bare.
      if (cp == static_cast<char32_t>(quote) || cp == U'\\') {
        out.push_back('\\');
        out.push_back(static_cast<char>(cp));
      } else if (cp == U'\t') {
        out += "\\t";
      } else if (cp == U'\n') {
        out += "\\n";
      } else if (cp == U'\r') {
        out += "\\r";
      } else if (cp < 0x20 || cp == 0x7F) {
        // Tab, newline and carriage return also lie below 0x20, so their branches must come before
        // this one.
        out += hex_escape('x', cp, 2);
      } else if (cp < 0x7F || is_printable_non_ascii(cp)) {
        out += one;
      } else if (cp <= 0xFF) {
        out += hex_escape('x', cp, 2);
      } else if (cp <= 0xFFFF) {
        out += hex_escape('u', cp, 4);
      } else {
        out += hex_escape('U', cp, 8);
      }
    }
    pos += size;
  }
  out.push_back(quote);
  return out;
}

// A text at the top level is returned bare, but inside a list or record text_repr quotes it: "a"
// gives a, while ["a"] gives ['a'].
std::string text_form(const Json& value) {
  if (!value.is_structured()) return scalar_text_form(value);
  // Lists and records are written with an explicit stack of open containers, so that a
  // value of any depth is written without recursion.
  struct Open {
    // The iterators point into the caller's value, which must not change until the text is
    // finished.
    Json::const_iterator next;
    Json::const_iterator end;
    bool is_record;
    bool first;
  };
  std::string out;
  std::vector<Open> open;
  const auto open_container = [&](const Json& container) {
    out += container.is_object() ? '{' : '[';
    open.push_back(Open{container.cbegin(), container.cend(), container.is_object(), true});
  };
  open_container(value);
  // Each pass writes one item or closes one container. For {"a": [1, 2]} the passes write 'a': and
  // open the list, write 1, write a comma and 2, close the list and close the record, giving {'a':
  // [1, 2]}.
  while (!open.empty()) {
    Open& top = open.back();
    if (top.next == top.end) {
      out += top.is_record ? '}' : ']';
      open.pop_back();
      continue;
    }
    if (!top.first) out += ", ";
    top.first = false;
    // Advanced before a nested container is pushed, because push_back may move the entries and
    // leave `top` dangling. Once the nested container is closed, its parent goes on with the
    // following item.
    const Json::const_iterator current = top.next++;
    if (top.is_record) out += text_repr(current.key()) + ": ";
    const Json& item = *current;
    if (item.is_structured()) {
      open_container(item);  // `top` is not used after this
    } else {
      out +=
          item.is_string() ? text_repr(item.get_ref<const std::string&>()) : scalar_text_form(item);
    }
  }
  return out;
}

bool is_truthy(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return false;
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return value.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
      return value.get<std::uint64_t>() != 0;
    case Json::value_t::number_float:
      // -0.0 equals 0.0 and is false; NaN is unequal to 0.0 and therefore true.
      return value.get<double>() != 0.0;
    case Json::value_t::string:
      return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
      return !value.empty();
    case Json::value_t::binary:
      return !value.get_binary().empty();
  }
  return false;
}

std::optional<std::int64_t> try_to_int(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return value.get<bool>() ? 1 : 0;
    case Json::value_t::number_integer:
      return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      const std::uint64_t u = value.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
      return static_cast<std::int64_t>(u);
    }
    case Json::value_t::number_float: {
      const double d = value.get<double>();
      // NaN would pass both range comparisons below, as each is false for it, so it must be turned
      // away here.
      if (!std::isfinite(d)) return std::nullopt;
      const double t = std::trunc(d);
      // Casting a double outside int64 is undefined, so the range is checked first. The lower
      // bound, -2^63, is itself a valid result. The int64 maximum has no exact double, so the
      // upper test uses 2^63, the first value that is too large: 3.99 is cut to 3 and passes, 1e19
      // is refused.
      if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return std::nullopt;
      return static_cast<std::int64_t>(t);
    }
    case Json::value_t::string:
      return parse_int_text(value.get_ref<const std::string&>());
    default:
      return std::nullopt;
  }
}

std::int64_t to_int(const Json& value, std::int64_t fallback) {
  return try_to_int(value).value_or(fallback);
}

std::optional<double> try_to_float(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return value.get<bool>() ? 1.0 : 0.0;
    case Json::value_t::number_integer:
      return static_cast<double>(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      // Integers beyond 2^53 may be rounded here, as a double carries 53 significant bits.
      return static_cast<double>(value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return value.get<double>();
    case Json::value_t::string:
      return parse_float_text(value.get_ref<const std::string&>());
    default:
      return std::nullopt;
  }
}

double to_float(const Json& value, double fallback) {
  return try_to_float(value).value_or(fallback);
}

std::optional<std::uint64_t> parse_digit_run_u64(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  std::size_t pos = 0;
  while (pos < digits.size()) {
    const std::string one = utf8_substr(digits.substr(pos), 0, 1);
    if (!is_valid_utf8(one)) return std::nullopt;
    const int digit = digit_value(utf8_decode(one)[0]);
    if (digit < 0) return std::nullopt;
    // Tests before multiplying, since unsigned overflow would wrap unnoticed. With
    // 1844674407370955161 read so far, a next digit 5 gives the limit 1844674407370955161 and
    // passes, reaching the uint64 maximum; a 6 lowers the limit by one and fails.
    if (value > (kMax - static_cast<std::uint64_t>(digit)) / 10) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(digit);
    pos += one.size();
  }
  return value;
}

double round_half_even(double value, int ndigits) {
  if (!std::isfinite(value)) return value;
  if (ndigits <= 0) {
    // nearbyint follows the current rounding mode, which by default sends ties to even.
    if (ndigits == 0) return std::nearbyint(value);
    // Whole tens, hundreds, ...: approximate through scaling.
    const double scale = std::pow(10.0, -ndigits);
    return std::nearbyint(value / scale) * scale;
  }
  // Beyond this many places every double is already exact.
  if (ndigits > 323) return value;
  // Goes through decimal text because scaling would add an error of its own. 2.675 is stored
  // slightly below that value, so it prints as 2.67 and reads back as 2.67; multiplied by 100 it
  // would become exactly 267.5 and round to 268.
  const std::string text = format_fixed(value, ndigits);
  double out = value;
  const char* begin = text.data();
  if (*begin == '+') ++begin;
  std::from_chars(begin, text.data() + text.size(), out, std::chars_format::fixed);
  return out;
}

std::string format_fixed(double value, int digits) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (digits < 0) digits = 0;
  // glibc's printf converts the exact binary value and rounds ties to even.
  std::string out(static_cast<std::size_t>(330 + digits), '\0');
  // The largest double has 309 digits before the point; with sign, point and terminator that makes
  // 312 bytes plus `digits`, within the 330 plus `digits` reserved.
  const int n = std::snprintf(out.data(), out.size(), "%.*f", digits, value);
  if (n < 0) return {};
  if (static_cast<std::size_t>(n) >= out.size()) {
    out.resize(static_cast<std::size_t>(n) + 1);
    std::snprintf(out.data(), out.size(), "%.*f", digits, value);
  }
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Takes the shortest digits from to_chars in scientific form and places the point itself.
// 123456789.123 arrives as 1.23456789123e+08 and is split into the digits 123456789123 and the
// exponent 8, so nine digits go before the point.
std::string format_python_float(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  // to_chars writes no terminator, so the length comes from its end pointer.
  std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
  std::string out;
  if (!sci.empty() && sci[0] == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  // from_chars reads a minus sign before an integer but no plus sign.
  if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  if (exponent >= -4 && exponent < 16) {
    const int point = exponent + 1;  // digits before the decimal point
    const int count = static_cast<int>(digits.size());
    if (point <= 0) {
      // 0.0001 has the exponent -4, so `point` is -3 and three zeros go in front of the digit 1.
      out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= count) {
      // 1e15 has one digit and `point` 16, so fifteen zeros are added before ".0".
      out += digits + std::string(static_cast<std::size_t>(point - count), '0') + ".0";
    } else {
      out += digits.substr(0, static_cast<std::size_t>(point)) + "." +
             digits.substr(static_cast<std::size_t>(point));
    }
    return out;
  }
  out.push_back(digits[0]);
  if (digits.size() > 1) {
    out.push_back('.');
    out.append(digits, 1);
  }
  out += exponent < 0 ? "e-" : "e+";
  const int magnitude = exponent < 0 ? -exponent : exponent;
  // The exponent has at least two digits: 1e-05, but 1.5e+300.
  if (magnitude < 10) out.push_back('0');
  out += std::to_string(magnitude);
  return out;
}

const Json* find_member(const Json& record, std::string_view key) {
  if (!record.is_object()) return nullptr;
  const auto it = record.find(std::string(key));
  if (it == record.end()) return nullptr;
  // Points into `record` itself, so it is valid only while the record lives and the member stays
  // in place.
  return &*it;
}

Json get_value(const Json& record, std::string_view key, const Json& fallback) {
  const Json* member = find_member(record, key);
  return member != nullptr ? *member : fallback;
}

std::string get_text(const Json& record, std::string_view key, std::string_view fallback) {
  const Json* member = find_member(record, key);
  return member != nullptr ? text_form(*member) : std::string(fallback);
}

std::string get_text_or(const Json& record, std::string_view key, std::string_view fallback) {
  const Json* member = find_member(record, key);
  // A stored 0 gives the fallback here, whereas get_text gives "0".
  return (member != nullptr && is_truthy(*member)) ? text_form(*member) : std::string(fallback);
}

std::int64_t get_int(const Json& record, std::string_view key, std::int64_t fallback) {
  const Json* member = find_member(record, key);
  return member != nullptr ? to_int(*member, fallback) : fallback;
}

double get_float(const Json& record, std::string_view key, double fallback) {
  const Json* member = find_member(record, key);
  return member != nullptr ? to_float(*member, fallback) : fallback;
}

bool get_bool(const Json& record, std::string_view key, bool fallback) {
  const Json* member = find_member(record, key);
  // Every value has a truth value, so the fallback covers absence only: a stored 0 gives false
  // even when the fallback is true.
  return member != nullptr ? is_truthy(*member) : fallback;
}

Json get_list(const Json& record, std::string_view key) {
  const Json* member = find_member(record, key);
  // A member of another type is replaced, not converted. The result is returned by value, so
  // changing it leaves the record as it was.
  return (member != nullptr && member->is_array()) ? *member : Json::array();
}

Json get_object(const Json& record, std::string_view key) {
  const Json* member = find_member(record, key);
  return (member != nullptr && member->is_object()) ? *member : Json::object();
}

}  // namespace velmar
