#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmar {

// Text helpers over UTF-8 `std::string` with the semantics of a dynamically typed
// language's text type: lengths, cuts and classes count code points, white space and
// digits follow the Unicode character database (through glib).
//
// Invalid UTF-8 is never an error in these helpers: each byte that does not start a
// valid sequence counts as one unit that is neither white space nor a digit, and is
// kept unchanged (except by `to_lower`, see there).
//
// Byte escapes: a text made from outside bytes that are not all UTF-8 (a file name from
// a zip archive in GBK, see base/path_text.h) holds each byte b that is not part of a
// valid sequence as the code point U+DC00 + b (U+DC80 to U+DCFF), written as the three
// bytes ED B2 80 to ED B3 BF. Valid UTF-8 never contains these, so the escape is
// unambiguous. Every helper here treats an escape as one code point that is neither
// white space nor a digit and keeps it, `to_lower` and `utf8_encode` included; only
// `is_valid_utf8` and `utf8_make_valid` count it as invalid.

/// The first and last byte escape (bytes 0x80 and 0xFF).
inline constexpr char32_t kFirstByteEscape = 0xDC80;
inline constexpr char32_t kLastByteEscape = 0xDCFF;

/// Whether `code_point` is a byte escape (U+DC80 to U+DCFF).
bool is_byte_escape(char32_t code_point);

/// Whether `text` is well-formed UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view text);

/// Whether `text` is well-formed UTF-8 apart from byte escapes, which may stand anywhere.
bool is_escaped_utf8(std::string_view text);

/// `text` with every invalid byte sequence replaced by U+FFFD; a byte escape counts as
/// one invalid byte (one U+FFFD).
std::string utf8_make_valid(std::string_view text);

/// The code points of `text`; an invalid byte decodes as U+FFFD, an escape as itself.
std::u32string utf8_decode(std::string_view text);

/// UTF-8 of one code point (a byte escape gives its three bytes; any other surrogate
/// or a value above U+10FFFF gives U+FFFD).
std::string utf8_encode(char32_t code_point);
/// UTF-8 of a sequence of code points.
std::string utf8_encode(std::u32string_view code_points);

/// Number of code points in `text` (an invalid byte counts as one).
std::size_t utf8_length(std::string_view text);

/// The `count` code points of `text` from code point `start` on, clamped to the text
/// (like text[start:start+count]). `count` npos means up to the end.
std::string utf8_substr(std::string_view text, std::size_t start,
                        std::size_t count = std::string_view::npos);

/// The longest beginning of `text` that has at most `max_bytes` bytes and does not end
/// inside a code point (a cut never splits a UTF-8 sequence; an invalid byte counts as one
/// unit). For file names, whose length the file system counts in bytes (255 on Linux, where
/// a Chinese character takes 3).
std::string utf8_prefix_bytes(std::string_view text, std::size_t max_bytes);

/// The longest file name a folder entry may have on Linux, in bytes.
inline constexpr std::size_t MAX_FILE_NAME_BYTES = 255;

/// White space as str.isspace: Unicode separators (Zs, Zl, Zp, e.g. U+00A0, U+3000,
/// U+2028) and the controls \t \n \v \f \r \x1c-\x1f \x85.
bool is_space(char32_t code_point);

/// A Unicode decimal digit (category Nd: ASCII, full-width, Arabic-Indic ... digits).
bool is_digit(char32_t code_point);

/// The value 0-9 of a Unicode decimal digit, or -1.
int digit_value(char32_t code_point);

/// `text` without leading and trailing white space (`is_space`).
std::string strip(std::string_view text);
std::string lstrip(std::string_view text);
std::string rstrip(std::string_view text);

/// `text` without leading and trailing code points that occur in `chars` (a set of
/// code points given as UTF-8 text), like str.strip(chars).
std::string strip_chars(std::string_view text, std::string_view chars);
std::string lstrip_chars(std::string_view text, std::string_view chars);
std::string rstrip_chars(std::string_view text, std::string_view chars);

/// The non-empty runs between white space, like str.split() without argument.
std::vector<std::string> split_whitespace(std::string_view text);

/// `text` cut at every occurrence of `separator` (non-empty), like str.split(sep):
/// empty pieces are kept; "" gives {""}.
std::vector<std::string> split(std::string_view text, std::string_view separator);

/// The lines of `text` like str.splitlines(): line ends are \n, \r, \r\n, \v, \f,
/// \x1c, \x1d, \x1e, \x85, U+2028, U+2029; a final line end gives no empty last line;
/// with `keep_ends` each line keeps its line end.
std::vector<std::string> splitlines(std::string_view text, bool keep_ends = false);

/// Full Unicode lower-casing like str.lower() ("İ" becomes "i" + U+0307, "ẞ" becomes
/// "ß"), ASCII letters the same in every locale; byte escapes are kept, invalid bytes
/// are replaced by U+FFFD. The mapping is glib's, which
/// differs from str.lower() only in three places: the Roman numerals U+2160-U+216F and
/// the circled letters U+24B6-U+24CF stay as they are, and a Σ that ends a word
/// becomes ς even without a letter before it.
std::string to_lower(std::string_view text);

/// Every occurrence of `from` (non-empty) replaced by `to`, left to right, without
/// searching replaced text again. An empty `from` returns `text` unchanged.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);
bool contains(std::string_view text, std::string_view part);

/// The pieces joined by `separator`.
std::string join(const std::vector<std::string>& pieces, std::string_view separator);

}  // namespace velmar
