/*
 * Turns parsed values and failed replies into text for log lines: every form rests on one JSON
 * writer, and replies are made valid UTF-8 before use.
 */
#include "batch_mode/reply_text.h"

#include <string>

#include "base/text.h"
#include "image_client/errors.h"

namespace velmar::batch {

std::string json_text(const Json& value) { return json_compact(value, ", ", ": "); }

std::string printed_form(const Json& value) {
  return value.is_string() ? value.get<std::string>() : json_text(value);
}

std::string reply_detail(const HttpResponse& response) {
  try {
    // A body that is a bare JSON string loses its quotes here: "busy" in quotes is reported as
    // busy.
    return utf8_make_valid(printed_form(parse_json(response.body)));
  } catch (const std::exception&) {
    // Not JSON (an HTML page, an empty body): the body as it came, as valid text.
    return utf8_make_valid(response.body);
  }
}

std::string first_chars(std::string_view text, std::size_t count) {
  return utf8_substr(text, 0, count);
}

std::string first_chars_scrubbed(std::string_view text, std::size_t count,
                                 std::string_view secret) {
  return first_chars(scrub_secret(text, secret), count);
}

std::string http_failure_text(std::string_view prefix, const HttpResponse& response) {
  // With a prefix ending in "HTTP ", status 502 and an HTML body give "HTTP 502: <html>...".
  return std::string(prefix) + std::to_string(response.status) + ": " + reply_detail(response);
}

}  // namespace velmar::batch
