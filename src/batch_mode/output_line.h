#pragma once

// Reading one line of an OpenAI-style batch output file: what the line says about its
// sub-task (blank, no JSON, failed, failed with an HTTP status, an image as Base64 or as an
// address, or no image). Decoding, downloading and saving are the query's.
//
// Pure; any thread. A line of any content (invalid UTF-8, deep nesting, a huge body) is read
// without recursion beyond the JSON reader's own depth limit.

#include <string>
#include <string_view>

namespace velmar::batch {

/// What one output line holds.
struct OutputLine {
  enum class Kind {
    /// Nothing but white space: skipped, not counted.
    blank,
    /// Not JSON: `detail` is the parser's text.
    unparsable,
    /// A non-empty "error": `detail` is the first 1000 characters of its JSON text.
    failed,
    /// A "response" "status_code" of 400 or above: `status` is its printed form, `detail` the
    /// first 1000 characters of the JSON text of the response's "body".
    http_failed,
    /// The first result carries "b64_json": `payload` is the Base64 text.
    base64,
    /// The first result carries "url" (and no "b64_json"): `payload` is the address.
    url,
    /// Neither.
    no_image,
  };
  Kind kind = Kind::blank;
  /// The line's "custom_id" as text; empty when missing or null.
  std::string custom_id;
  std::string status;
  std::string detail;
  std::string payload;
};

/// Whether `line` holds nothing but white space (a line the query skips without counting it).
bool is_blank_output_line(std::string_view line);

/// The reading of `line`; `secret` (the service key) is scrubbed from a detail before it is
/// cut. Throws Error when a present "status_code" is no whole number (which ends the query).
OutputLine read_output_line(std::string_view line, std::string_view secret = {});

}  // namespace velmar::batch
