#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#include "base/http.h"
#include "base/json.h"

namespace velmar {

// Short one-line error texts, the reading of service replies as JSON, the scrubbing of
// display texts and the classifiers that tell how a failed image request is retried.
// All of them are pure functions, safe to call from any thread.

/// Default cut of `short_api_error`, in characters.
inline constexpr std::size_t SHORT_API_ERROR_LIMIT = 1200;
/// The "limit" of `short_api_error` that cuts nothing.
inline constexpr std::size_t UNCUT_API_ERROR = std::string_view::npos;

/// One line of at most `limit` characters (code points) from a text: every CR and LF
/// becomes one blank, then white space goes at both ends, then the cut (unmarked).
/// Bytes that are not UTF-8 (a binary reply body) are shown as U+FFFD.
std::string short_api_error(std::string_view text, std::size_t limit = SHORT_API_ERROR_LIMIT);
std::string short_api_error(const std::string& text, std::size_t limit = SHORT_API_ERROR_LIMIT);
std::string short_api_error(const char* text, std::size_t limit = SHORT_API_ERROR_LIMIT);
/// The same for a parsed value: records and lists as one-line JSON with ", " and ": "
/// and non-ASCII kept (their plain text form when that fails); a JSON text as itself;
/// other values in their plain text form ("None", "True", "12").
std::string short_api_error(const Json& detail, std::size_t limit = SHORT_API_ERROR_LIMIT);
/// The same for an error: its message.
std::string short_api_error(const std::exception& error, std::size_t limit = SHORT_API_ERROR_LIMIT);
/// The same for a held error: its message; "" for null.
std::string short_api_error(const std::exception_ptr& error,
                            std::size_t limit = SHORT_API_ERROR_LIMIT);

/// The reply body as JSON. A body that does not parse (empty, an HTML page, broken
/// JSON) throws Error "<context>返回空内容或非JSON内容 HTTP <status>，Content-Type=<type>，
/// 内容片段：<first 500 characters, one line, or 空响应>。通常是接口网关超时、502/504、
/// 连接被重置或接口临时异常。原始解析错误：<parser text>" with the parse failure as cause.
/// A non-blank `secret` (the request's key) is scrubbed from the body before the snippet
/// is cut, and from the parser text and the cause.
Json parse_response_json(const HttpResponse& resp, std::string_view context = "接口",
                         std::string_view secret = {});

/// The display form of a log or message text: internal relay channel labels removed,
/// "中转站" shown as "接口", runs of blanks and tabs folded to one blank, trimmed.
std::string public_display_text(std::string_view value);
std::string public_display_text(const std::string& value);
std::string public_display_text(const char* value);
/// The same for any value (its plain text form).
std::string public_display_text(const Json& value);

/// A passing gateway failure (HTML page, 502/503/504, reset, time-out …) by the
/// markers of the error's own text (first 2000 characters, lower-cased).
bool is_retryable_gateway_error(const std::exception& error);
bool is_retryable_gateway_error(const std::exception_ptr& error);
bool is_retryable_gateway_error(std::string_view text);

/// A connection reset (Windows socket error 10054 and its kin) anywhere in the chain of
/// the error and its causes (each link's first 3000 characters). False for null.
bool is_connection_reset_10054(const std::exception& error);
bool is_connection_reset_10054(const std::exception_ptr& error);
bool is_connection_reset_10054(std::string_view text);

/// A content-safety refusal: every ContentSafetyRejected, otherwise by the markers of
/// the error's own text (first 5000 characters, lower-cased); causes are not read.
bool is_content_safety_error(const std::exception& error);
bool is_content_safety_error(const std::exception_ptr& error);
bool is_content_safety_error(std::string_view text);

/// A saturated upstream image queue: "image_queue_full", or "429" with "queue" or
/// "负载已饱和" (first 3000 characters, lower-cased).
bool is_image_queue_full_error(const std::exception& error);
bool is_image_queue_full_error(const std::exception_ptr& error);
bool is_image_queue_full_error(std::string_view text);

/// `text` with every occurrence of the non-blank `secret` replaced by "***", so that a
/// key echoed by a service never reaches an error text or a log line.
std::string scrub_secret(std::string_view text, std::string_view secret);

/// `short_api_error` of `detail` with every occurrence of the non-blank `secret` replaced
/// by "***" in the whole text before it is cut, so that a cut never leaves the first
/// characters of a key that a service echoed.
template <typename Detail>
std::string scrubbed_api_error(const Detail& detail, std::string_view secret,
                               std::size_t limit = SHORT_API_ERROR_LIMIT) {
  return short_api_error(scrub_secret(short_api_error(detail, UNCUT_API_ERROR), secret), limit);
}

/// `failure` with `secret` scrubbed from the message of every error in its chain of
/// causes (and from the task id of a CompletedResultPending, a TaskKeptAtService and a
/// ContinuedTaskGone, and the result address of the first). The
/// same pointer when no text holds the secret or the secret is blank. A rebuilt link keeps
/// its type where callers branch on it (the failure types of the runs, the HTTP errors,
/// ResultDownloadError); any other link becomes an Error with its scrubbed message. Links
/// below the deepest one that held the secret are kept as they are.
std::exception_ptr scrub_secret_from_chain(const std::exception_ptr& failure,
                                           std::string_view secret);

/// Throws `failure` (non-null) again after `scrub_secret_from_chain`.
[[noreturn]] void rethrow_scrubbed(const std::exception_ptr& failure, std::string_view secret);

}  // namespace velmar
