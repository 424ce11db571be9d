#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/json.h"

namespace velmar {

class StopEvent;

/// One name/value pair: a header line, a form field or a query parameter.
struct HttpField {
  std::string name{};
  std::string value{};
};

/// Header lines in the order they are sent or were received; names compare without
/// regard to case.
using HttpHeaders = std::vector<HttpField>;

/// The value of the first header called `name` (any case), or "" when there is none.
std::string header_value(const HttpHeaders& headers, std::string_view name);
/// Whether a header called `name` (any case) is present.
bool has_header(const HttpHeaders& headers, std::string_view name);
/// Replaces every header called `name` (any case) by one line with `value`, or appends it.
void set_header(HttpHeaders& headers, std::string_view name, std::string value);
/// Removes every header called `name` (any case).
void remove_header(HttpHeaders& headers, std::string_view name);

/// One file part of a multipart body. The bytes come from `path` when it is set (read
/// when the request is sent), otherwise from `data`.
struct MultipartFile {
  std::string field{};
  std::string file_name{};
  std::string content_type{};
  std::string data{};
  std::filesystem::path path{};
};

/// What a request carries as its body.
struct HttpBody {
  enum class Kind { none, raw, json, form, multipart };
  Kind kind = Kind::none;
  /// raw and json: the bytes sent.
  std::string data{};
  /// raw: the Content-Type sent ("" sends none); json: "application/json".
  std::string content_type{};
  /// form: the fields, url-encoded in order when sent; multipart: the plain fields, sent
  /// before the files.
  std::vector<HttpField> fields{};
  /// multipart: the file parts, in order.
  std::vector<MultipartFile> files{};

  static HttpBody raw(std::string data, std::string content_type);
  /// `value` as one line of JSON (",", ":" without blanks, non-ASCII kept as UTF-8). A text
  /// in it that is not valid UTF-8 is sent with U+FFFD for each invalid byte and byte escape
  /// (`json_with_valid_texts`).
  static HttpBody json(const Json& value);
  static HttpBody form(std::vector<HttpField> fields);
  static HttpBody multipart(std::vector<HttpField> fields, std::vector<MultipartFile> files);
};

/// Which addresses the hops of a request may go to.
enum class HopRule {
  /// Any http or https address.
  any,
  /// https, or plain http only to this machine (`is_loopback_url_host`): for requests whose
  /// reply carries keys. Every hop, the first and each redirect, is checked before it
  /// connects; another address fails with HttpFailure::insecure_hop and nothing is sent
  /// to it.
  secure,
  /// For requests whose body carries a key (a form field, a JSON member): the first hop as
  /// for `secure`, and a redirect only to the same origin (scheme, host and port). A
  /// redirect elsewhere fails with HttpFailure::insecure_hop before anything is sent there,
  /// whatever its status, since a 307 or 308 would send the body again.
  same_origin,
};

/// Bytes of a reply body collected into HttpResponse::body when the request names no cap.
inline constexpr std::uint64_t DEFAULT_REPLY_BYTE_CAP = 64ull * 1024 * 1024;

/// One request. Plain record: build it with designated initialisers,
/// e.g. `HttpRequest{.method = "POST", .url = u, .body = HttpBody::json(j)}`.
struct HttpRequest {
  std::string method = "GET";
  std::string url{};
  /// Appended to the URL's query, url-encoded, in order.
  std::vector<HttpField> query{};
  HttpHeaders headers{};
  HttpBody body{};
  /// Seconds allowed for name resolution, the TCP connection and the TLS handshake
  /// (0: libcurl's default of 300 s).
  double connect_timeout = 30;
  /// Seconds allowed without any byte sent or received once connected (not a limit
  /// on the whole transfer); 0 waits without limit. Fractions are honoured.
  double read_timeout = 60;
  /// When given and set, the transfer is aborted (checked at least every 100 ms).
  StopEvent* stop = nullptr;
  /// Headers besides "Authorization" that are dropped when a redirect leads to another
  /// origin (scheme, host or port), e.g. "x-goog-api-key".
  std::vector<std::string> sensitive_headers{};
  /// Redirects followed before the request fails; 0 returns the redirect reply itself.
  int max_redirects = 10;
  /// The addresses the request and its redirects may go to.
  HopRule hops = HopRule::any;
  /// Bytes of reply body accepted, counted as delivered (after any content decoding). A
  /// longer body fails with HttpFailure::too_large as soon as it passes the cap; the piece
  /// that passes it is not handed on. 0: DEFAULT_REPLY_BYTE_CAP for a body collected into
  /// the reply, none for a streamed body (its sink caps it).
  std::uint64_t max_body_bytes = 0;
};

/// A reply of any status (4xx and 5xx are replies, not errors).
struct HttpResponse {
  int status = 0;
  /// The reason phrase of the status line ("Not Found").
  std::string reason{};
  /// Every header of the final reply, in order received.
  HttpHeaders headers{};
  /// The body, decoded from any content encoding (unless the request named its own
  /// "Accept-Encoding": then as sent). Empty when it was streamed.
  std::string body{};
  /// The URL that gave this reply, after redirects.
  std::string url{};

  /// The first header called `name` (any case), or "".
  std::string header(std::string_view name) const { return header_value(headers, name); }
  bool has(std::string_view name) const { return has_header(headers, name); }
};

/// Receivers of a streamed reply body.
struct HttpStreamSink {
  /// Called once with the final reply (status, reason, headers, url; no body) before any
  /// of its body arrives. Returns true to have the body passed to `on_chunk`, false to
  /// have it collected into the returned response instead. Missing: true.
  std::function<bool(const HttpResponse& head)> on_head{};
  /// The body's pieces in order, never empty; with `chunk_size` > 0 every piece but the
  /// last has exactly that size. An exception thrown here aborts the transfer and
  /// reaches the caller unchanged.
  std::function<void(std::string_view piece)> on_chunk{};
  std::size_t chunk_size = 0;
};

/// Why a request failed before a complete reply arrived.
enum class HttpFailure {
  connect_timeout,     ///< "ConnectTimeout: …"
  read_timeout,        ///< "ReadTimeout: Read timed out. …"
  connection_reset,    ///< "ConnectionResetError: [Errno 104] Connection reset by peer …"
  connection_aborted,  ///< peer closed without reply: "ConnectionError: Connection aborted, remote
                       ///< disconnected …"
  connection_broken,   ///< body cut short: "ChunkedEncodingError: Connection broken: …"
  connection_failed,   ///< refused, unreachable, name resolution: "ConnectionError: …"
  ssl,                 ///< certificate or handshake: "SSLError: …"
  proxy,               ///< the proxy could not be used: "ProxyError: …"
  too_many_redirects,  ///< "TooManyRedirects: …"
  invalid_url,         ///< "InvalidURL: …" (also an unsupported scheme)
  insecure_hop,        ///< refused by HopRule::secure or ::same_origin, before connecting:
                       ///< "InsecureAddress: …"
  too_large,           ///< the body passed the request's cap: "BodyTooLarge: …"
  stopped,             ///< the request's stop event: "RequestStopped: …"
  other,               ///< anything else: "RequestException: …"
};

/// A failure of the transport. The message starts with a class word (see HttpFailure)
/// followed by the transport's own description; it names the host and port, never
/// header values, query strings or bodies.
class HttpTransportError : public Error {
 public:
  HttpTransportError(HttpFailure failure, const std::string& message)
      : Error(message), failure_(failure) {}
  HttpTransportError(HttpFailure failure, const std::string& message, std::string address)
      : Error(message), failure_(failure), address_(std::move(address)) {}
  HttpTransportError(HttpFailure failure, const std::string& message,
                     std::shared_ptr<const HttpResponse> partial_reply)
      : Error(message), failure_(failure), partial_reply_(std::move(partial_reply)) {}
  HttpTransportError(HttpFailure failure, const std::string& message, std::string address,
                     std::shared_ptr<const HttpResponse> partial_reply)
      : Error(message),
        failure_(failure),
        address_(std::move(address)),
        partial_reply_(std::move(partial_reply)) {}
  HttpFailure failure() const { return failure_; }
  /// For HttpFailure::insecure_hop the refused address as "scheme://host:port/path" (no
  /// user part, query or fragment); "" for the other failures.
  const std::string& address() const { return address_; }
  /// For a failure after the final reply's head had arrived (a read time-out or a cut
  /// body): that reply's status, reason, headers and url, and in `body` the bytes that
  /// had arrived (none when the body was streamed). Null for a failure before the head.
  const HttpResponse* partial_reply() const { return partial_reply_.get(); }
  /// The same, shared (for an error built from this one).
  const std::shared_ptr<const HttpResponse>& shared_partial_reply() const { return partial_reply_; }

 private:
  HttpFailure failure_;
  std::string address_;
  std::shared_ptr<const HttpResponse> partial_reply_;
};

/// The error of a reply with status 400 or above (`raise_for_status`).
class HttpStatusError : public Error {
 public:
  HttpStatusError(int status, const std::string& message) : Error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

/// Throws HttpStatusError for a status of 400 or above:
/// "HTTP <status> Client Error: <reason> for url: <url without query>" (Server Error from 500 on,
/// also for the statuses of 600 and above that no standard defines).
void raise_for_status(const HttpResponse& response);

/// How a session reaches the network.
enum class SessionKind {
  /// Always direct: ignores every proxy setting of the environment.
  stable,
  /// Honours the environment's proxies (http_proxy, https_proxy, all_proxy, no_proxy,
  /// lower or upper case).
  system,
};

/// Sends requests. Holds no connection: every request (and every redirect hop) uses its
/// own connection, closed when it ends, so one session may be used from many threads at
/// once. Certificates are always verified against `ca_bundle()`. HTTP/1.1 is spoken.
class HttpSession {
 public:
  explicit HttpSession(SessionKind kind = SessionKind::system);
  SessionKind kind() const { return kind_; }

  /// Sends `request`, follows redirects (303, and 301/302 after a POST, continue as GET
  /// without body; Authorization and the request's sensitive headers are never carried
  /// to another origin) and returns the final reply with its whole body. Compressed
  /// replies are asked for and decoded, unless the request names its own "Accept-Encoding"
  /// (e.g. "identity"): that header is sent as it is and the body kept as it arrives, so
  /// the body's cap and its "Content-Length" count the bytes on the wire.
  /// Throws HttpTransportError on a transport failure and Error when an upload file
  /// cannot be read.
  HttpResponse send(const HttpRequest& request) const;

  /// As `send`, with the final reply's body given to `sink` while it arrives.
  HttpResponse stream(const HttpRequest& request, const HttpStreamSink& sink) const;

 private:
  SessionKind kind_;
};

/// A session that never uses a proxy.
inline HttpSession stable_session() { return HttpSession(SessionKind::stable); }
/// A session that uses the environment's proxies.
inline HttpSession system_session() { return HttpSession(SessionKind::system); }

/// The certificate bundle every session verifies against. Until set, the file named by
/// SSL_CERT_FILE when that exists, else "" (the system's default trust store).
std::filesystem::path ca_bundle();
/// Replaces the bundle for all later requests ("" for the system's default store).
void set_ca_bundle(const std::filesystem::path& path);

/// `fields` as application/x-www-form-urlencoded text ("a=1&b=x+y").
std::string form_urlencode(const std::vector<HttpField>& fields);

/// `text` percent-encoded as one URL path segment: everything but letters, digits,
/// "-", "_", "." and "~" as %XX; a segment of dots only has its dots encoded too.
std::string encode_path_segment(std::string_view text);

/// Whether `host`, as written in a URL (an IPv6 literal with or without its brackets),
/// names this machine: "localhost", an IPv4 address in 127.0.0.0/8 or ::1, letter case
/// ignored. Short forms such as "127.1" are not.
bool is_loopback_url_host(std::string_view host);

/// `url` without its query and fragment (for texts that may be shown or logged).
std::string url_without_query(std::string_view url);

}  // namespace velmar
