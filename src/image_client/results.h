#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/http.h"
#include "base/json.h"

namespace velmar {

// Finding the image in the replies of OpenAI-style image services: Base64 fields, data
// URIs and result addresses at any depth, and the download of a result address, first
// over the direct route and then over the system's network route.

/// Sends one request and returns the reply of any status; throws on transport failures.
using HttpSender = std::function<HttpResponse(const HttpRequest&)>;

/// One request over a fresh direct session (no proxy from the environment), with
/// "Connection: close" added unless the request names a "Connection" header.
HttpResponse send_stable_request(const HttpRequest& request);
/// One request over a session that takes the environment's proxy settings.
HttpResponse send_system_request(const HttpRequest& request);

/// The parts of an absolute URL that decide where a request goes.
struct ParsedUrl {
  /// Lower-cased ("https").
  std::string scheme{};
  /// The user part before "@", as written ("" when none).
  std::string user{};
  /// Lower-cased; without the brackets of an IPv6 literal.
  std::string host{};
  /// The port written in the URL, or the scheme's default (80 / 443); -1 when none is
  /// known or the written port is not a number up to 65535.
  int port = -1;
  /// From the first "/" after the host up to "?" or "#" ("" when none).
  std::string path{};
};

/// Splits `url` into scheme, user part, host, port and path; a text without "://" gives
/// empty parts. Throws Error for a host with "[" but no matching "]" (or the reverse).
ParsedUrl parse_url(std::string_view url);

/// Whether the bearer key of a route may go with a request to `url`: scheme, host and
/// port equal those of `route_base_url`, and the scheme is https (http only on
/// loopback). Throws Error when `url` does not parse; a route URL that does not parse
/// gives false.
bool may_send_route_key(std::string_view url, std::string_view route_base_url);

/// Whether `bytes` hold an image: a PNG, JPEG, WEBP or GIF signature, or anything the
/// image codec can open. Empty bytes, HTML and JSON are not.
bool looks_like_image_bytes(const std::string& bytes);

/// The values of one image request that a result download needs.
struct ResultDownload {
  /// The request's bearer key (trimmed).
  std::string request_api_key{};
  /// The base URL of the request's route.
  std::string route_base_url{};
  /// The client's time budget in seconds; the read time-out is min(180, max(30, it)).
  int timeout = 0;
  /// The direct route (default `send_stable_request`).
  HttpSender send_direct{};
  /// The system's network route (default `send_system_request`).
  HttpSender send_system{};
};

/// A result download that failed by both routes.
class ResultDownloadError : public Error {
 public:
  ResultDownloadError(const std::string& message, std::string url, bool reached_image,
                      std::exception_ptr cause = nullptr)
      : Error(message, std::move(cause)), url_(std::move(url)), reached_image_(reached_image) {}
  /// The address that was asked for.
  const std::string& url() const { return url_; }
  /// Whether a route reached an image there: a reply below 400 whose body began as an
  /// image (an image signature, or an image Content-Type before any body byte) when the
  /// transfer broke off. Then the image exists and only its transfer failed.
  bool reached_image() const { return reached_image_; }

 private:
  std::string url_;
  bool reached_image_ = false;
};

/// Downloads a result address: direct route first, then the system route. A status of
/// 400 or more, a transport failure or a body that is not an image fails a route. When
/// both fail, throws ResultDownloadError "结果图直连和系统网络路由均下载失败；直连=<short>；
/// 系统路由=<short>" with the system-route failure as cause; no text holds the bearer key.
/// Throws the parser's Error, before sending, for an address that does not parse.
std::string download_result_image(const std::string& url, const ResultDownload& download);

/// "host[:port]/path" of an address, for texts that name it: no scheme, user part, query
/// or fragment; the port only when it is not the scheme's default. The address itself
/// when it does not parse.
std::string result_address_for_text(std::string_view url);

/// The image in a parsed reply: Base64 keys ("b64_json", "image_base64", "base64",
/// "b64", "data_base64"), URL keys ("url", "image_url", "output_url", "download_url")
/// holding a data URI or an http(s) address (downloaded), "data" holding a data URI,
/// then nested values in order. nullopt when the reply holds none (empty bytes from an
/// object's own Base64 key end that object's search). A failed download throws (see
/// `download_result_image`) and ends the search. Values nested deeper than
/// REPLY_WALK_MAX_DEPTH are not searched.
std::optional<std::string> extract_any_image(const Json& obj, const ResultDownload& download);

/// The first result address of a completed task's reply ("result_url", "output_url",
/// "download_url", "image_url", "url"; the lists "result_urls", "output_urls",
/// "images"; then nested values), trimmed; "" when none. Never throws for JSON input.
/// Values nested deeper than REPLY_WALK_MAX_DEPTH are not searched.
std::string extract_result_url(const Json& obj);

/// The first http(s) address in a text: up to the first white space, quote, "<", ">",
/// "，", "。" or "；". "" when there is none.
std::string extract_first_url(std::string_view text);
std::string extract_first_url(const std::string& text);
std::string extract_first_url(const char* text);
/// The same for a value: falsy values give "", others are searched in their text form.
std::string extract_first_url(const Json& value);

}  // namespace velmar
