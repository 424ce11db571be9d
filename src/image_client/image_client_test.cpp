/*
 * Drives the image client against fake services on loopback and checks both what the caller gets
 * back and what went over the wire. A typical test sets up replies, builds a client from settings
 * that point at the fake service, makes one call, then reads the requests the service recorded.
 * The later tests share a fixture that supplies the service, a fake clock and two temporary
 * folders, one of them the parent of the upload folders, so that leftovers can be counted. The
 * model map is set by a static call outside the client, so it has to be in place before the
 * request that relies on it.
 */
#include "image_client/image_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "base/hash.h"
#include "image_client/errors.h"
#include "image_client/test_support.h"
#include "images/format.h"
#include "images/request_size.h"
#include "testing/fake_image_service.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

using test_client::InstantClock;
using test_client::LogLines;
using test_client::relay_settings;
using test_client::ServicesGuard;

// Counts the direct children only, without descending. A missing folder makes the iterator throw,
// so a result of 0 also proves that the parent folder itself still exists.
std::size_t entries_in(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                std::filesystem::directory_iterator()));
}

// ---- construction and the per-thread request context ----

TEST(ImageClientFields, TextsAreTrimmedAndNumbersCutToWholeSeconds) {
  // The texts carry blanks or a tab at their ends to show the trimming. The numbers come in two
  // other forms: 12.9 is cut to 12, not rounded to 13, and the text "2" becomes 2.
  ImageClientSettings settings{.provider = " 中转站 ",
                               .api_key = "  sk-1 ",
                               .base_url = " https://relay.example/v1 ",
                               .model = " gpt-image-2\t",
                               .size = " 1024x1024 ",
                               .timeout = 12.9,
                               .retries = "2"};
  MultiProviderImageClient client(settings);
  EXPECT_EQ(client.provider(), "中转站");
  EXPECT_EQ(client.api_key(), "sk-1");
  EXPECT_EQ(client._primary_api_key(), "sk-1");
  EXPECT_EQ(client.base_url(), "https://relay.example/v1");
  EXPECT_EQ(client.model(), "gpt-image-2");
  EXPECT_EQ(client._primary_model(), "gpt-image-2");
  EXPECT_EQ(client.size(), "1024x1024");
  EXPECT_EQ(client.timeout(), 12);
  EXPECT_EQ(client.retries(), 2);
  EXPECT_EQ(client.background(), "opaque");
  EXPECT_EQ(client.consecutive_failures(), 0);
  EXPECT_FALSE(client.primary_failure_limit_reached());
}

TEST(ImageClientFields, BackgroundLabelsAndBadNumbers) {
  // The last label names a colour that is no known background mode; it falls back to "opaque"
  // instead of failing the construction.
  const std::vector<std::pair<std::string, std::string>> backgrounds = {{"透明背景", "transparent"},
                                                                        {"透明", "transparent"},
                                                                        {"自动", "auto"},
                                                                        {"正常", "opaque"},
                                                                        {"红色", "opaque"}};
  for (const auto& [label, mode] : backgrounds) {
    EXPECT_EQ(MultiProviderImageClient(ImageClientSettings{.background = label}).background(), mode)
        << label;
  }
  // Unlike an unknown background label, a number that cannot be converted ends the construction.
  // Text without a number and an array stand for the two ways this can happen.
  EXPECT_THROW(MultiProviderImageClient(ImageClientSettings{.timeout = "soon"}), Error);
  EXPECT_THROW(MultiProviderImageClient(ImageClientSettings{.retries = Json::array()}), Error);
}

TEST(ImageClientContext, EachThreadSeesOnlyItsOwnRouteRequest) {
  FakeImageService service({.polls_until_done = 1});
  InstantClock clock;
  ImageClientSettings settings = relay_settings(service, &clock);
  // The blanks let the checks of _route_base_url() below show that the fallback to the client's
  // own address is trimmed too.
  settings.base_url = " " + service.base_url() + " ";
  MultiProviderImageClient client(settings);

  EXPECT_EQ(client.last_request_model(), "");
  EXPECT_EQ(client._route_base_url(), service.base_url());

  // A second path on the same fake server, so that requests sent to the per-call address can be
  // told apart from those sent to the client's own.
  const std::string other_base = service.api().url("/other/v1");
  // Joining at once means the other thread's request is over before the next checks. A value kept
  // in the client instead of per thread would be visible by then.
  std::thread([&] {
    client._call_openai_on_route({}, "a cat", "sk-test", "GPT-Image-2 ", other_base);
  }).join();
  EXPECT_EQ(client.last_request_model(), "");
  EXPECT_EQ(client._route_base_url(), service.base_url());

  // The same request from this thread now fills its own context. "GPT-Image-2 " is kept as
  // "gpt-image-2", and the blank after the address is dropped.
  client._call_openai_on_route({}, "a cat", "sk-test", "GPT-Image-2 ", other_base + " ");
  EXPECT_EQ(client.last_request_model(), "gpt-image-2");
  EXPECT_EQ(client._route_base_url(), other_base);
  // One creation came from the joined thread and one from this thread, both at the per-call
  // address and not at the client's own.
  EXPECT_EQ(service.api().count("POST", "/other/v1/images/generations"), 2u);

  // A new client starts without values, whatever address it takes.
  MultiProviderImageClient next(settings);
  EXPECT_EQ(next.last_request_model(), "");
  EXPECT_EQ(next._route_base_url(), service.base_url());
}

TEST(ImageClientContext, TwentyTasksAtOnceKeepTheirOwnModelAndBase) {
  ServicesGuard guard;
  // The latency keeps each creation open for a moment, so that the threads' requests overlap and a
  // context shared by mistake would be overwritten in between.
  FakeImageService service({.creation_latency = 0.02, .polls_until_done = 2});
  InstantClock clock;
  MultiProviderImageClient client(relay_settings(service, &clock));

  constexpr int TASKS = 20;
  // Sized before the threads start and never resized. Each thread writes only its own element, so
  // no lock is needed, and the expectations on the texts run on the main thread after the joins.
  std::vector<std::string> failures(TASKS);
  std::vector<std::thread> threads;
  for (int i = 0; i < TASKS; ++i) {
    // The index is captured by value because the loop goes on changing it while the thread runs;
    // the rest is captured by reference and outlives the joins.
    threads.emplace_back([&, i] {
      const std::string tenant = "t" + std::to_string(i);
      const std::string base = service.api().url("/" + tenant + "/v1");
      const std::string model = "GPT-Image-2-" + tenant;
      for (int round = 0; round < 3; ++round) {
        try {
          const std::string bytes =
              client._call_openai_on_route({}, "prompt " + tenant, "sk-test", model, base);
          if (bytes != service.image()) failures[i] += "wrong bytes;";
        } catch (const std::exception& error) {
          failures[i] += error.what();
        }
        // Checked after each round, also when the call threw, because the context is filled before
        // the request is sent.
        if (client.last_request_model() != "gpt-image-2-" + tenant) failures[i] += "model leaked;";
        if (client._route_base_url() != base) failures[i] += "base leaked;";
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < TASKS; ++i) EXPECT_EQ(failures[i], "") << i;

  // Every creation and poll went to the tenant of its own thread, with its own model.
  for (int i = 0; i < TASKS; ++i) {
    const std::string tenant = "t" + std::to_string(i);
    const auto created = service.api().requests("POST", "/" + tenant + "/v1/images/generations");
    ASSERT_EQ(created.size(), 3u) << tenant;
    for (const FakeRequest& request : created) {
      // The body keeps the capitals the caller gave; only the value reported by
      // last_request_model() is lower-cased.
      EXPECT_EQ(request.json()["model"], "GPT-Image-2-" + tenant);
      EXPECT_EQ(request.json()["prompt"], "prompt " + tenant);
    }
  }
  std::size_t polls = 0;
  for (const FakeRequest& request : service.api().requests()) {
    if (request.method != "GET") continue;
    ++polls;
    // Cuts out the first path segment: for "/t7/v1/..." the second slash is at index 3, so two
    // characters from index 1 give "t7".
    const std::string tenant = request.path.substr(1, request.path.find('/', 1) - 1);
    // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
    EXPECT_EQ(request.path.rfind("/" + tenant + "/v1/images/generations/task_", 0), 0u)
        << request.path;
  }
  // Two polls per task, three rounds per thread and 20 threads make 120 polls.
  EXPECT_EQ(polls, 2u * 3u * TASKS);
}

// ---- stable requests and the route log ----

TEST(ImageClientStable, ConnectionCloseUnlessTheCallerNamedOne) {
  FakeService service;
  // A failure status with an HTML body: the stable calls hand it back as an ordinary reply and
  // leave the judgement to their caller.
  service.on("GET", "/page", FakeReply::text("<html>oops</html>", 500, "text/html"));
  MultiProviderImageClient client(ImageClientSettings{});

  const HttpHeaders caller = {{"Authorization", "Bearer k"}};
  const HttpResponse reply =
      client._get_stable(HttpRequest{.url = service.url("/page"), .headers = caller});
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.body, "<html>oops</html>");
  EXPECT_EQ(caller.size(), 1u);
  // Only the recorded request matters here, so the reply is ignored. No POST reply is set up for
  // this page, which does no harm since a reply of any status is returned and not thrown.
  client._post_stable(
      HttpRequest{.url = service.url("/page"), .headers = {{"Connection", "keep-alive"}}});

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("Connection"), "close");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer k");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].header("Connection"), "keep-alive");
}

TEST(ImageClientStable, ProxyOfTheEnvironmentIsNotUsedAndTransportFailuresAreThrown) {
  FakeService service;
  service.on("GET", "/x", FakeReply::text("direct"));
  MultiProviderImageClient client(ImageClientSettings{});
  // A proxy that does not exist: a request through it would fail.
  ::setenv("http_proxy", "http://127.0.0.1:9", 1);
  ::setenv("no_proxy", "", 1);
  // The proxy variables are set only around this call, because the environment belongs to the
  // whole process and later tests would see them.
  const HttpResponse reply = client._get_stable(HttpRequest{.url = service.url("/x")});
  ::unsetenv("http_proxy");
  ::unsetenv("no_proxy");
  EXPECT_EQ(reply.body, "direct");

  // A connection reset is a transport failure, so it is thrown. The count of 1 shows that no
  // second attempt is made at this level; retries belong to the callers.
  service.on("GET", "/reset", FakeReply::connection_reset());
  EXPECT_THROW(client._get_stable(HttpRequest{.url = service.url("/reset")}), HttpTransportError);
  EXPECT_EQ(service.count("GET", "/reset"), 1u);
}

/// A loopback listener that never accepts and whose queue is full, so that a further
/// connection attempt is dropped and only a connect time-out ends it. Closed with the test.
class FullListener {
 public:
  FullListener() {
    // The port stays 0, so bind lets the system choose a free one; getsockname then writes the
    // chosen port back into the same structure, which the filler connections reuse.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 0), 0);
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // These connections take up the queue, which was asked for with a backlog of 0. They are
    // non-blocking, so connect returns at once even for an attempt that cannot complete, and the
    // constructor does not hang.
    for (int i = 0; i < 3; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      fillers_.push_back(fd);
    }
  }
  ~FullListener() {
    for (int fd : fillers_) ::close(fd);
    ::close(listener_);
  }
  // The destructor closes the descriptors, so a copy would close the same numbers a second time.
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;
  int port() const { return port_; }

 private:
  // Opened by the member initializer, hence before the constructor body binds it.
  int listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int port_ = 0;
  std::vector<int> fillers_;
};

TEST(ImageClientStable, TheTimeBudgetLimitsConnectingAndReadingOfARealRequest) {
  ServicesGuard guard;
  ServicesGuard::set_models(test_client::relay_models());
  // Stands in only for the client's own pauses, which it records for the last check. The read and
  // connect limits are kept by the real transport, so each half of the test takes real time.
  FakeClock clock;

  // Reading: the creation reply stalls after its head for longer than the budget of 1 s.
  FakeImageService service({.polls_until_done = 1});
  FakeReply stalled = FakeReply::json(Json{{"id", "task_1"}});
  // Ten times the budget of 1 s, so the read limit ends the attempt well before the body could
  // arrive.
  stalled.stall = 10;
  service.script(FakeImageEndpoint::generations, {stalled});
  ImageClientSettings settings = relay_settings(service, &clock);
  settings.timeout = 1;
  try {
    MultiProviderImageClient(settings).generate_from_text("a cat");
    FAIL() << "no failure";
  } catch (const std::exception& error) {
    // The port is part of the expected text and differs from run to run, so the text is put
    // together here and looked for inside the whole message.
    EXPECT_NE(
        std::string(error.what())
            .find("OpenAI兼容模式全部尝试失败：ReadTimeout: 127.0.0.1:" +
                  std::to_string(service.api().port()) + ": Read timed out. (read timeout=1)"),
        std::string::npos)
        << error.what();
    // The time-out is classed as retryable although this client did not retry: the class describes
    // the failure, while the number of attempts comes from the settings.
    EXPECT_TRUE(is_retryable_gateway_error(error));
  }
  EXPECT_EQ(service.api().count("POST", "/v1/images/generations"), 1u);
  // The task id sits in the body that never arrived in time, so there was nothing to poll.
  EXPECT_EQ(service.polls(), 0);

  // Connecting: nothing accepts the connection within the budget.
  const FullListener listener;
  // The settings are reused with their budget of 1 s; only the address changes, which turns the
  // read time-out into a connect time-out.
  settings.base_url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/v1";
  try {
    MultiProviderImageClient(settings).generate_from_text("a cat");
    FAIL() << "no failure";
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what())
                  .find("OpenAI兼容模式全部尝试失败：ConnectTimeout: Connection to 127.0.0.1:" +
                        std::to_string(listener.port()) + " timed out. (connect timeout=1)"),
              std::string::npos)
        << error.what();
  }
  // One attempt each (retries 0): no pause was taken.
  EXPECT_TRUE(clock.sleeps().empty());
}

TEST(ImageClientLog, ScrubbedAndNeverThrowing) {
  LogLines log;
  MultiProviderImageClient client(ImageClientSettings{.log_callback = log.callback()});
  client._log_route("  中转站 异步任务   已创建 ");
  // Three changes at once: the provider's name is replaced by a neutral word, the run of blanks
  // shrinks to one, and the blanks at both ends go.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"接口 异步任务 已创建"}));

  // The exception of a callback must stay inside _log_route, since otherwise a failing log would
  // end a paid image request. A client without a callback is covered as well.
  MultiProviderImageClient throwing(ImageClientSettings{
      .log_callback = [](const std::string&) { throw std::runtime_error("log closed"); }});
  EXPECT_NO_THROW(throwing._log_route("line"));
  EXPECT_NO_THROW(MultiProviderImageClient(ImageClientSettings{})._log_route("line"));
}

// ---- entries ----

class ImageClientEntryTest : public ::testing::Test {
 protected:
  // Runs after the members are built, so the guard already exists when the model map is changed.
  ImageClientEntryTest() { ServicesGuard::set_models(test_client::relay_models()); }

  // Each test adjusts the returned copy before it builds a client. The blanks around the key make
  // the later "Bearer sk-test" checks prove the trimming, and the private upload parent lets
  // leftovers be counted.
  ImageClientSettings settings(std::string provider = "中转站") {
    ImageClientSettings s = relay_settings(service_, &clock_);
    s.provider = std::move(provider);
    s.api_key = " sk-test ";
    s.upload_parent = uploads_.path();
    return s;
  }

  // Writes ref1.png to refN.png and returns them in that order. The last argument differs from
  // file to file, 10 for the first and 120 for the twelfth, which still fits the 8-bit type.
  std::vector<std::filesystem::path> references(int n) {
    std::vector<std::filesystem::path> paths;
    for (int i = 1; i <= n; ++i) {
      paths.push_back(images_.write("ref" + std::to_string(i) + ".png",
                                    fake_png_bytes(16, 16, static_cast<std::uint8_t>(10 * i))));
    }
    return paths;
  }

  // Declared first, so it is built before the other members and destroyed after them.
  ServicesGuard guard_;
  FakeClock clock_;
  FakeImageService service_{{.polls_until_done = 1}};
  TempDir uploads_;
  TempDir images_;
};

TEST_F(ImageClientEntryTest, EmptyKeyIsRefusedBeforeAnyWork) {
  ImageClientSettings s = settings();
  // Not empty as given, but nothing is left after trimming; the check has to look at the trimmed
  // key.
  s.api_key = "   ";
  MultiProviderImageClient client(s);
  for (int entry = 0; entry < 2; ++entry) {
    try {
      // Round 0 takes the image-to-image entry and round 1 the text entry; both must refuse with
      // the same message.
      entry == 0 ? client.generate_from_images(references(2), "p") : client.generate_from_text("p");
      FAIL() << "no failure";
    } catch (const std::exception& error) {
      EXPECT_STREQ(error.what(), "请先填写 API Key。");
    }
  }
  // References were passed, so an upload folder would have been made if the key were checked
  // later.
  EXPECT_EQ(entries_in(uploads_.path()), 0u);
  EXPECT_TRUE(service_.api().requests().empty());
}

TEST_F(ImageClientEntryTest, RouteTakesTheFirstNineReferencesAsUploadCopies) {
  MultiProviderImageClient client(settings());
  EXPECT_EQ(client.generate_from_images(references(12), "p"), service_.image());

  const auto created = service_.api().requests("POST", "/v1/images/edits");
  ASSERT_EQ(created.size(), 1u);
  const auto parts = created[0].parts_named("image");
  // Twelve references went in and nine parts came out; the rest are dropped without a failure.
  ASSERT_EQ(parts.size(), 9u);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The copies are named by position, not after the originals: ref1.png arrives as
    // "ref_01_upload.jpg". The fixed "0" works because the nine parts need only one digit.
    EXPECT_EQ(parts[i]->filename, "ref_0" + std::to_string(i + 1) + "_upload.jpg");
    EXPECT_EQ(parts[i]->content_type, "image/jpeg");
    // The JPEG signature shows that the PNG originals were really re-encoded and not just renamed.
    EXPECT_EQ(parts[i]->content.substr(0, 3), "\xFF\xD8\xFF");
  }
  EXPECT_EQ(created[0].header("Authorization"), "Bearer sk-test");
  EXPECT_EQ(created[0].part("model")->content, "gpt-image-2");
  // The expected size comes from the normalizing function instead of a literal, so this check
  // follows a change of the size rules.
  EXPECT_EQ(created[0].part("size")->content,
            normalize_gpt_image_fixed_size("1024x1024", "gpt-image-2"));
  EXPECT_EQ(created[0].part("background")->content, "opaque");
  EXPECT_EQ(created[0].part("async")->content, "true");
  EXPECT_EQ(created[0].part("n")->content, "1");
  EXPECT_EQ(created[0].part("response_format")->content, "url");
  // The poll address is the creation address with the task id appended, so an edits task is polled
  // under edits and not under generations.
  const auto polls = service_.api().requests("GET", "/v1/images/edits/task_1");
  ASSERT_EQ(polls.size(), 1u);
  EXPECT_EQ(polls[0].header("Authorization"), "Bearer sk-test");
  EXPECT_EQ(entries_in(uploads_.path()), 0u);
}

TEST_F(ImageClientEntryTest, CreationRequestsCarryTheirMembersInOrder) {
  ImageClientSettings s = settings();
  s.model = "GPT-Image-2";
  // The route takes its model from this map by size, so the map has to hold the spelling with
  // capitals for it to reach the request body.
  ServicesGuard::set_models(Json{{"1K", "GPT-Image-2"}});
  MultiProviderImageClient client(s);
  EXPECT_EQ(client.generate_from_images(references(2), "p"), service_.image());
  EXPECT_EQ(client.generate_from_text("a cat"), service_.image());

  const auto edits = service_.api().requests("POST", "/v1/images/edits");
  ASSERT_EQ(edits.size(), 1u);
  std::vector<std::string> names;
  for (const FakePart& part : edits[0].parts) names.push_back(part.name);
  // The parts are compared in sequence. The references come last, as repeated parts with the same
  // name, one for each file.
  EXPECT_EQ(names,
            (std::vector<std::string>{"model", "prompt", "n", "quality", "background",
                                      "response_format", "async", "size", "image", "image"}));
  EXPECT_EQ(edits[0].part("model")->content, "GPT-Image-2");

  const auto generations = service_.api().requests("POST", "/v1/images/generations");
  ASSERT_EQ(generations.size(), 1u);
  const std::string size = normalize_gpt_image_fixed_size("1024x1024", "GPT-Image-2");
  // Compared as raw text, which fixes the member order, the lack of spaces and the type of
  // "async": a JSON true here, but the text "true" in the form of an edits request. There is also
  // no "n" member, unlike in that form.
  EXPECT_EQ(generations[0].body,
            "{\"model\":\"GPT-Image-2\",\"prompt\":\"a cat\",\"quality\":\"high\","
            "\"background\":\"opaque\",\"response_format\":\"url\",\"async\":true,"
            "\"size\":\"" +
                size + "\"}");
  EXPECT_EQ(generations[0].header("Content-Type"), "application/json");
  EXPECT_EQ(generations[0].header("Authorization"), "Bearer sk-test");
  // The edits call before it took task_1, since the fake service numbers its tasks across both
  // endpoints.
  EXPECT_EQ(service_.api().requests("GET", "/v1/images/generations/task_2").size(), 1u);
}

TEST_F(ImageClientEntryTest, GeminiTakesEveryReference) {
  FakeService gemini;
  // Matches by the end of the address, so the model name in the path does not matter. The image is
  // returned inline as base64, with no task and no download.
  gemini.on_regex(
      "POST", ".*:generateContent",
      FakeReply::json(
          Json{{"candidates",
                Json::array(
                    {{{"content",
                       {{"parts",
                         Json::array({{{"inlineData",
                                        {{"mimeType", "image/png"},
                                         {"data", base64_encode(service_.image())}}}}})}}}}})}}));
  ImageClientSettings s = settings("Gemini");
  s.base_url = gemini.url("/v1beta");
  s.model = "gemini-3.1-flash-image";
  MultiProviderImageClient client(s);
  EXPECT_EQ(client.generate_from_images(references(12), "p"), service_.image());
  const auto sent = gemini.requests();
  ASSERT_EQ(sent.size(), 1u);
  // Twelve references and the prompt make 13 parts; the limit of nine holds only for the
  // OpenAI-style providers.
  EXPECT_EQ(sent[0].json()["contents"][0]["parts"].size(), 13u);
  EXPECT_EQ(entries_in(uploads_.path()), 0u);
}

TEST_F(ImageClientEntryTest, UploadFolderIsGoneAfterAFailure) {
  // The failure comes from the service, after the upload copies were made, so the folder has to be
  // removed while the exception passes through.
  service_.script(FakeImageEndpoint::edits, {FakeReply::json(Json{{"error", "bad"}}, 500)});
  MultiProviderImageClient client(settings());
  EXPECT_THROW(client.generate_from_images(references(2), "p"), Error);
  EXPECT_EQ(entries_in(uploads_.path()), 0u);

  // Provider names are matched with their capitals, so "openai" is not "OpenAI" and ends as an
  // unsupported type.
  MultiProviderImageClient unknown(settings("openai"));
  try {
    unknown.generate_from_images(references(2), "p");
    FAIL() << "no failure";
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "不支持的接口类型：openai");
  }
  EXPECT_EQ(entries_in(uploads_.path()), 0u);
}

TEST_F(ImageClientEntryTest, NoReferencesNoFolderAndAnUnreadableReferenceSendsNothing) {
  MultiProviderImageClient client(settings());
  // Without references the image-to-image entry sends a text request, so it reaches generations
  // and not edits.
  EXPECT_EQ(client.generate_from_images({}, "p"), service_.image());
  EXPECT_EQ(service_.api().count("POST", "/v1/images/generations"), 1u);

  for (const std::filesystem::path& broken :
       {images_.write("broken.png", "not an image"), images_.write("空文件_1.jpg", "")}) {
    // The copies are made before anything is sent, so a reference that cannot be decoded fails the
    // call locally and creates no paid task.
    EXPECT_THROW(client.generate_from_images({broken}, "p"), Error) << broken;
  }
  EXPECT_EQ(service_.api().count("POST", "/v1/images/edits"), 0u);
  EXPECT_EQ(entries_in(uploads_.path()), 0u);
}

TEST_F(ImageClientEntryTest, TransparentBackgroundAddsTheParagraphAndAnAlphaChannel) {
  ImageClientSettings s = settings();
  s.background = "透明背景";
  MultiProviderImageClient client(s);
  const std::string bytes = client.generate_from_text("a red cup \n");
  const auto created = service_.api().requests("POST", "/v1/images/generations");
  ASSERT_EQ(created.size(), 1u);
  // The blank and line break after the prompt are gone before the paragraph is added, so the
  // result equals the one built from the bare text.
  EXPECT_EQ(created[0].json()["prompt"], _transparent_background_prompt("a red cup"));
  EXPECT_EQ(created[0].json()["background"], "transparent");
  // The signature and the transparency are checked instead of equality with the service's image,
  // because this mode works on the downloaded bytes.
  EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_TRUE(image_bytes_has_transparency(bytes));

  ImageClientSettings plain = settings();
  plain.background = "自动";
  // The "auto" mode hands the service's bytes back unchanged, which limits the alpha step to the
  // transparent mode.
  EXPECT_EQ(MultiProviderImageClient(plain).generate_from_text("a red cup"), service_.image());
}

TEST(TransparentPrompt, ParagraphAfterTwoLineBreaks) {
  const std::string paragraph =
      "强制输出要求：只保留主体，背景必须为真实透明 Alpha "
      "通道；不要白底、灰底、黑底、棋盘格或任何背景色，边缘干净，以 PNG 返回。";
  EXPECT_EQ(_transparent_background_prompt(""), "\n\n" + paragraph);
  // Only the end is trimmed: the two leading blanks stay, while the blank, tab and line break
  // after the word give way to exactly two line breaks.
  EXPECT_EQ(_transparent_background_prompt("  cup \t\n"), "  cup\n\n" + paragraph);
}

}  // namespace
}  // namespace velmar
