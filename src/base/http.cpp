/*
 * Sends HTTP requests through libcurl, one transfer for each redirect hop, and reports transfer
 * failures as `HttpTransportError` with a kind and a readable text. `HttpSession::send` and
 * `stream` both enter `run_request`, which checks the stop event and the hop rule, calls
 * `perform_hop`, and works out the next address, method and headers itself. `perform_hop` drives a
 * curl multi handle whose callbacks fill a `Transfer`; exceptions raised inside them are stored
 * there and rethrown once libcurl has returned. The chosen certificate bundle is shared between
 * threads behind a mutex.
 */
#include "base/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/clock.h"

namespace velmar {

namespace {

// ---- small text helpers ----

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only A to Z change, whatever the locale, so the bytes of non-ASCII text stay as they are.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower_ascii(c);
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

// The result points into the caller's buffer and is valid only as long as that buffer is.
std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

/// Seconds as a short decimal: 8 -> "8", 0.3 -> "0.3".
std::string seconds_text(double seconds) {
  char buffer[32];
  // The bound keeps the cast within `long long`; infinity and NaN fail the condition and are
  // printed by `%g`.
  if (std::floor(seconds) == seconds && std::fabs(seconds) < 1e12) {
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(seconds));
  } else {
    std::snprintf(buffer, sizeof buffer, "%g", seconds);
  }
  return buffer;
}

// The steady clock does not jump when the system time is changed, so the read deadline is not
// disturbed.
double monotonic_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void ensure_curl() {
  static std::once_flag once;
  // Threads that arrive during the first call wait until libcurl's global setup has finished.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// ---- URLs ----

struct UrlHandle {
  CURLU* url = curl_url();
  ~UrlHandle() { curl_url_cleanup(url); }
  UrlHandle() = default;
  // A copy would make two destructors release the same handle.
  UrlHandle(const UrlHandle&) = delete;
  UrlHandle& operator=(const UrlHandle&) = delete;

  // An absent part and a failed lookup both give an empty string. libcurl allocates the text, so
  // it is copied and then released with `curl_free`.
  std::string get(CURLUPart part, unsigned flags = 0) const {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return "";
    std::string out(text);
    curl_free(text);
    return out;
  }
};

[[noreturn]] void throw_invalid_url(CURLUcode code, std::string_view url) {
  throw HttpTransportError(
      HttpFailure::invalid_url,
      std::string("InvalidURL: ") + curl_url_strerror(code) + ": " + url_without_query(url));
}

/// Scheme, host and port of an absolute http(s) URL (the port filled in from the scheme).
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Origin&) const = default;
  std::string host_port() const { return host + ":" + port; }
};

Origin parse_origin(const std::string& url) {
  UrlHandle handle;
  const CURLUcode code = curl_url_set(handle.url, CURLUPART_URL, url.c_str(), 0);
  if (code != CURLUE_OK) throw_invalid_url(code, url);
  Origin origin{lower(handle.get(CURLUPART_SCHEME)), lower(handle.get(CURLUPART_HOST)),
                handle.get(CURLUPART_PORT, CURLU_DEFAULT_PORT)};
  // A URL can parse and still name another scheme libcurl knows, such as ftp.
  if (origin.scheme != "http" && origin.scheme != "https") {
    throw HttpTransportError(
        HttpFailure::invalid_url,
        "InvalidURL: unsupported scheme '" + origin.scheme + "': " + url_without_query(url));
  }
  return origin;
}

std::string url_with_query(const std::string& url, const std::vector<HttpField>& query) {
  if (query.empty()) return url;
  const std::size_t hash = url.find('#');
  std::string out = url.substr(0, hash);
  out += out.find('?') == std::string::npos ? '?' : '&';
  out += form_urlencode(query);
  return out;
}

std::string resolve_location(const std::string& base, const std::string& location) {
  UrlHandle handle;
  CURLUcode code = curl_url_set(handle.url, CURLUPART_URL, base.c_str(), 0);
  if (code == CURLUE_OK) {
    code = curl_url_set(handle.url, CURLUPART_URL, location.c_str(), CURLU_URLENCODE);
  }
  if (code != CURLUE_OK) throw_invalid_url(code, location);
  curl_url_set(handle.url, CURLUPART_FRAGMENT, nullptr, 0);
  return handle.get(CURLUPART_URL);
}

// ---- proxies of the environment ----

std::string environment(const char* lower_name, const char* upper_name) {
  // The lower-case name wins; a variable that is set but empty counts as unset and lets the other
  // one decide.
  for (const char* name : {lower_name, upper_name}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

// Expects `host` in lower case and without brackets, as `system_proxy_for` passes it; only the
// entries are lowered here.
bool no_proxy_matches(const std::string& no_proxy, const std::string& host) {
  std::string_view rest = no_proxy;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    std::string entry = lower(trim(rest.substr(0, comma)));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (entry.empty()) continue;
    if (entry == "*") return true;
    // "*.example.com" and ".example.com" are both reduced to "example.com", so all three spellings
    // match the domain itself and its subdomains.
    if (entry.rfind("*.", 0) == 0) entry.erase(0, 1);
    if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
    if (host == entry) return true;
    // The character before the common ending must be a dot: "example.com" covers "api.example.com"
    // but not "myexample.com".
    if (host.size() > entry.size() &&
        host.compare(host.size() - entry.size(), entry.size(), entry) == 0 &&
        host[host.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

std::string system_proxy_for(const Origin& origin) {
  std::string host = origin.host;
  // An IPv6 host comes out of the URL as "[::1]"; without its brackets it can match a `no_proxy`
  // entry "::1".
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (no_proxy_matches(environment("no_proxy", "NO_PROXY"), host)) return "";
  std::string proxy = origin.scheme == "https" ? environment("https_proxy", "HTTPS_PROXY")
                                               : environment("http_proxy", "HTTP_PROXY");
  // The general setting is only a fallback for a missing proxy of the URL's own scheme.
  if (proxy.empty()) proxy = environment("all_proxy", "ALL_PROXY");
  return proxy;
}

/// "host:port" of a proxy setting, without any credentials in it.
std::string proxy_host_port(const std::string& proxy) {
  UrlHandle handle;
  // A setting such as "proxy:8080" has no scheme, and the URL parser needs one to tell host from
  // port.
  std::string text = proxy.find("://") == std::string::npos ? "http://" + proxy : proxy;
  if (curl_url_set(handle.url, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return "(unreadable proxy setting)";
  }
  std::string port = handle.get(CURLUPART_PORT);
  return handle.get(CURLUPART_HOST) + (port.empty() ? "" : ":" + port);
}

// ---- the certificate bundle ----

std::mutex& ca_mutex() {
  static std::mutex mutex;
  return mutex;
}

/// The certificate bundle chosen; guarded by `ca_mutex()`.
std::optional<std::filesystem::path>& ca_slot() {
  // An unset slot means nothing has been chosen yet; an empty path is a choice too and leaves
  // libcurl's own certificate settings in place.
  static std::optional<std::filesystem::path> slot;
  return slot;
}

// ---- one transfer (one hop of a request) ----

bool is_redirect_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The state of one hop, filled by the libcurl callbacks, which reach it through a raw pointer. It
// therefore has to stay at one address while the transfer runs.
struct Transfer {
  const HttpStreamSink* sink = nullptr;  // null: collect the body
  bool follow_redirects = false;
  /// The request's cap on body bytes (0: the default for a collected body, else none).
  std::uint64_t requested_cap = 0;
  /// "host:port", for the over-size failure.
  std::string where;
  // The limit in force, settled by `finish_head` once it is known whether the body is delivered or
  // collected.
  std::uint64_t cap = 0;  // 0: none
  std::uint64_t received = 0;

  HttpResponse response;
  bool head_complete = false;
  bool is_redirect = false;
  // Stays false when there is no sink or its `on_head` declined the reply; the body is then
  // collected in `response`.
  bool deliver = false;
  std::string pending;  // body bytes waiting for a full chunk
  // Exceptions must not unwind through libcurl's C code, so the callbacks park them here for
  // `perform_hop` to rethrow.
  std::exception_ptr callback_error;

  // Separates the two timeouts: until it is set a delay counts as connecting, afterwards as
  // reading.
  bool connected = false;
  double last_activity = 0;
  curl_off_t last_down = 0;
  curl_off_t last_up = 0;

  void touch() { last_activity = monotonic_seconds(); }

  void finish_head() {
    head_complete = true;
    // A redirect status without `Location` leads nowhere and is treated as the final reply. So is
    // every redirect when the request allows none.
    is_redirect = follow_redirects && is_redirect_status(response.status) &&
                  !response.header("Location").empty();
    if (is_redirect) return;
    // `on_head` sees only the head of a final reply, because followed redirects have returned
    // above.
    deliver = sink != nullptr && (!sink->on_head || sink->on_head(response));
    // Without a requested limit, a collected body gets the default cap, as it grows in memory,
    // while a delivered one is unlimited.
    cap = requested_cap != 0 ? requested_cap : (deliver ? 0 : DEFAULT_REPLY_BYTE_CAP);
  }

  void take_body(const char* data, std::size_t size) {
    if (is_redirect) return;
    // `received` stays at or below `cap`, so the subtraction cannot wrap, whereas `received +
    // size` could. With a cap of 10 and 8 received, 2 more bytes pass and 3 throw. The sizes are
    // those libcurl hands over, after any content decoding.
    if (cap != 0 && size > cap - received) {
      throw HttpTransportError(HttpFailure::too_large, "BodyTooLarge: the reply from " + where +
                                                           " is larger than " +
                                                           std::to_string(cap) + " bytes");
    }
    received += size;
    if (!deliver) {
      response.body.append(data, size);
      return;
    }
    if (sink->chunk_size == 0) {
      if (sink->on_chunk) sink->on_chunk(std::string_view(data, size));
      return;
    }
    pending.append(data, size);
    std::size_t offset = 0;
    // Hands out full chunks only and keeps the remainder for the next call: with a chunk size of
    // 4, 3 waiting bytes and 6 new ones make two chunks and leave 1 byte.
    while (pending.size() - offset >= sink->chunk_size) {
      if (sink->on_chunk)
        sink->on_chunk(std::string_view(pending).substr(offset, sink->chunk_size));
      offset += sink->chunk_size;
    }
    // Erasing once after the loop avoids moving the remaining bytes for each chunk.
    pending.erase(0, offset);
  }

  // Delivers the last, shorter chunk. `perform_hop` calls it only after a successful end, so a
  // failed transfer does not hand out such a remainder.
  void flush_body() {
    if (deliver && !pending.empty() && sink->on_chunk) sink->on_chunk(pending);
    pending.clear();
  }
};

void parse_status_line(std::string_view line, HttpResponse& response) {
  // "HTTP/1.1 404 Not Found"
  const std::size_t first = line.find(' ');
  if (first == std::string_view::npos) return;
  std::string_view rest = line.substr(first + 1);
  const std::size_t second = rest.find(' ');
  const std::string code(rest.substr(0, second));
  // A code that is no number becomes 0, which `on_header` does not take for a final reply. A line
  // without a reason, such as "HTTP/1.1 200", leaves the reason empty.
  response.status = std::atoi(code.c_str());
  response.reason =
      second == std::string_view::npos ? "" : std::string(trim(rest.substr(second + 1)));
}

// libcurl calls this once for each header line, including the status line and the blank line that
// ends a block.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  transfer->touch();
  try {
    std::string_view line(data, length);
    if (line.rfind("HTTP/", 0) == 0) {
      // A new status line starts a new block, so the headers of an interim 100 reply do not mix
      // with those of the 200 after it.
      transfer->response.headers.clear();
      transfer->response.reason.clear();
      parse_status_line(trim(line), transfer->response);
    } else if (trim(line).empty()) {
      // End of one header block; 1xx blocks are followed by the real one.
      if (transfer->response.status >= 200) transfer->finish_head();
    } else if ((line.front() == ' ' || line.front() == '\t') &&
               !transfer->response.headers.empty()) {
      // A line that starts with a blank continues the previous header, whose value it extends.
      transfer->response.headers.back().value += " " + std::string(trim(line));
    } else {
      // Only the first colon separates, so values such as URLs or times keep theirs.
      const std::size_t colon = line.find(':');
      if (colon != std::string_view::npos) {
        transfer->response.headers.push_back(
            {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
      }
    }
  } catch (...) {
    // Returning a count other than `length` makes libcurl end the transfer; the stored exception
    // then replaces libcurl's generic write error.
    transfer->callback_error = std::current_exception();
    return 0;
  }
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  transfer->touch();
  try {
    transfer->take_body(data, length);
  } catch (...) {
    transfer->callback_error = std::current_exception();
    return 0;
  }
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto* transfer = static_cast<Transfer*>(user);
  // libcurl calls this even when nothing moves, so only changed counters count as activity.
  // Uploaded bytes are included, which keeps a long upload from running into the read timeout.
  if (down != transfer->last_down || up != transfer->last_up) {
    transfer->last_down = down;
    transfer->last_up = up;
    transfer->touch();
  }
  return 0;
}

// Runs when the connection is ready, TLS included, and before the request is sent. Any return
// value but this one would abort the transfer.
int on_connected(void* user, char*, char*, int, int) {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->connected = true;
  transfer->touch();
  return CURL_PREREQFUNC_OK;
}

struct CurlHandles {
  CURL* easy = curl_easy_init();
  CURLM* multi = curl_multi_init();
  curl_slist* headers = nullptr;
  curl_mime* mime = nullptr;
  CurlHandles() = default;
  CurlHandles(const CurlHandles&) = delete;
  CurlHandles& operator=(const CurlHandles&) = delete;
  // The order matters: the easy handle leaves the multi handle before either is cleaned up, and
  // the form and the header list go last because the easy handle refers to them.
  ~CurlHandles() {
    if (multi != nullptr && easy != nullptr) curl_multi_remove_handle(multi, easy);
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    if (mime != nullptr) curl_mime_free(mime);
    if (headers != nullptr) curl_slist_free_all(headers);
  }
};

/// WSAECONNRESET, the socket error of a connection reset by the peer on Windows.
constexpr long kWindowsConnectionReset = 10054;

bool is_connection_reset(long os_errno) {
  // On Windows the C library's `ECONNRESET` and the socket error have different numbers, so both
  // are accepted.
  return os_errno == ECONNRESET || os_errno == kWindowsConnectionReset;
}

std::string errno_text(long os_errno) {
  if (os_errno == 0) return "";
#ifdef _WIN32
  // Windows socket errors are system error numbers, which the generic category, made for errno
  // values, would not describe.
  const std::error_category& category = std::system_category();
#else
  const std::error_category& category = std::generic_category();
#endif
  return "[Errno " + std::to_string(os_errno) + "] " + category.message(static_cast<int>(os_errno));
}

bool is_ssl_failure(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return true;
    // Other codes are judged by the later steps of `classify`.
    default:
      return false;
  }
}

/// The transport error for a failed transfer.
HttpTransportError classify(CURLcode code, long os_errno, const Transfer& transfer,
                            const std::string& detail_text, const Origin& origin,
                            const std::string& proxy, double connect_timeout) {
  // The order of the tests below decides the kind. A reset comes before TLS, so one during a
  // handshake counts as a reset although libcurl may report an SSL code.
  const std::string where = origin.host_port();
  // libcurl does not fill the error buffer for every failure; its general text for the code then
  // stands in.
  const std::string detail = detail_text.empty() ? curl_easy_strerror(code) : detail_text;
  // Through TLS the last socket error may be a later write's, so libcurl's text counts too.
  const std::string lower_detail = lower(detail);
  if (is_connection_reset(os_errno) || lower_detail.find("connection reset") != std::string::npos ||
      lower_detail.find("connection was reset") != std::string::npos) {
#ifdef _WIN32
    const long reset_code = is_connection_reset(os_errno) ? os_errno : kWindowsConnectionReset;
#else
    // When only the text told of the reset, the recorded number belongs to something else, so the
    // usual one is shown.
    const long reset_code = is_connection_reset(os_errno) ? os_errno : ECONNRESET;
#endif
    return {HttpFailure::connection_reset,
            "ConnectionResetError: [Errno " + std::to_string(reset_code) +
                "] Connection reset by peer (" + where + ": " + detail + ")"};
  }
  if (is_ssl_failure(code)) {
    return {HttpFailure::ssl, "SSLError: " + where + ": " + detail};
  }
  // The same code after the connection was made falls to the switch below and becomes a read
  // timeout.
  if (code == CURLE_OPERATION_TIMEDOUT && !transfer.connected) {
    return {HttpFailure::connect_timeout,
            "ConnectTimeout: Connection to " + where +
                " timed out. (connect timeout=" + seconds_text(connect_timeout) + ") " + detail};
  }
  // With a proxy set, other failures before the connection stands are put down to the proxy. This
  // has to come before the switch, which would name the target host instead.
  if (!proxy.empty() && !transfer.connected) {
    return {HttpFailure::proxy, "ProxyError: Unable to connect to proxy " + proxy_host_port(proxy) +
                                    " (" + detail + ")"};
  }
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return {HttpFailure::connection_failed,
              "ConnectionError: Failed to resolve host " + origin.host + " (" + detail + ")"};
    case CURLE_COULDNT_CONNECT: {
      std::string text = "ConnectionError: Failed to establish a new connection to " + where + ": ";
      text += os_errno != 0 ? errno_text(os_errno) + " (" + detail + ")" : detail;
      return {HttpFailure::connection_failed, text};
    }
    case CURLE_GOT_NOTHING:
      return {HttpFailure::connection_aborted,
              "ConnectionError: Connection aborted, remote disconnected: " + where +
                  " closed the connection without response (" + detail + ")"};
    case CURLE_PARTIAL_FILE:
      return {HttpFailure::connection_broken,
              "ChunkedEncodingError: Connection broken: the reply from " + where +
                  " ended early (" + detail + ")"};
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      // Once the head has arrived, the reply is cut off in its body; before that, no usable answer
      // came at all.
      if (transfer.head_complete) {
        return {HttpFailure::connection_broken,
                "ChunkedEncodingError: Connection broken: " + where + ": " + errno_text(os_errno) +
                    " (" + detail + ")"};
      }
      return {HttpFailure::connection_aborted, "ConnectionError: Connection aborted: " + where +
                                                   ": " + errno_text(os_errno) + " (" + detail +
                                                   ")"};
    case CURLE_OPERATION_TIMEDOUT:
      return {HttpFailure::read_timeout,
              "ReadTimeout: " + where + ": Read timed out. (" + detail + ")"};
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return {HttpFailure::invalid_url, "InvalidURL: " + detail};
    default:
      return {HttpFailure::other, "RequestException: " + where + ": " + detail};
  }
}

// Runs before anything is sent, so an unreadable file is reported by its name and not as a failed
// transfer. An entry with an empty path carries its content in `data` and needs no check.
void check_upload_files(const HttpBody& body) {
  for (const MultipartFile& file : body.files) {
    if (file.path.empty()) continue;
    std::ifstream in(file.path, std::ios::binary);
    if (!in) throw Error("无法读取上传文件：" + file.path.filename().string());
  }
}

/// Sends `name` with `value` (an empty value is sent as an empty header).
void add_header(curl_slist*& list, const std::string& name, const std::string& value) {
  // libcurl's list syntax: "Name;" sends the header with no value, while "Name:" would remove it.
  // The list copies the line, so the local string may go.
  const std::string line = value.empty() ? name + ";" : name + ": " + value;
  list = curl_slist_append(list, line.c_str());
}

/// Keeps libcurl from sending its own header `name`.
void suppress_header(curl_slist*& list, const std::string& name) {
  const std::string line = name + ":";
  list = curl_slist_append(list, line.c_str());
}

/// Everything that may change from one redirect hop to the next.
struct Hop {
  std::string url;
  std::string method;
  HttpHeaders headers;
  // Turned off when a redirect changes the method to GET; otherwise the body is sent again on the
  // next hop.
  bool with_body = true;
};

// Chooses the method and body options. `encoded` must outlive the transfer, because libcurl keeps
// only a pointer to it. `has_content_type` goes in and comes out: it tells whether the header list
// already settles that header, so that it is not set twice.
void set_body(CurlHandles& handles, const Hop& hop, const HttpBody& body,
              const std::string& encoded, bool& has_content_type) {
  CURL* easy = handles.easy;
  const bool send_body = hop.with_body && body.kind != HttpBody::Kind::none;
  if (!send_body) {
    if (hop.method == "GET") {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (hop.method == "HEAD") {
      // Tells libcurl to expect no body; a mere method name "HEAD" would leave it waiting for one.
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (hop.method == "POST" || hop.method == "PUT" || hop.method == "PATCH") {
      // Sends an explicit body of zero bytes. The option also makes the request a POST, so PUT and
      // PATCH get their name below, and libcurl's default form type has to be suppressed.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, 0L);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
      if (!has_content_type) suppress_header(handles.headers, "Content-Type");
      has_content_type = true;
    }
    if (hop.method != "GET" && hop.method != "HEAD" && hop.method != "POST") {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    }
    return;
  }
  if (body.kind == HttpBody::Kind::multipart) {
    // libcurl writes the multipart Content-Type itself, since it alone knows the boundary.
    handles.mime = curl_mime_init(easy);
    for (const HttpField& field : body.fields) {
      curl_mimepart* part = curl_mime_addpart(handles.mime);
      curl_mime_name(part, field.name.c_str());
      // The explicit length lets values contain zero bytes; libcurl copies the data.
      curl_mime_data(part, field.value.data(), field.value.size());
    }
    for (const MultipartFile& file : body.files) {
      curl_mimepart* part = curl_mime_addpart(handles.mime);
      curl_mime_name(part, file.field.c_str());
      if (!file.path.empty()) {
        curl_mime_filedata(part, file.path.string().c_str());
      } else {
        curl_mime_data(part, file.data.data(), file.data.size());
      }
      // `curl_mime_filedata` already names the part after the file, so only a different name has
      // to be set. A part from memory has no such default.
      if (!file.file_name.empty() || file.path.empty())
        curl_mime_filename(part, file.file_name.c_str());
      if (!file.content_type.empty()) curl_mime_type(part, file.content_type.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_MIMEPOST, handles.mime);
  } else {
    // With the size given, the body may contain zero bytes.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(encoded.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, encoded.data());
    if (!has_content_type) {
      const std::string type = body.kind == HttpBody::Kind::form
                                   ? std::string("application/x-www-form-urlencoded")
                                   : body.content_type;
      // A body without a type is sent without the header; left alone, libcurl would claim it is a
      // form.
      if (type.empty()) {
        suppress_header(handles.headers, "Content-Type");
      } else {
        add_header(handles.headers, "Content-Type", type);
      }
      has_content_type = true;
    }
  }
  // Both ways of setting a body imply POST, so only other methods need naming.
  if (hop.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
}

/// The head of the final reply and the body bytes received so far, once the head of a
/// reply that is no followed redirect has arrived; null before.
std::shared_ptr<const HttpResponse> partial_reply(const Transfer& transfer, const Hop& hop) {
  if (!transfer.head_complete || transfer.is_redirect) return nullptr;
  // Bytes already delivered to a sink are not in this copy, as `take_body` keeps only a collected
  // body in the response.
  auto reply = std::make_shared<HttpResponse>(transfer.response);
  reply->url = hop.url;
  return reply;
}

/// Sends one hop and waits for its end; throws HttpTransportError on failure.
HttpResponse perform_hop(SessionKind kind, const HttpRequest& request, const Hop& hop,
                         const HttpStreamSink* sink, bool& redirected) {
  const Origin origin = parse_origin(hop.url);
  const std::string proxy = kind == SessionKind::system ? system_proxy_for(origin) : "";

  CurlHandles handles;
  if (handles.easy == nullptr || handles.multi == nullptr) {
    throw HttpTransportError(HttpFailure::other, "RequestException: cannot create a transfer");
  }
  CURL* easy = handles.easy;
  Transfer transfer;
  transfer.sink = sink;
  transfer.follow_redirects = request.max_redirects > 0;
  transfer.requested_cap = request.max_body_bytes;
  transfer.where = origin.host_port();
  transfer.response.url = hop.url;  // for `on_head`
  char error_buffer[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(easy, CURLOPT_URL, hop.url.c_str());
  // Keeps the transfer to these two schemes whatever else libcurl was built with.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // `run_request` follows redirects itself, so that it can apply the hop rule and drop sensitive
  // headers before the next address is contacted.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
  if (has_header(hop.headers, "Accept-Encoding")) {
    // The caller's own choice ("identity" for packages): the body stays as it arrives.
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  } else {
    // An empty string offers every encoding this libcurl supports and has the reply decoded.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  }
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  const std::filesystem::path bundle = ca_bundle();
  if (!bundle.empty()) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, bundle.string().c_str());
    // Without this, certificates from a default directory would be accepted besides those of the
    // bundle.
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  }
  // Set even when empty: an empty string switches proxies off, while an unset option would make
  // libcurl read the environment on its own.
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
  if (kind == SessionKind::stable) curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  // Otherwise the proxy's "200" to a CONNECT would reach `on_header` and be taken for the head of
  // the final reply.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  const double connect_timeout = request.connect_timeout > 0 ? request.connect_timeout : 0;
  // Rounded up, so 0.0004 seconds becomes 1 ms. A plain cast would give 0, which selects libcurl's
  // default timeout.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::ceil(connect_timeout * 1000.0)));
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  // libcurl calls the progress function only while this option is off.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, on_connected);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer);

  bool has_content_type = has_header(hop.headers, "Content-Type");
  for (const HttpField& header : hop.headers)
    add_header(handles.headers, header.name, header.value);
  if (!has_header(hop.headers, "User-Agent")) add_header(handles.headers, "User-Agent", "VelmarAI");
  // libcurl may otherwise add "Expect: 100-continue" to larger bodies and wait for an answer
  // before sending them.
  if (!has_header(hop.headers, "Expect")) suppress_header(handles.headers, "Expect");
  const std::string encoded_form = request.body.kind == HttpBody::Kind::form
                                       ? form_urlencode(request.body.fields)
                                       : std::string();
  // Refers to one of two strings that both stay in place while the transfer runs, as `set_body`
  // requires.
  const std::string& encoded =
      request.body.kind == HttpBody::Kind::form ? encoded_form : request.body.data;
  set_body(handles, hop, request.body, encoded, has_content_type);
  // Comes after `set_body`, which may still add to the list or create it.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, handles.headers);

  curl_multi_add_handle(handles.multi, easy);
  transfer.touch();
  std::optional<HttpFailure> aborted;
  CURLcode result = CURLE_OK;
  bool done = false;
  while (!done) {
    int running = 0;
    if (curl_multi_perform(handles.multi, &running) != CURLM_OK) {
      // A failure of the multi handle has no transfer code of its own; this one ends up in
      // `classify` as a general failure.
      result = CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(handles.multi, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        result = message->data.result;
        done = true;
      }
    }
    // A transfer that has just finished counts as finished, even if the stop event was set in the
    // same round.
    if (done) break;
    if (request.stop != nullptr && request.stop->is_set()) {
      aborted = HttpFailure::stopped;
      break;
    }
    // Limits the silence between two signs of activity, not the whole duration: a slow reply may
    // take any time as long as bytes keep moving.
    if (transfer.connected && request.read_timeout > 0 &&
        monotonic_seconds() - transfer.last_activity >= request.read_timeout) {
      aborted = HttpFailure::read_timeout;
      break;
    }
    // Wake at least every 100 ms for the stop event, and right at the read deadline.
    int wait_ms = 100;
    if (transfer.connected && request.read_timeout > 0) {
      const double left = request.read_timeout - (monotonic_seconds() - transfer.last_activity);
      // Adding 1 rounds up, so the loop does not wake just before the deadline: with 0.0304
      // seconds left it waits 31 ms.
      wait_ms = std::clamp(static_cast<int>(left * 1000.0) + 1, 1, 100);
    }
    int ready = 0;
    curl_multi_poll(handles.multi, nullptr, 0, wait_ms, &ready);
  }

  if (aborted == HttpFailure::stopped) {
    throw HttpTransportError(HttpFailure::stopped, "RequestStopped: the request to " +
                                                       origin.host_port() + " was stopped");
  }
  if (aborted == HttpFailure::read_timeout) {
    throw HttpTransportError(
        HttpFailure::read_timeout,
        "ReadTimeout: " + origin.host_port() +
            ": Read timed out. (read timeout=" + seconds_text(request.read_timeout) + ")",
        partial_reply(transfer, hop));
  }
  // Checked before `result`, which would only say that a callback refused its data.
  if (transfer.callback_error) std::rethrow_exception(transfer.callback_error);
  if (result != CURLE_OK) {
    long os_errno = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
    const HttpTransportError error =
        classify(result, os_errno, transfer, error_buffer, origin, proxy, connect_timeout);
    // `classify` knows nothing of the reply, so the error is built anew with what had arrived.
    throw HttpTransportError(error.failure(), error.what(), partial_reply(transfer, hop));
  }
  // May throw what the sink throws; this happens outside libcurl, so no detour through
  // `callback_error` is needed.
  transfer.flush_body();
  redirected = transfer.is_redirect;
  transfer.response.url = hop.url;
  return std::move(transfer.response);
}

/// "scheme://host:port/path" of an absolute URL: no user part, query or fragment.
std::string address_text(const std::string& url) {
  // Throws for an address that cannot be parsed, so the second parse below needs no check of its
  // own.
  const Origin origin = parse_origin(url);
  UrlHandle handle;
  curl_url_set(handle.url, CURLUPART_URL, url.c_str(), 0);
  return origin.scheme + "://" + origin.host_port() + handle.get(CURLUPART_PATH);
}

/// Throws HttpFailure::insecure_hop for the redirect to `url`, which leaves the origin of a
/// request whose body carries a key (HopRule::same_origin).
[[noreturn]] void refuse_other_origin(const std::string& url) {
  std::string address = address_text(url);
  throw HttpTransportError(HttpFailure::insecure_hop,
                           "InsecureAddress: refused to follow the redirect to " + address +
                               ": a request that carries a key goes only to its own origin",
                           address);
}

/// Throws HttpFailure::insecure_hop unless `url` may carry keys (HopRule::secure).
void check_secure_hop(const std::string& url, bool redirected) {
  const Origin origin = parse_origin(url);
  if (origin.scheme == "https" || is_loopback_url_host(origin.host)) return;
  const std::string what =
      redirected ? "refused to follow the redirect to " : "refused to send to ";
  std::string address = address_text(url);
  throw HttpTransportError(
      HttpFailure::insecure_hop,
      "InsecureAddress: " + what + address + ": keys go only over https or to this machine",
      address);
}

bool is_sensitive(const HttpRequest& request, std::string_view name) {
  if (iequals(name, "Authorization") || iequals(name, "Proxy-Authorization") ||
      iequals(name, "Cookie")) {
    return true;
  }
  // Header names differ only in case on the wire, so the request's own list is compared without
  // regard to it.
  return std::any_of(request.sensitive_headers.begin(), request.sensitive_headers.end(),
                     [&](const std::string& sensitive) { return iequals(sensitive, name); });
}

HttpResponse run_request(SessionKind kind, const HttpRequest& request, const HttpStreamSink* sink) {
  ensure_curl();
  if (request.body.kind == HttpBody::Kind::multipart) check_upload_files(request.body);
  // The query belongs to the first address only; later hops use the `Location` as the server gave
  // it.
  Hop hop{url_with_query(request.url, request.query), request.method, request.headers, true};
  // The cast to unsigned is needed because `toupper` is undefined for negative values.
  for (char& c : hop.method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (int redirects = 0;; ++redirects) {
    if (request.stop != nullptr && request.stop->is_set()) {
      throw HttpTransportError(HttpFailure::stopped, "RequestStopped: the request was stopped");
    }
    // Runs before every hop, so a redirect from https to plain http is refused before a connection
    // is opened.
    if (request.hops != HopRule::any) check_secure_hop(hop.url, redirects > 0);
    bool redirected = false;
    HttpResponse response = perform_hop(kind, request, hop, sink, redirected);
    if (!redirected) return response;
    // `redirects` counts those already followed: a limit of 2 allows three transfers, and a
    // redirect from the third throws.
    if (redirects >= request.max_redirects) {
      throw HttpTransportError(
          HttpFailure::too_many_redirects,
          "TooManyRedirects: Exceeded " + std::to_string(request.max_redirects) + " redirects.");
    }
    const std::string next = resolve_location(hop.url, response.header("Location"));
    const bool same_origin = parse_origin(next) == parse_origin(hop.url);
    if (request.hops == HopRule::same_origin && !same_origin) refuse_other_origin(next);
    if (!same_origin) {
      // What is removed here stays removed, even if a later hop leads back to the first origin.
      std::erase_if(hop.headers,
                    [&](const HttpField& header) { return is_sensitive(request, header.name); });
    }
    // A POST answered with 302 goes on as a GET, while a PUT keeps its method and body. With 307
    // and 308 nothing changes, and a HEAD remains a HEAD after 303.
    const bool to_get =
        (response.status == 303 && hop.method != "HEAD") ||
        ((response.status == 301 || response.status == 302) && hop.method == "POST");
    if (to_get) {
      hop.method = "GET";
      hop.with_body = false;
      // These headers describe the body that is no longer sent.
      for (const char* name : {"Content-Type", "Content-Length", "Transfer-Encoding"}) {
        remove_header(hop.headers, name);
      }
    }
    hop.url = next;
  }
}

}  // namespace

// ---- headers ----

std::string header_value(const HttpHeaders& headers, std::string_view name) {
  // The first match wins. An empty result means either no such header or an empty one;
  // `has_header` tells them apart.
  for (const HttpField& header : headers) {
    if (iequals(header.name, name)) return header.value;
  }
  return "";
}

bool has_header(const HttpHeaders& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const HttpField& header) { return iequals(header.name, name); });
}

void set_header(HttpHeaders& headers, std::string_view name, std::string value) {
  // Removes every header of that name first. `name` must therefore not point into `headers`, since
  // it is read again afterwards.
  remove_header(headers, name);
  headers.push_back({std::string(name), std::move(value)});
}

void remove_header(HttpHeaders& headers, std::string_view name) {
  std::erase_if(headers, [&](const HttpField& header) { return iequals(header.name, name); });
}

// ---- bodies ----

HttpBody HttpBody::raw(std::string data, std::string content_type) {
  HttpBody body;
  body.kind = Kind::raw;
  body.data = std::move(data);
  body.content_type = std::move(content_type);
  return body;
}

HttpBody HttpBody::json(const Json& value) {
  HttpBody body;
  body.kind = Kind::json;
  try {
    try {
      body.data = value.dump();
    } catch (const Json::type_error&) {
      // A text that is no valid UTF-8 (an undecodable file name in a prompt, a quoted reply)
      // is sent as people are shown it, never as invalid bytes.
      body.data = json_with_valid_texts(value).dump();
    }
  } catch (const Json::exception& error) {
    throw Error(std::string("请求内容无法写成JSON：") + error.what());
  }
  body.content_type = "application/json";
  return body;
}

HttpBody HttpBody::form(std::vector<HttpField> fields) {
  HttpBody body;
  body.kind = Kind::form;
  body.content_type = "application/x-www-form-urlencoded";
  body.fields = std::move(fields);
  return body;
}

HttpBody HttpBody::multipart(std::vector<HttpField> fields, std::vector<MultipartFile> files) {
  HttpBody body;
  // No content type is set, because it depends on the boundary chosen when the hop is prepared.
  body.kind = Kind::multipart;
  body.fields = std::move(fields);
  body.files = std::move(files);
  return body;
}

// ---- sessions ----

HttpSession::HttpSession(SessionKind kind) : kind_(kind) { ensure_curl(); }

HttpResponse HttpSession::send(const HttpRequest& request) const {
  // Without a sink the whole body is collected, under the default cap unless the request sets its
  // own.
  return run_request(kind_, request, nullptr);
}

HttpResponse HttpSession::stream(const HttpRequest& request, const HttpStreamSink& sink) const {
  // The sink is only pointed to, which is enough because the call returns after the last hop.
  return run_request(kind_, request, &sink);
}

void raise_for_status(const HttpResponse& response) {
  // Statuses of 600 and above are no success either: nothing past 599 is defined.
  if (response.status < 400) return;
  // "HTTP <code>" stands first, so that the failure classifiers' markers find the status.
  const char* side = response.status < 500 ? " Client Error: " : " Server Error: ";
  throw HttpStatusError(response.status, "HTTP " + std::to_string(response.status) + side +
                                             response.reason +
                                             " for url: " + url_without_query(response.url));
}

// The choice is made once: the environment is read at the first call, and not at all if
// `set_ca_bundle` came earlier. The path is returned as a copy, so callers use it without the
// lock.
std::filesystem::path ca_bundle() {
  std::lock_guard lock(ca_mutex());
  auto& slot = ca_slot();
  if (!slot) {
    const char* file = std::getenv("SSL_CERT_FILE");
    std::error_code error;
    // The overload with an error code reports an unreadable path as false instead of throwing.
    if (file != nullptr && *file != '\0' && std::filesystem::is_regular_file(file, error)) {
      slot = std::filesystem::path(file);
    } else {
      slot = std::filesystem::path();
    }
  }
  return *slot;
}

// Takes effect for hops that start afterwards. An empty path goes back to libcurl's own settings,
// not to the environment variable.
void set_ca_bundle(const std::filesystem::path& path) {
  std::lock_guard lock(ca_mutex());
  ca_slot() = path;
}

std::string encode_path_segment(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  // A segment of dots alone would be read as a step within the path, so ".." becomes "%2E%2E"
  // while "v1.2" stays as it is.
  const bool dots_only = !text.empty() && text.find_first_not_of('.') == std::string_view::npos;
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' ||
                            byte == '~' || (byte == '.' && !dots_only);
    if (unreserved) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(HEX[byte >> 4]);
      out.push_back(HEX[byte & 0x0F]);
    }
  }
  return out;
}

std::string form_urlencode(const std::vector<HttpField>& fields) {
  static const char* hex = "0123456789ABCDEF";
  const auto encode = [](std::string& out, std::string_view text) {
    // Unsigned bytes keep `c >> 4` within 0 to 15 for non-ASCII text. A blank becomes "+", unlike
    // in a path segment: "a b&c" gives "a+b%26c".
    for (unsigned char c : text) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '.' || c == '_' || c == '~') {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    }
  };
  std::string out;
  for (const HttpField& field : fields) {
    // Works as a test for the first field because each field adds at least its "=".
    if (!out.empty()) out += '&';
    encode(out, field.name);
    out += '=';
    encode(out, field.value);
  }
  return out;
}

// Judges by the text alone and resolves no names: apart from "localhost", only literal addresses
// can count, so "localhost.example.com" gives false.
bool is_loopback_url_host(std::string_view host) {
  std::string name = lower(host);
  if (name == "localhost") return true;
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  in6_addr address6{};
  if (inet_pton(AF_INET6, name.c_str(), &address6) == 1) return IN6_IS_ADDR_LOOPBACK(&address6);
  in_addr address4{};
  if (inet_pton(AF_INET, name.c_str(), &address4) != 1) return false;
  return (ntohl(address4.s_addr) >> 24) == 127;
}

std::string url_without_query(std::string_view url) {
  // Cuts at whichever of the two marks comes first; without either, the whole text is kept.
  const std::size_t cut = url.find_first_of("?#");
  return std::string(url.substr(0, cut));
}

}  // namespace velmar
