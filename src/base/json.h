#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velmar {

/// The program's JSON value: records keep their members in insertion order.
using Json = nlohmann::ordered_json;

/// How `json_dump` writes a value; the fields follow the options of a common JSON
/// writer (indent, separators, sort_keys, ensure_ascii).
struct JsonFormat {
  /// Blanks per nesting level; negative writes everything on one line.
  int indent = -1;
  /// Between list items and record members (written before the line break when
  /// indenting, so then normally ",").
  std::string item_separator = ", ";
  /// Between a key and its value.
  std::string key_separator = ": ";
  /// Record keys in ascending code-point order instead of insertion order.
  bool sort_keys = false;
  /// Non-ASCII characters as \uXXXX escapes (surrogate pairs above U+FFFF) instead of
  /// themselves.
  bool ensure_ascii = false;
  /// Line end used when indenting.
  std::string newline = "\n";
};

/// `value` as JSON text in `format`:
/// - texts escape `"` `\` and the controls below U+0020 (\b \f \n \r \t short, others
///   as \u00xx with lower-case hex); "/" and U+007F and above are kept as themselves
///   (unless ensure_ascii);
/// - integers in decimal; fractional numbers in their shortest round-trip form as
///   `format_python_float` writes them (1.0, 0.1, 1e-05, 1e+16); NaN and infinities,
///   which JSON cannot carry, are written as null;
/// - an empty list or record is "[]" / "{}" even when indenting;
/// - a byte escape of a file name that is not UTF-8 (U+DC80-U+DCFF, base/path_text.h) is
///   written as the lone surrogate escape "\udc80" to "\udcff", always, so the name
///   round-trips through `parse_json` and a reader that decodes lone surrogates gets the
///   same code point. (Writing the surrogate as itself, as some writers do without
///   ensure_ascii, would give bytes that are not UTF-8.)
/// Throws Error for a text that is not valid UTF-8 apart from byte escapes.
std::string json_dump(const Json& value, const JsonFormat& format);

/// Appends `text` (valid UTF-8 apart from byte escapes, not checked) to `out` escaped
/// for a JSON string literal as `json_dump` escapes it without ensure_ascii; the quotes
/// are not added.
void append_json_escaped(std::string& out, std::string_view text);

/// The program's JSON file format: UTF-8 without byte-order mark, indent 2, ": " after
/// keys, "," at line ends, non-ASCII as itself, insertion order, CR LF line ends and
/// no line end after the final bracket.
std::string json_file_text(const Json& value);

/// One-line JSON with the given separators and non-ASCII kept
/// (defaults: ", " and ": ", the usual compact-but-readable form).
std::string json_compact(const Json& value, std::string_view item_separator = ", ",
                         std::string_view key_separator = ": ");

/// Canonical JSON for digests: keys sorted by code point, separators "," and ":",
/// no white space, non-ASCII as itself.
std::string json_canonical(const Json& value);

/// Containers (lists and records) that `parse_json` accepts inside one another. Every
/// record and reply the program reads goes through `parse_json`, so no parsed value is
/// nested deeper than this, and code that recurses over a parsed value stays bounded.
inline constexpr int JSON_MAX_DEPTH = 512;
/// Whether `value` nests lists and records more than `limit` levels deep (a scalar is 0
/// levels, `[]` is 1). Walks without recursion, so a hostile reply cannot overflow the
/// stack here; code that then writes or walks the value recursively checks this first.
bool json_deeper_than(const Json& value, std::size_t limit);

/// A copy of `value` in which every text, member names included, is valid UTF-8: each invalid
/// byte and each byte escape of a path text becomes U+FFFD (`utf8_make_valid`), as texts are
/// shown to people. For JSON that leaves the program as plain UTF-8 (request bodies), which the
/// strict writer refuses otherwise. Recurses: for values nested at most JSON_MAX_DEPTH deep.
Json json_with_valid_texts(const Json& value);

/// Parses JSON text. A leading UTF-8 byte-order mark is skipped only when `allow_bom`;
/// otherwise it is an error. Duplicate keys: the last value wins at the place of the
/// first. A lone surrogate escape "\udc80" to "\udcff" reads as the byte escape that
/// `json_dump` writes that way; every other lone surrogate is an error. Throws Error
/// (Chinese message with the parser's detail) on bad input, including invalid UTF-8 and
/// containers nested more than JSON_MAX_DEPTH deep.
Json parse_json(std::string_view text, bool allow_bom = false);

/// Reads and parses a JSON file; throws Error when it cannot be read or parsed.
Json read_json_file(const std::filesystem::path& path, bool allow_bom = false);

/// Writes `json_file_text(value)` to `path` directly (not atomically); parent folders
/// are created. Throws Error on failure.
void write_json_file(const std::filesystem::path& path, const Json& value);

}  // namespace velmar
