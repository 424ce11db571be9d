/*
 * Runs an HTTP or HTTPS server on a loopback port and answers from scripted routes. httplib passes
 * requests to State::serve(), which copies each into a FakeRequest, logs it, finds a route, takes
 * the route's next reply and lets apply() send it, with delays, stalls, cut-offs or resets as
 * scripted. Routes and log share one mutex, each route has another for its replies, and a third
 * with a condition variable lets waiting replies end when the service stops. Server threads use
 * the State by raw pointer, so the destructor joins them before it is freed.
 */
#include "testing/fake_service.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>
#include <thread>

#include "testing/temp_dir.h"
#include "testing/test_certificates.h"

namespace velmar {

namespace {

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes "a%20b+c" to "a b c". A percent sign without two hex digits after it stays as it is, so
// "100%" and "%zz" come out unchanged.
std::string form_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
               hex_digit(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits before it decodes, so an encoded %26 or %3D stays inside its value. Order and duplicates
// are kept and empty items skipped: "a=1&&b" gives (a, 1) and (b, empty).
std::vector<std::pair<std::string, std::string>> parse_pairs(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    std::string_view item = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (item.empty()) continue;
    const std::size_t eq = item.find('=');
    pairs.emplace_back(form_decode(item.substr(0, eq)),
                       eq == std::string_view::npos ? "" : form_decode(item.substr(eq + 1)));
  }
  return pairs;
}

/// The accepted socket of the connection between these two loopback ports.
int find_connection_socket(int local_port, int remote_port) {
  // The handler is given only the connection's ports, not its descriptor, so the descriptor
  // numbers are searched; one of 4096 or above is not found.
  for (int fd = 0; fd < 4096; ++fd) {
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t local_size = sizeof local;
    socklen_t peer_size = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0) continue;
    // A client in the same process holds the other end, with the two ports swapped, and is passed
    // over here.
    if (local.sin_family != AF_INET || ntohs(local.sin_port) != local_port) continue;
    // The listening socket has the same local port but no peer, so it drops out here.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) continue;
    if (ntohs(peer.sin_port) == remote_port) return fd;
  }
  return -1;
}

/// Ends the connection with a TCP reset: linger 0, then the descriptor is swapped for
/// /dev/null, which closes the socket; the server's own later writes and close then
/// go to /dev/null harmlessly.
void reset_connection(int fd) {
  linger option{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
  // Swapping with dup2 keeps the descriptor number taken. Without that, a number freed here could
  // be given to another file and then be closed by the server. If /dev/null cannot be opened, the
  // connection is shut down in the ordinary way.
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) {
    ::shutdown(fd, SHUT_RDWR);
    return;
  }
  ::dup2(null_fd, fd);
  ::close(null_fd);
}

}  // namespace

// ---- replies ----

FakeReply FakeReply::json(const Json& value, int status) {
  FakeReply reply;
  reply.status = status;
  reply.body = value.dump();
  reply.content_type = "application/json";
  return reply;
}

FakeReply FakeReply::text(std::string body, int status, std::string content_type) {
  FakeReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.content_type = std::move(content_type);
  return reply;
}

FakeReply FakeReply::bytes(std::string body, std::string content_type, int status) {
  return text(std::move(body), status, std::move(content_type));
}

FakeReply FakeReply::redirect(std::string location, int status) {
  FakeReply reply;
  reply.status = status;
  reply.headers.emplace_back("Location", std::move(location));
  reply.content_type = "text/plain";
  return reply;
}

FakeReply FakeReply::connection_reset() {
  FakeReply reply;
  reply.reset = true;
  return reply;
}

// ---- recorded requests ----

std::string FakeRequest::header(std::string_view name) const {
  // The first match wins. An absent header and an empty one both give ""; has_header() tells them
  // apart.
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return "";
}

bool FakeRequest::has_header(std::string_view name) const {
  for (const auto& header : headers) {
    if (iequals(header.first, name)) return true;
  }
  return false;
}

std::string FakeRequest::query_value(std::string_view name) const {
  for (const auto& [key, value] : query) {
    if (key == name) return value;
  }
  return "";
}

// Throws when the body is no JSON; inside a route handler that becomes a 500 reply in serve(). A
// multipart request has its content in `parts` and an empty body.
Json FakeRequest::json() const { return Json::parse(body); }

std::vector<std::pair<std::string, std::string>> FakeRequest::form() const {
  return parse_pairs(body);
}

// The pointer refers into `parts` and is valid only while this request lives unchanged.
const FakePart* FakeRequest::part(std::string_view name) const {
  for (const FakePart& item : parts) {
    if (item.name == name) return &item;
  }
  return nullptr;
}

std::vector<const FakePart*> FakeRequest::parts_named(std::string_view name) const {
  std::vector<const FakePart*> found;
  for (const FakePart& item : parts) {
    if (item.name == name) found.push_back(&item);
  }
  return found;
}

// ---- the service ----

namespace {

// One scripted endpoint. It answers either through `handler` or from `replies`; the handler goes
// first when set. A `pattern` likewise takes the place of `path` and `prefix`.
struct Route {
  std::string method;
  std::string path;
  bool prefix = false;
  std::optional<std::regex> pattern;
  std::mutex mutex;  // one request at a time per route
  std::deque<FakeReply> replies;
  FakeHandler handler;

  bool matches(const std::string& request_method, const std::string& request_path) const {
    if (!iequals(method, request_method)) return false;
    if (pattern) return std::regex_match(request_path, *pattern);
    if (prefix) return request_path.compare(0, path.size(), path) == 0;
    return request_path == path;
  }

  FakeReply next(const FakeRequest& request) {
    std::lock_guard lock(mutex);
    // Called under the route's mutex, so a handler never runs twice at once for one route, but a
    // slow one holds up that route's other requests.
    if (handler) return handler(request);
    if (replies.empty()) return FakeReply::json({{"error", "no reply scripted"}}, 500);
    FakeReply reply = replies.front();
    // The last reply stays: a script of A, B answers three requests with A, B, B.
    if (replies.size() > 1) replies.pop_front();
    return reply;
  }
};

}  // namespace

// Everything the server threads use. It lives on the heap behind a pointer, so its address stays
// fixed while handlers and content providers refer to it.
struct FakeService::State {
  bool tls = false;
  std::unique_ptr<TempDir> folder;
  std::filesystem::path ca_file;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;

  // Guards `routes` and `log`; it is not held while a handler runs, so a handler may add routes or
  // read the log.
  mutable std::mutex mutex;
  std::vector<std::shared_ptr<Route>> routes;
  std::vector<FakeRequest> log;

  std::mutex stop_mutex;
  std::condition_variable stop_changed;
  bool stopping = false;

  /// Waits `seconds`; false when the service stops meanwhile.
  bool sleep(double seconds) {
    // wait_for() returns the predicate's value: true once stopping, false after the full time,
    // hence the negation. A stop that came before the wait is seen at once.
    std::unique_lock lock(stop_mutex);
    return !stop_changed.wait_for(lock, std::chrono::duration<double>(seconds),
                                  [&] { return stopping; });
  }

  void add(std::shared_ptr<Route> route) {
    std::lock_guard lock(mutex);
    routes.push_back(std::move(route));
  }

  std::shared_ptr<Route> find(const std::string& method, const std::string& path) const {
    std::lock_guard lock(mutex);
    // Newest first, so a route added later replaces an earlier one that matches the same request.
    for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
      if ((*it)->matches(method, path)) return *it;
    }
    return nullptr;
  }

  void serve(const httplib::Request& req, httplib::Response& res,
             const httplib::ContentReader* reader) {
    FakeRequest request;
    request.method = req.method;
    request.path = req.path;
    // The raw target keeps the order and the duplicates of the query as sent; httplib's parameter
    // map serves only when the target is empty.
    const std::size_t question = req.target.find('?');
    if (question != std::string::npos) {
      request.query = parse_pairs(std::string_view(req.target).substr(question + 1));
    } else if (req.target.empty()) {
      for (const auto& [key, value] : req.params) request.query.emplace_back(key, value);
    }
    for (const auto& [key, value] : req.headers) {
      // httplib puts these four into the headers itself; they did not come over the wire.
      if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" ||
          key == "LOCAL_PORT")
        continue;
      request.headers.emplace_back(key, value);
    }
    if (reader != nullptr && req.is_multipart_form_data()) {
      (*reader)(
          [&](const httplib::MultipartFormData& part) {
            request.parts.push_back({part.name, part.filename, part.content_type, ""});
            return true;
          },
          [&](const char* data, std::size_t size) {
            if (!request.parts.empty()) request.parts.back().content.append(data, size);
            return true;
          });
    } else if (reader != nullptr) {
      (*reader)([&](const char* data, std::size_t size) {
        request.body.append(data, size);
        return true;
      });
    } else {
      request.body = req.body;
    }
    {
      // Logged before the reply is worked out, so a request shows up even while its reply is
      // delayed or when no route matches.
      std::lock_guard lock(mutex);
      log.push_back(request);
    }

    FakeReply reply;
    if (std::shared_ptr<Route> route = find(request.method, request.path)) {
      try {
        reply = route->next(request);
      } catch (const std::exception& error) {
        reply =
            FakeReply::json({{"error", std::string("fake handler failed: ") + error.what()}}, 500);
      }
    } else {
      reply = FakeReply::json(
          {{"error", "no fake route for " + request.method + " " + request.path}}, 404);
    }
    apply(reply, req, res);
  }

  void apply(const FakeReply& reply, const httplib::Request& req, httplib::Response& res) {
    // Runs first and without a lock of this service, so it may block for long without holding up
    // the route's other requests.
    if (reply.before) reply.before();
    if (reply.delay > 0 && !sleep(reply.delay)) return;
    if (reply.reset || reply.close) {
      const int fd = find_connection_socket(req.local_port, req.remote_port);
      if (fd >= 0) {
        if (reply.reset) {
          reset_connection(fd);
        } else {
          ::shutdown(fd, SHUT_RDWR);
        }
      }
      res.status = 500;
      return;
    }
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (reply.chunked) {
      // Copied because httplib calls the provider after this function has returned and `reply` is
      // gone.
      const std::string body = reply.body;
      const double stall = reply.stall;
      res.set_chunked_content_provider(
          reply.content_type, [this, body, stall](std::size_t offset, httplib::DataSink& sink) {
            // The status line and headers have gone out by now, so a stall looks like a server
            // that answers and then falls silent. Returning false breaks off the transfer.
            if (offset == 0 && stall > 0 && !sleep(stall)) return false;
            if (offset >= body.size()) {
              sink.done();
              return true;
            }
            // Sent in pieces of up to 64 KiB: 150000 bytes go as 65536, 65536 and 18928.
            // `truncate` has no effect on chunked replies.
            const std::size_t length = std::min<std::size_t>(64 * 1024, body.size() - offset);
            return sink.write(body.data() + offset, length);
          });
      return;
    }
    if (reply.stall <= 0 && !reply.truncate) {
      res.set_content(reply.body, reply.content_type);
      return;
    }
    const std::string body = reply.body;
    const double stall = reply.stall;
    const bool truncate = reply.truncate;
    // The full size is announced whatever happens next. With `truncate`, a body of 1000 bytes is
    // announced as 1000, 500 are written and the false return ends the transfer early.
    res.set_content_provider(body.size(), reply.content_type,
                             [this, body, stall, truncate](std::size_t offset, std::size_t length,
                                                           httplib::DataSink& sink) {
                               if (offset == 0 && stall > 0 && !sleep(stall)) return false;
                               if (truncate) {
                                 sink.write(body.data(), body.size() / 2);
                                 return false;
                               }
                               sink.write(body.data() + offset, length);
                               return true;
                             });
  }
};

namespace {

// The packaged server listens with a backlog of 5, so a burst of clients waits for SYN
// retransmissions. Find the listening socket by its port and listen again with a wider one.
void widen_listen_backlog(int port) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    // Skips the standard streams, and with them "." and "..", which atoi() turns into 0.
    if (fd <= 2) continue;
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) continue;
    if (addr.sin_family != AF_INET || ntohs(addr.sin_port) != port) continue;
    int listening = 0;
    socklen_t opt_len = sizeof listening;
    // Accepted connections share the local port, so only a socket that is listening qualifies. On
    // Linux, listen() on such a socket merely changes its backlog.
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &opt_len) == 0 && listening) {
      ::listen(fd, 256);
      break;
    }
  }
  closedir(dir);
}

}  // namespace

FakeService::FakeService(bool tls) : state_(std::make_unique<State>()) {
  // Process-wide: a write to a connection the client has already closed then gives an error
  // instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  State& state = *state_;
  state.tls = tls;
  if (tls) {
    state.folder = std::make_unique<TempDir>();
    const TestCertificates files = write_test_certificates(state.folder->path());
    state.ca_file = files.ca_cert;
    state.server = std::make_unique<httplib::SSLServer>(files.server_cert.string().c_str(),
                                                        files.server_key.string().c_str());
  } else {
    state.server = std::make_unique<httplib::Server>();
  }
  if (!state.server->is_valid()) throw std::runtime_error("fake service: server set-up failed");
  state.server->set_keep_alive_timeout(1);
  // Enough workers that concurrent clients are never queued behind a slow reply.
  state.server->new_task_queue = [] { return new httplib::ThreadPool(32); };
  State* self = state_.get();
  const auto plain = [self](const httplib::Request& req, httplib::Response& res) {
    self->serve(req, res, nullptr);
  };
  const auto with_body = [self](const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader) {
    self->serve(req, res, &reader);
  };
  // Routing is done in serve(), not by httplib. httplib passes HEAD to the Get handler as well,
  // and such a request matches only a route registered for HEAD.
  state.server->Get(".*", plain);
  state.server->Options(".*", plain);
  state.server->Post(".*", with_body);
  state.server->Put(".*", with_body);
  state.server->Patch(".*", with_body);
  state.server->Delete(".*", with_body);
  // Binding comes before the thread starts, so the port is known, and the socket is already
  // listening when its backlog is widened.
  state.port = state.server->bind_to_any_port("127.0.0.1");
  if (state.port <= 0) throw std::runtime_error("fake service: no free port");
  widen_listen_backlog(state.port);
  state.thread = std::thread([self] { self->server->listen_after_bind(); });
  // stop() only takes effect once the server runs, so the destructor must not come earlier.
  while (!state.server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Waiting replies are woken first: otherwise the join would last until their delays and stalls
// have run out. A `before` that blocks is not woken here; whoever set it has to let it go.
FakeService::~FakeService() {
  {
    std::lock_guard lock(state_->stop_mutex);
    state_->stopping = true;
  }
  state_->stop_changed.notify_all();
  state_->server->stop();
  if (state_->thread.joinable()) state_->thread.join();
}

namespace {

std::shared_ptr<Route> make_route(std::string method, std::string path, bool regex,
                                  std::vector<FakeReply> replies, FakeHandler handler) {
  auto route = std::make_shared<Route>();
  route->method = std::move(method);
  if (regex) {
    route->pattern = std::regex(path);
  } else if (!path.empty() && path.back() == '*') {
    path.pop_back();
    route->prefix = true;
  }
  route->path = std::move(path);
  route->replies.assign(replies.begin(), replies.end());
  route->handler = std::move(handler);
  return route;
}

}  // namespace

// An empty list gives a route that answers 500.
void FakeService::on(std::string method, std::string path, std::vector<FakeReply> replies) {
  state_->add(make_route(std::move(method), std::move(path), false, std::move(replies), nullptr));
}

// A single reply is also the last one, so it answers every request to the route.
void FakeService::on(std::string method, std::string path, FakeReply reply) {
  on(std::move(method), std::move(path), std::vector<FakeReply>{std::move(reply)});
}

void FakeService::on(std::string method, std::string path, FakeHandler handler) {
  state_->add(make_route(std::move(method), std::move(path), false, {}, std::move(handler)));
}

void FakeService::on_regex(std::string method, std::string pattern,
                           std::vector<FakeReply> replies) {
  state_->add(make_route(std::move(method), std::move(pattern), true, std::move(replies), nullptr));
}

void FakeService::on_regex(std::string method, std::string pattern, FakeReply reply) {
  on_regex(std::move(method), std::move(pattern), std::vector<FakeReply>{std::move(reply)});
}

void FakeService::on_regex(std::string method, std::string pattern, FakeHandler handler) {
  state_->add(make_route(std::move(method), std::move(pattern), true, {}, std::move(handler)));
}

int FakeService::port() const { return state_->port; }

bool FakeService::tls() const { return state_->tls; }

std::string FakeService::base_url() const {
  return std::string(state_->tls ? "https" : "http") +
         "://127.0.0.1:" + std::to_string(state_->port);
}

std::string FakeService::url(std::string_view path) const { return base_url() + std::string(path); }

// Empty unless the service was started with TLS.
std::filesystem::path FakeService::ca_file() const { return state_->ca_file; }

std::vector<FakeRequest> FakeService::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->log;
}

// The path is compared without its query, which is recorded separately.
std::vector<FakeRequest> FakeService::requests(std::string_view method,
                                               std::string_view path) const {
  std::lock_guard lock(state_->mutex);
  std::vector<FakeRequest> found;
  for (const FakeRequest& request : state_->log) {
    if (iequals(request.method, method) && request.path == path) found.push_back(request);
  }
  return found;
}

std::size_t FakeService::count(std::string_view method, std::string_view path) const {
  return requests(method, path).size();
}

// Forgets the log only; routes and the replies still queued in them stay.
void FakeService::clear_requests() {
  std::lock_guard lock(state_->mutex);
  state_->log.clear();
}

}  // namespace velmar
