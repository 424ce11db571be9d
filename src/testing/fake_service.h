#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"

namespace velmar {

/// What a fake service answers to one request.
struct FakeReply {
  int status = 200;
  /// Extra headers, in order.
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};
  std::string content_type = "application/json";
  /// Seconds to wait before anything is sent.
  double delay = 0;
  /// Seconds to wait after the status line and headers, before the body (a read time-out
  /// for the client).
  double stall = 0;
  /// Closes the connection with a TCP reset instead of answering.
  bool reset = false;
  /// Closes the connection (without reset) and sends nothing.
  bool close = false;
  /// Announces the whole body's length but sends only its first half, then closes.
  bool truncate = false;
  /// Sends the body with chunked transfer encoding (no Content-Length), 64 KiB a chunk.
  bool chunked = false;
  /// Called on the server thread once the reply is chosen, outside the route's
  /// one-request-at-a-time lock and before the delay: a test holds the reply in it until it
  /// lets it go (see FakeImageService::hold_creations).
  std::function<void()> before{};

  static FakeReply json(const Json& value, int status = 200);
  static FakeReply text(std::string body, int status = 200,
                        std::string content_type = "text/plain; charset=utf-8");
  static FakeReply bytes(std::string body, std::string content_type, int status = 200);
  static FakeReply redirect(std::string location, int status = 302);
  static FakeReply connection_reset();
};

/// One part of a multipart request as the fake service received it.
struct FakePart {
  std::string name{};
  std::string filename{};
  std::string content_type{};
  std::string content{};
};

/// One request as the fake service received it.
struct FakeRequest {
  std::string method{};
  /// The path without query.
  std::string path{};
  /// Query parameters, decoded, in order.
  std::vector<std::pair<std::string, std::string>> query{};
  /// Headers by name (the server library drops headers with an empty value).
  std::vector<std::pair<std::string, std::string>> headers{};
  /// The raw body (empty for a multipart body: see `parts`).
  std::string body{};
  /// The parts of a multipart body, in order.
  std::vector<FakePart> parts{};

  /// The first header called `name` (any case), or "".
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
  /// The first query parameter called `name`, or "".
  std::string query_value(std::string_view name) const;
  /// The body parsed as JSON (throws when it is not JSON).
  Json json() const;
  /// The body parsed as url-encoded form fields, in order.
  std::vector<std::pair<std::string, std::string>> form() const;
  /// The first part called `name`, or null.
  const FakePart* part(std::string_view name) const;
  /// Every part called `name`, in order.
  std::vector<const FakePart*> parts_named(std::string_view name) const;
};

using FakeHandler = std::function<FakeReply(const FakeRequest&)>;

/// A real HTTP (or HTTPS) server on 127.0.0.1 at a free port, answering from its own
/// threads with scripted replies, and recording every request. Stops in its destructor.
///
/// Routes: a path that ends in "*" matches every path starting with the part before it;
/// `on_regex` matches the whole path against a regular expression. The route added last
/// wins among several that match. An unmatched request gets 404 with a JSON body.
class FakeService {
 public:
  /// `tls` serves HTTPS with a server certificate for 127.0.0.1 and localhost, issued by
  /// a test CA made for this service (see `ca_file`).
  explicit FakeService(bool tls = false);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  /// Answers `method` `path` with `replies` in turn, one per request; the last repeats.
  void on(std::string method, std::string path, std::vector<FakeReply> replies);
  void on(std::string method, std::string path, FakeReply reply);
  /// Answers with `handler` (called on a server thread, one request at a time per route).
  void on(std::string method, std::string path, FakeHandler handler);
  void on_regex(std::string method, std::string pattern, std::vector<FakeReply> replies);
  void on_regex(std::string method, std::string pattern, FakeReply reply);
  void on_regex(std::string method, std::string pattern, FakeHandler handler);

  int port() const;
  bool tls() const;
  /// "http://127.0.0.1:<port>" (https for TLS).
  std::string base_url() const;
  /// base_url() + path.
  std::string url(std::string_view path = "") const;
  /// The test CA's certificate (PEM) for a TLS service; "" otherwise.
  std::filesystem::path ca_file() const;

  /// Every request received so far, in order of arrival.
  std::vector<FakeRequest> requests() const;
  /// The requests with this method and exact path.
  std::vector<FakeRequest> requests(std::string_view method, std::string_view path) const;
  std::size_t count(std::string_view method, std::string_view path) const;
  void clear_requests();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velmar
