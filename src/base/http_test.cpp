#include "base/http.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>

#include "base/clock.h"
#include "base/path_text.h"
#include "base/text.h"
#include "testing/fake_service.h"
#include "testing/loopback_listener.h"
#include "testing/temp_dir.h"
#include "testing/zip_builder.h"

namespace velmar {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

/// The transport error `call` throws (fails the test when it throws none).
template <typename Call>
HttpTransportError transport_error(Call call) {
  try {
    call();
  } catch (const HttpTransportError& error) {
    return error;
  }
  ADD_FAILURE() << "no transport error";
  return HttpTransportError(HttpFailure::other, "");
}

/// A loopback port with nothing listening on it.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

/// Sets (or removes) environment variables for one test and puts them back afterwards.
class EnvGuard {
 public:
  void set(const char* name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

/// Trusts `bundle` for the length of one test.
class CaBundleGuard {
 public:
  explicit CaBundleGuard(const std::filesystem::path& bundle) : saved_(ca_bundle()) {
    set_ca_bundle(bundle);
  }
  ~CaBundleGuard() { set_ca_bundle(saved_); }

 private:
  std::filesystem::path saved_;
};

TEST(HttpSession, GetSendsQueryAndHeadersAndReadsTheReply) {
  FakeService service;
  FakeReply reply = FakeReply::json({{"ok", true}});
  reply.headers.emplace_back("X-Trace", "abc");
  service.on("GET", "/v1/items", reply);

  const HttpResponse response = stable_session().send(HttpRequest{
      .url = service.url("/v1/items?fixed=1"),
      .query = {{"q", "红 色&x"}, {"n", "2"}},
      .headers = {{"Authorization", "Bearer k"}, {"Connection", "close"}},
  });

  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.reason, "OK");
  EXPECT_EQ(response.body, R"({"ok":true})");
  EXPECT_EQ(response.header("x-trace"), "abc");
  EXPECT_EQ(response.header("CONTENT-TYPE"), "application/json");
  EXPECT_EQ(response.url, service.url("/v1/items?fixed=1&q=%E7%BA%A2+%E8%89%B2%26x&n=2"));
  const auto requests = service.requests("GET", "/v1/items");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].query_value("fixed"), "1");
  EXPECT_EQ(requests[0].query_value("q"), "红 色&x");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer k");
  EXPECT_EQ(requests[0].header("Connection"), "close");
  EXPECT_EQ(requests[0].header("User-Agent"), "VelmarAI");
  EXPECT_FALSE(requests[0].has_header("Expect"));
}

TEST(HttpSession, PostBodiesArriveAsSent) {
  FakeService service;
  service.on("POST", "/in", FakeReply::json({{"ok", true}}));
  TempDir dir;
  const auto image_path = dir.write("ref.png", std::string("\x89PNG\0\x01", 6));
  const HttpSession session = stable_session();

  session.send({.method = "POST",
                .url = service.url("/in"),
                .body = HttpBody::json({{"prompt", "猫"}, {"n", 1}})});
  session.send({.method = "POST",
                .url = service.url("/in"),
                .body = HttpBody::form({{"model", "m 1"}, {"size", "1024x1024"}})});
  session.send(
      {.method = "POST",
       .url = service.url("/in"),
       .body = HttpBody::multipart({{"prompt", "猫"}, {"n", "1"}}, {{.field = "image[]",
                                                                     .file_name = "a.jpg",
                                                                     .content_type = "image/jpeg",
                                                                     .data = "JPEGDATA"},
                                                                    {.field = "image[]",
                                                                     .file_name = "b.png",
                                                                     .content_type = "image/png",
                                                                     .path = image_path}})});
  session.send({.method = "PUT",
                .url = service.url("/in"),
                .body = HttpBody::raw("raw\0bytes", "application/octet-stream")});
  session.send({.method = "POST", .url = service.url("/in")});

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].body, R"({"prompt":"猫","n":1})");

  EXPECT_EQ(requests[1].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[1].body, "model=m+1&size=1024x1024");

  EXPECT_THAT(requests[2].header("Content-Type"), StartsWith("multipart/form-data; boundary="));
  ASSERT_EQ(requests[2].parts.size(), 4u);
  EXPECT_EQ(requests[2].parts[0].name, "prompt");
  EXPECT_EQ(requests[2].parts[0].content, "猫");
  EXPECT_EQ(requests[2].parts[0].filename, "");
  const auto images = requests[2].parts_named("image[]");
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0]->filename, "a.jpg");
  EXPECT_EQ(images[0]->content_type, "image/jpeg");
  EXPECT_EQ(images[0]->content, "JPEGDATA");
  EXPECT_EQ(images[1]->filename, "b.png");
  EXPECT_EQ(images[1]->content_type, "image/png");
  EXPECT_EQ(images[1]->content, std::string("\x89PNG\0\x01", 6));

  EXPECT_EQ(requests[3].method, "PUT");
  EXPECT_EQ(requests[3].header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(requests[3].body, "raw");  // the literal stops at its NUL

  EXPECT_EQ(requests[4].header("Content-Length"), "0");
  EXPECT_FALSE(requests[4].has_header("Content-Type"));
}

TEST(HttpSession, MissingUploadFileIsAnErrorBeforeSending) {
  FakeService service;
  EXPECT_THROW(stable_session().send({.method = "POST",
                                      .url = service.url("/in"),
                                      .body = HttpBody::multipart(
                                          {}, {{.field = "f", .path = "/nonexistent/x.png"}})}),
               Error);
  EXPECT_TRUE(service.requests().empty());
}

TEST(HttpSession, ErrorStatusesAreReturnedNotThrown) {
  FakeService service;
  service.on("GET", "/missing", FakeReply::json({{"detail", "nope"}}, 404));
  service.on("POST", "/broken", FakeReply::text("<html>bad gateway</html>", 500, "text/html"));
  const HttpSession session = stable_session();

  const HttpResponse missing = session.send({.url = service.url("/missing?key=SECRET")});
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, R"({"detail":"nope"})");
  const HttpResponse broken = session.send(
      {.method = "POST", .url = service.url("/broken"), .body = HttpBody::json({{"a", 1}})});
  EXPECT_EQ(broken.status, 500);
  EXPECT_EQ(broken.reason, "Internal Server Error");
  EXPECT_EQ(broken.body, "<html>bad gateway</html>");
  EXPECT_EQ(broken.header("content-type"), "text/html");

  try {
    raise_for_status(missing);
    ADD_FAILURE() << "no status error";
  } catch (const HttpStatusError& error) {
    EXPECT_EQ(error.status(), 404);
    EXPECT_EQ(std::string(error.what()),
              "HTTP 404 Client Error: Not Found for url: " + service.url("/missing"));
  }
  // A reply without a reason phrase (as over HTTP/2) still names its status.
  try {
    raise_for_status(HttpResponse{.status = 401, .url = service.url("/auth?key=SECRET")});
    ADD_FAILURE() << "no status error";
  } catch (const HttpStatusError& error) {
    EXPECT_EQ(std::string(error.what()),
              "HTTP 401 Client Error:  for url: " + service.url("/auth"));
  }
  EXPECT_THROW(raise_for_status(broken), HttpStatusError);
  EXPECT_NO_THROW(raise_for_status(HttpResponse{.status = 302}));
}

TEST(HttpSession, AStatusErrorQuotesAReasonPhraseOfInvalidBytesAsValidText) {
  // A server that answers one request with a reason phrase of bytes that are no UTF-8.
  const LoopbackListener listener = listen_on_loopback(1);
  std::thread server([fd = listener.fd] {
    const int client = ::accept(fd, nullptr, nullptr);
    if (client < 0) return;
    std::string head;
    char buffer[512];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = ::read(client, buffer, sizeof buffer);
      if (got <= 0) break;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string reply =
        "HTTP/1.1 403 Verboten \xff\xfe\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)!::write(client, reply.data(), reply.size());
    ::close(client);
  });
  const HttpResponse response = stable_session().send(
      {.url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/a"});
  server.join();
  ::close(listener.fd);
  ASSERT_EQ(response.status, 403);
  try {
    raise_for_status(response);
    ADD_FAILURE() << "no status error";
  } catch (const HttpStatusError& error) {
    const std::string message = error.what();
    EXPECT_TRUE(is_valid_utf8(message)) << message;
    EXPECT_THAT(message, HasSubstr("Verboten \uFFFD\uFFFD for url: "));
    EXPECT_NO_THROW((void)Json({{"error", message}}).dump());
  }
}

TEST(HttpSession, StatusesFromSixHundredOnAreFailures) {
  FakeService service;
  for (int status : {399, 600, 999}) {
    service.on("GET", "/s" + std::to_string(status), FakeReply::text("odd", status));
  }
  const HttpResponse below = stable_session().send({.url = service.url("/s399")});
  EXPECT_EQ(below.status, 399);
  EXPECT_NO_THROW(raise_for_status(below));
  for (int status : {600, 999}) {
    const HttpResponse response =
        stable_session().send({.url = service.url("/s" + std::to_string(status) + "?key=SECRET")});
    ASSERT_EQ(response.status, status) << "the reply reaches the caller as sent";
    try {
      raise_for_status(response);
      ADD_FAILURE() << status << " passed as a success";
    } catch (const HttpStatusError& error) {
      EXPECT_EQ(error.status(), status);
      EXPECT_THAT(error.what(), StartsWith("HTTP " + std::to_string(status) + " Server Error: "));
      EXPECT_THAT(error.what(),
                  HasSubstr("for url: " + service.url("/s" + std::to_string(status))));
      EXPECT_THAT(error.what(), ::testing::Not(HasSubstr("SECRET")));
    }
  }
}

struct TransportCase {
  const char* name;
  FakeReply reply;
  HttpFailure failure;
  const char* prefix;
  const char* marker;  // lower case, as failure classification looks for it
  /// The body bytes of the reply whose head had arrived; null when no head arrived.
  const char* partial_body;
};

void PrintTo(const TransportCase& c, std::ostream* out) { *out << c.name; }

class TransportFailure : public ::testing::TestWithParam<TransportCase> {};

TEST_P(TransportFailure, IsClassifiedWithItsMarker) {
  const TransportCase& c = GetParam();
  FakeService service;
  service.on("GET", "/x", c.reply);
  const HttpTransportError error = transport_error([&] {
    stable_session().send({.url = service.url("/x?key=SECRET"),
                           .headers = {{"Authorization", "Bearer SECRET"}},
                           .connect_timeout = 2,
                           .read_timeout = 0.3});
  });
  EXPECT_EQ(error.failure(), c.failure) << error.what();
  EXPECT_THAT(error.what(), StartsWith(c.prefix));
  EXPECT_THAT(lower(error.what()), HasSubstr(c.marker));
  EXPECT_THAT(error.what(), ::testing::Not(HasSubstr("SECRET")));
  if (c.partial_body == nullptr) {
    EXPECT_EQ(error.partial_reply(), nullptr);
  } else {
    ASSERT_NE(error.partial_reply(), nullptr);
    EXPECT_EQ(error.partial_reply()->status, 200);
    EXPECT_EQ(error.partial_reply()->header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(error.partial_reply()->body, c.partial_body);
    EXPECT_EQ(error.partial_reply()->url, service.url("/x?key=SECRET"));
  }
}

FakeReply stalled() {
  FakeReply reply = FakeReply::text("late body");
  reply.stall = 1;
  return reply;
}
FakeReply delayed() {
  FakeReply reply = FakeReply::text("late");
  reply.delay = 1;
  return reply;
}
FakeReply closed() {
  FakeReply reply;
  reply.close = true;
  return reply;
}
FakeReply truncated() {
  FakeReply reply = FakeReply::text("0123456789");
  reply.truncate = true;
  return reply;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TransportFailure,
    ::testing::Values(TransportCase{"stall_after_headers", stalled(), HttpFailure::read_timeout,
                                    "ReadTimeout: ", "read timed out", ""},
                      TransportCase{"no_reply_in_time", delayed(), HttpFailure::read_timeout,
                                    "ReadTimeout: ", "timeout", nullptr},
                      TransportCase{"reset", FakeReply::connection_reset(),
                                    HttpFailure::connection_reset,
                                    "ConnectionResetError: [Errno 104] Connection reset by peer",
                                    "connection reset by peer", nullptr},
                      TransportCase{"closed_without_reply", closed(),
                                    HttpFailure::connection_aborted,
                                    "ConnectionError: ", "remote disconnected", nullptr},
                      TransportCase{"body_cut_short", truncated(), HttpFailure::connection_broken,
                                    "ChunkedEncodingError: ", "connection broken", "01234"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpSession, RefusedConnectionIsAConnectionError) {
  const HttpTransportError error = transport_error([&] {
    stable_session().send(
        {.url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/x", .connect_timeout = 2});
  });
  EXPECT_EQ(error.failure(), HttpFailure::connection_failed);
  EXPECT_THAT(error.what(), StartsWith("ConnectionError: "));
  EXPECT_THAT(error.what(), HasSubstr("Connection refused"));
}

TEST(HttpSession, ConnectTimeoutWhenTheListenQueueIsFull) {
  // A listener that never accepts and whose queue is full drops further connection attempts.
  const LoopbackListener listener = listen_on_loopback(0);
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&listener.address), sizeof listener.address);
    fillers.push_back(fd);
  }

  const HttpTransportError error = transport_error([&] {
    stable_session().send(
        {.url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/x",
         .connect_timeout = 0.3,
         .read_timeout = 5});
  });
  EXPECT_EQ(error.failure(), HttpFailure::connect_timeout) << error.what();
  EXPECT_THAT(error.what(), StartsWith("ConnectTimeout: "));
  EXPECT_THAT(error.what(), HasSubstr("(connect timeout=0.3)"));
  for (int fd : fillers) ::close(fd);
  ::close(listener.fd);
}

TEST(HttpSession, StopEventAbortsATransfer) {
  FakeService service;
  FakeReply slow = FakeReply::text("x");
  slow.stall = 5;
  service.on("GET", "/slow", slow);
  StopEvent stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.set();
  });
  const HttpTransportError error = transport_error([&] {
    stable_session().send({.url = service.url("/slow"), .read_timeout = 30, .stop = &stop});
  });
  stopper.join();
  EXPECT_EQ(error.failure(), HttpFailure::stopped);
  EXPECT_THAT(error.what(), StartsWith("RequestStopped: "));
}

TEST(HttpSession, RedirectKeepsAuthorizationOnlyOnTheSameOrigin) {
  FakeService first;
  FakeService other;
  first.on("GET", "/same", FakeReply::redirect("/final", 302));
  first.on("GET", "/final", FakeReply::text("same host"));
  first.on("GET", "/away", FakeReply::redirect(other.url("/landing"), 301));
  other.on("GET", "/landing", FakeReply::redirect(first.url("/final"), 302));
  const HttpSession session = stable_session();
  const HttpHeaders headers = {
      {"Authorization", "Bearer K"}, {"x-goog-api-key", "G"}, {"X-Plain", "p"}};

  const HttpResponse same = session.send({.url = first.url("/same"), .headers = headers});
  EXPECT_EQ(same.body, "same host");
  EXPECT_EQ(same.url, first.url("/final"));
  ASSERT_EQ(first.count("GET", "/final"), 1u);
  EXPECT_EQ(first.requests("GET", "/final")[0].header("Authorization"), "Bearer K");

  first.clear_requests();
  const HttpResponse away = session.send(
      {.url = first.url("/away"), .headers = headers, .sensitive_headers = {"X-Goog-Api-Key"}});
  EXPECT_EQ(away.status, 200);
  const FakeRequest landing = other.requests("GET", "/landing").at(0);
  EXPECT_FALSE(landing.has_header("Authorization"));
  EXPECT_FALSE(landing.has_header("x-goog-api-key"));
  EXPECT_EQ(landing.header("X-Plain"), "p");
  // Once dropped, the key does not come back when the chain returns to the first host.
  EXPECT_FALSE(first.requests("GET", "/final").at(0).has_header("Authorization"));
}

TEST(HttpSession, RedirectMethodRules) {
  FakeService service;
  service.on("POST", "/see-other", FakeReply::redirect("/target", 303));
  service.on("POST", "/found", FakeReply::redirect("/target", 302));
  service.on("POST", "/temporary", FakeReply::redirect("/target", 307));
  service.on("GET", "/target", FakeReply::text("got"));
  service.on("POST", "/target", FakeReply::text("posted"));
  service.on("GET", "/loop", FakeReply::redirect("/loop", 302));
  const HttpSession session = stable_session();
  const auto post = [&](const char* path) {
    return session.send(
        {.method = "POST", .url = service.url(path), .body = HttpBody::json({{"a", 1}})});
  };

  EXPECT_EQ(post("/see-other").body, "got");
  EXPECT_EQ(post("/found").body, "got");
  EXPECT_EQ(post("/temporary").body, "posted");
  EXPECT_EQ(service.requests("POST", "/target").at(0).body, R"({"a":1})");
  EXPECT_FALSE(service.requests("GET", "/target").at(0).has_header("Content-Type"));

  EXPECT_EQ(session.send({.url = service.url("/loop"), .max_redirects = 0}).status, 302);
  const HttpTransportError error =
      transport_error([&] { session.send({.url = service.url("/loop")}); });
  EXPECT_EQ(error.failure(), HttpFailure::too_many_redirects);
  EXPECT_EQ(service.count("GET", "/loop"), 1u + 11u);
}

TEST(HttpSession, TlsVerifiesAgainstTheChosenBundle) {
  FakeService secure(true);
  secure.on("GET", "/hello", FakeReply::text("secret hello"));

  {
    const HttpTransportError error =
        transport_error([&] { stable_session().send({.url = secure.url("/hello")}); });
    EXPECT_EQ(error.failure(), HttpFailure::ssl) << error.what();
    EXPECT_THAT(error.what(), StartsWith("SSLError: "));
  }
  CaBundleGuard trust(secure.ca_file());
  EXPECT_EQ(stable_session().send({.url = secure.url("/hello")}).body, "secret hello");
  const std::string localhost = "https://localhost:" + std::to_string(secure.port()) + "/hello";
  EXPECT_EQ(system_session().send({.url = localhost}).body, "secret hello");

  secure.on("GET", "/reset", FakeReply::connection_reset());
  const HttpTransportError reset =
      transport_error([&] { stable_session().send({.url = secure.url("/reset")}); });
  EXPECT_EQ(reset.failure(), HttpFailure::connection_reset) << reset.what();
}

TEST(HttpSession, HttpsToHttpRedirectDropsAuthorization) {
  FakeService secure(true);
  FakeService plain;
  secure.on("GET", "/start", FakeReply::redirect(plain.url("/end"), 302));
  plain.on("GET", "/end", FakeReply::text("end"));
  CaBundleGuard trust(secure.ca_file());

  EXPECT_EQ(stable_session()
                .send({.url = secure.url("/start"), .headers = {{"Authorization", "Bearer K"}}})
                .body,
            "end");
  EXPECT_EQ(secure.requests("GET", "/start").at(0).header("Authorization"), "Bearer K");
  EXPECT_FALSE(plain.requests("GET", "/end").at(0).has_header("Authorization"));
}

TEST(HttpSession, SecureHopsRefuseARedirectInClearBeforeItConnects) {
  FakeService service;
  service.on("GET", "/end", FakeReply::text("end"));
  const std::string port = std::to_string(service.port());
  struct Case {
    const char* name;
    std::string location;
    std::string refused;  // the refused address, "" when the redirect is followed
  };
  const Case cases[] = {
      {"test network in clear", "http://192.0.2.1/steal", "http://192.0.2.1:80/steal"},
      {"user part and query stay out of the texts", "http://u:SECRET@192.0.2.1:8080/s?key=SECRET",
       "http://192.0.2.1:8080/s"},
      {"IPv6 documentation address", "http://[2001:db8::1]/x", "http://[2001:db8::1]:80/x"},
      {"a name that only starts like loopback", "http://127.0.0.1.example/x",
       "http://127.0.0.1.example:80/x"},
      {"loopback by address", "http://127.0.0.1:" + port + "/end", ""},
      {"loopback by name", "http://localhost:" + port + "/end", ""},
  };
  for (const Case& c : cases) {
    service.on("GET", "/start", FakeReply::redirect(c.location, 302));
    // A connection attempt to the test network would end in a connect time-out or an
    // unreachable network, never in the refusal.
    const HttpRequest request{
        .url = service.url("/start"), .connect_timeout = 20, .hops = HopRule::secure};
    if (c.refused.empty()) {
      EXPECT_EQ(stable_session().send(request).body, "end") << c.name;
      continue;
    }
    const HttpTransportError error = transport_error([&] { stable_session().send(request); });
    EXPECT_EQ(error.failure(), HttpFailure::insecure_hop) << c.name << ": " << error.what();
    EXPECT_EQ(error.address(), c.refused) << c.name;
    EXPECT_THAT(error.what(),
                StartsWith("InsecureAddress: refused to follow the redirect to " + c.refused))
        << c.name;
    EXPECT_THAT(error.what(), ::testing::Not(HasSubstr("SECRET"))) << c.name;
  }

  // The first hop goes by the same rule.
  const HttpTransportError first = transport_error([&] {
    stable_session().send(
        {.url = "http://192.0.2.1/x", .connect_timeout = 20, .hops = HopRule::secure});
  });
  EXPECT_EQ(first.failure(), HttpFailure::insecure_hop) << first.what();
  EXPECT_THAT(first.what(),
              StartsWith("InsecureAddress: refused to send to http://192.0.2.1:80/x"));
}

TEST(HttpSession, SecureHopsFollowHttpsAndRefuseTheStepDownToClear) {
  FakeService secure(true);
  secure.on("GET", "/start", FakeReply::redirect("/next", 302));
  secure.on("GET", "/next", FakeReply::redirect("http://192.0.2.1/keys", 302));
  CaBundleGuard trust(secure.ca_file());
  const HttpTransportError error = transport_error([&] {
    stable_session().send(
        {.url = secure.url("/start"), .connect_timeout = 20, .hops = HopRule::secure});
  });
  EXPECT_EQ(error.failure(), HttpFailure::insecure_hop) << error.what();
  EXPECT_EQ(error.address(), "http://192.0.2.1:80/keys");
  EXPECT_EQ(secure.count("GET", "/next"), 1u) << "the https hop was followed";
}

TEST(HttpSession, AKeyInTheBodyFollowsNoRedirectToAnotherOrigin) {
  FakeService service;
  FakeService elsewhere;  // records whatever reaches it
  elsewhere.on("POST", "/steal", FakeReply::text("stolen"));
  elsewhere.on("GET", "/steal", FakeReply::text("stolen"));
  service.on("POST", "/target", FakeReply::text("posted"));
  struct Case {
    const char* name;
    int status;
    std::string location;
    bool followed;
  };
  const Case cases[] = {
      {"307 elsewhere", 307, elsewhere.url("/steal"), false},
      {"308 elsewhere", 308, elsewhere.url("/steal"), false},
      {"302 elsewhere", 302, elsewhere.url("/steal"), false},
      {"303 elsewhere", 303, elsewhere.url("/steal"), false},
      {"307 to localhost, another host name", 307,
       "http://localhost:" + std::to_string(service.port()) + "/target", false},
      {"307 on the same origin", 307, "/target", true},
      {"308 on the same origin", 308, service.url("/target"), true},
  };
  for (const Case& c : cases) {
    service.clear_requests();
    service.on("POST", "/upload", FakeReply::redirect(c.location, c.status));
    const HttpRequest request{.method = "POST",
                              .url = service.url("/upload"),
                              .body = HttpBody::form({{"key", "SECRET-KEY"}}),
                              .hops = HopRule::same_origin};
    if (c.followed) {
      EXPECT_EQ(stable_session().send(request).body, "posted") << c.name;
      EXPECT_EQ(service.requests("POST", "/target").at(0).body, "key=SECRET-KEY") << c.name;
      continue;
    }
    const HttpTransportError error = transport_error([&] { stable_session().send(request); });
    EXPECT_EQ(error.failure(), HttpFailure::insecure_hop) << c.name << ": " << error.what();
    EXPECT_THAT(error.what(), StartsWith("InsecureAddress: refused to follow the redirect to "))
        << c.name;
    EXPECT_THAT(error.what(), ::testing::Not(HasSubstr("SECRET"))) << c.name;
    EXPECT_EQ(service.count("POST", "/target"), 0u) << c.name;
  }
  EXPECT_TRUE(elsewhere.requests().empty()) << "a byte reached the other origin";
  EXPECT_EQ(transport_error([&] {
              stable_session().send({.method = "POST",
                                     .url = "http://192.0.2.1/upload",
                                     .body = HttpBody::form({{"key", "K"}}),
                                     .connect_timeout = 20,
                                     .hops = HopRule::same_origin});
            }).failure(),
            HttpFailure::insecure_hop)
      << "the first hop goes over https or to this machine only";
}

TEST(HttpSession, ABodyBeyondItsCapFailsWithoutThePieceThatPassesIt) {
  FakeService service;
  const std::string body(100000, 'b');
  service.on("GET", "/fixed", FakeReply::text(body));
  FakeReply chunked = FakeReply::text(body);
  chunked.chunked = true;
  service.on("GET", "/chunked", chunked);
  for (const char* path : {"/fixed", "/chunked"}) {
    EXPECT_EQ(stable_session().send({.url = service.url(path), .max_body_bytes = 100000}).body,
              body)
        << path << ": exactly the cap";
    const HttpTransportError error = transport_error(
        [&] { stable_session().send({.url = service.url(path), .max_body_bytes = 99999}); });
    EXPECT_EQ(error.failure(), HttpFailure::too_large) << path << ": " << error.what();
    EXPECT_THAT(error.what(), StartsWith("BodyTooLarge: the reply from 127.0.0.1:"));

    std::size_t streamed = 0;
    const HttpStreamSink sink{
        .on_chunk = [&](std::string_view piece) { streamed += piece.size(); }};
    EXPECT_EQ(transport_error([&] {
                stable_session().stream({.url = service.url(path), .max_body_bytes = 70000}, sink);
              }).failure(),
              HttpFailure::too_large)
        << path;
    EXPECT_LE(streamed, 70000u) << path;
  }
}

TEST(HttpSession, AnOwnAcceptEncodingKeepsTheBodyAsSent) {
  FakeService service;
  const std::string plain(200000, 'z');
  const std::string packed = gzip_of(plain);
  FakeReply reply = FakeReply::bytes(packed, "application/octet-stream");
  reply.headers.emplace_back("Content-Encoding", "gzip");
  service.on("GET", "/packed", reply);

  const HttpResponse decoded = stable_session().send({.url = service.url("/packed")});
  EXPECT_EQ(decoded.body, plain);
  const HttpResponse raw = stable_session().send(
      {.url = service.url("/packed"), .headers = {{"Accept-Encoding", "identity"}}});
  EXPECT_EQ(raw.body, packed);
  EXPECT_EQ(service.requests("GET", "/packed").at(1).header("Accept-Encoding"), "identity");
  // The cap counts the bytes as delivered: inflated ones for a decoded reply.
  EXPECT_EQ(transport_error([&] {
              stable_session().send({.url = service.url("/packed"), .max_body_bytes = 100000});
            }).failure(),
            HttpFailure::too_large);
}

TEST(HttpHelpers, LoopbackHosts) {
  struct Case {
    const char* host;
    bool loopback;
  };
  const Case cases[] = {
      {"localhost", true},
      {"LocalHost", true},
      {"127.0.0.1", true},
      {"127.254.3.9", true},
      {"[::1]", true},
      {"::1", true},
      {"[0:0::1]", true},
      {"127.1", false},
      {"128.0.0.1", false},
      {"0.0.0.0", false},
      {"localhost.example", false},
      {"[::2]", false},
      {"[::ffff:127.0.0.1]", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_loopback_url_host(c.host), c.loopback) << c.host;
}

TEST(HttpSession, OnlyTheSystemSessionUsesEnvironmentProxies) {
  FakeService service;
  service.on("GET", "/direct", FakeReply::text("direct"));
  const std::string bogus = "http://user:pw@127.0.0.1:" + std::to_string(closed_port());
  EnvGuard env;
  for (const char* name :
       {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY", "HTTPS_PROXY", "HTTP_PROXY"}) {
    env.set(name, nullptr);
  }
  env.set("http_proxy", bogus.c_str());
  env.set("https_proxy", bogus.c_str());

  EXPECT_EQ(stable_session().send({.url = service.url("/direct")}).body, "direct");
  const HttpTransportError error = transport_error(
      [&] { system_session().send({.url = service.url("/direct"), .connect_timeout = 2}); });
  EXPECT_EQ(error.failure(), HttpFailure::proxy) << error.what();
  EXPECT_THAT(error.what(), StartsWith("ProxyError: "));
  EXPECT_THAT(error.what(), ::testing::Not(HasSubstr("pw")));

  env.set("no_proxy", "example.com, 127.0.0.1");
  EXPECT_EQ(system_session().send({.url = service.url("/direct")}).body, "direct");
  EXPECT_EQ(service.count("GET", "/direct"), 2u);

  // A working proxy receives the request in absolute form.
  FakeService proxy;
  proxy.on("GET", "http://*", FakeReply::text("via proxy"));
  env.set("no_proxy", nullptr);
  env.set("http_proxy", proxy.base_url().c_str());
  EXPECT_EQ(system_session().send({.url = service.url("/direct")}).body, "via proxy");
  EXPECT_EQ(proxy.requests().at(0).path, service.url("/direct"));
  EXPECT_EQ(service.count("GET", "/direct"), 2u);
}

TEST(HttpSession, StreamDeliversFixedSizePiecesOfTheFinalReply) {
  FakeService service;
  std::string payload(10 * 1024 + 5, 'v');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>('a' + i % 26);
  service.on("GET", "/start", FakeReply::redirect("/file", 302));
  service.on("GET", "/file", FakeReply::bytes(payload, "video/mp4"));
  service.on("GET", "/json", FakeReply::json({{"url", "x"}}));

  std::vector<std::size_t> sizes;
  std::string received;
  int heads = 0;
  const HttpResponse response = stable_session().stream(
      {.url = service.url("/start")}, HttpStreamSink{.on_head =
                                                         [&](const HttpResponse& head) {
                                                           ++heads;
                                                           EXPECT_EQ(head.status, 200);
                                                           EXPECT_EQ(head.header("Content-Type"),
                                                                     "video/mp4");
                                                           return true;
                                                         },
                                                     .on_chunk =
                                                         [&](std::string_view piece) {
                                                           sizes.push_back(piece.size());
                                                           received += piece;
                                                         },
                                                     .chunk_size = 4096});
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(received, payload);
  EXPECT_EQ(sizes, (std::vector<std::size_t>{4096, 4096, 2053}));
  EXPECT_TRUE(response.body.empty());
  EXPECT_EQ(response.url, service.url("/file"));

  const HttpResponse json = stable_session().stream(
      {.url = service.url("/json")},
      HttpStreamSink{.on_head = [](const HttpResponse&) { return false; },
                     .on_chunk = [](std::string_view) { ADD_FAILURE() << "streamed"; }});
  EXPECT_EQ(json.body, R"({"url":"x"})");

  struct DiskFull {};
  EXPECT_THROW(stable_session().stream(
                   {.url = service.url("/file")},
                   HttpStreamSink{.on_chunk = [](std::string_view) { throw DiskFull{}; }}),
               DiskFull);
}

TEST(HttpSession, SessionsServeManyThreadsAtOnce) {
  FakeService service;
  FakeReply slow = FakeReply::text("ok");
  slow.delay = 0.05;
  service.on("GET", "/p*", slow);
  const HttpSession session = stable_session();
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      if (session.send({.url = service.url("/p" + std::to_string(i))}).body == "ok") ++ok;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(ok.load(), 8);
  EXPECT_EQ(service.requests().size(), 8u);
}

TEST(HttpHelpers, HeadersAndUrls) {
  HttpHeaders headers = {{"Content-Type", "a"}, {"X-One", "1"}};
  set_header(headers, "content-type", "b");
  EXPECT_EQ(header_value(headers, "CONTENT-TYPE"), "b");
  EXPECT_EQ(headers.size(), 2u);
  remove_header(headers, "x-one");
  EXPECT_FALSE(has_header(headers, "X-One"));
  EXPECT_EQ(form_urlencode({{"a b", "x/y~z"}, {"k", ""}}), "a+b=x%2Fy~z&k=");
  EXPECT_EQ(url_without_query("https://h/p?key=s#f"), "https://h/p");
  EXPECT_EQ(HttpBody::json({{"t", "图"}}).data, "{\"t\":\"图\"}");
  // Outside bytes are sent as they are shown: a bad byte and a file name's byte escape.
  const std::string escaped = text_from_bytes("\xB1\xAD.png");
  EXPECT_EQ(HttpBody::json({{"t", "\xff"}, {escaped, Json::array({escaped})}}).data,
            "{\"t\":\"\uFFFD\",\"\uFFFD\uFFFD.png\":[\"\uFFFD\uFFFD.png\"]}");
}

TEST(HttpSession, InvalidUrlsAreRejected) {
  for (const char* url : {"not a url", "ftp://127.0.0.1/x", "file:///etc/passwd"}) {
    const HttpTransportError error = transport_error([&] { stable_session().send({.url = url}); });
    EXPECT_EQ(error.failure(), HttpFailure::invalid_url) << url << ": " << error.what();
  }
}

TEST(HttpHelpers, PathSegmentsArePercentEncodedOneByOne) {
  EXPECT_EQ(encode_path_segment("task_12"), "task_12");
  EXPECT_EQ(encode_path_segment("a.b-c~d"), "a.b-c~d");
  EXPECT_EQ(encode_path_segment("a b/c?d#e"), "a%20b%2Fc%3Fd%23e");
  EXPECT_EQ(encode_path_segment(".."), "%2E%2E");
  EXPECT_EQ(encode_path_segment("任务"), "%E4%BB%BB%E5%8A%A1");
}

}  // namespace
}  // namespace velmar
