// Replies no honest service sends: nesting far beyond any parser's stack, and error bodies
// that echo the request's key. Both reach the caller as ordinary failures.

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/text.h"
#include "image_client/errors.h"
#include "image_client/image_client.h"
#include "image_client/test_support.h"
#include "records/failures.h"
#include "testing/fake_image_service.h"
#include "testing/fake_service.h"

namespace velmar {
namespace {

using test_client::LogLines;
using test_client::relay_settings;
using test_client::ServicesGuard;

/// 40,000 lists inside one another (80 KB), the shape that once overflowed the stack.
std::string deep_body(std::string_view before = "", std::string_view after = "") {
  constexpr std::size_t depth = 40000;
  return std::string(before) + std::string(depth, '[') + std::string(depth, ']') +
         std::string(after);
}

/// A reply of `body` declared as JSON.
FakeReply json_text(std::string body, int status = 200) {
  return FakeReply::text(std::move(body), status, "application/json");
}

/// The failure `call` throws (fails the test when it throws none).
std::exception_ptr failure_of(const std::function<void()>& call) {
  try {
    call();
  } catch (...) {
    return std::current_exception();
  }
  ADD_FAILURE() << "no failure";
  return nullptr;
}

/// The messages of `error` and of every cause below it, outermost first.
std::vector<std::string> chain_of(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return error_chain_messages(e);
  }
  return {};
}

/// A text-image request to a service that echoes the key: its route and model, and the
/// reply scripted on the fake image service (unused with a base address of its own).
struct EchoCase {
  const char* name;
  std::string provider;
  std::string model;
  std::string base_url;
  FakeImageEndpoint endpoint;
  FakeReply reply;
};

/// What one request left: the messages of its failure and causes (none when it succeeded),
/// and the route's log lines.
struct EchoTexts {
  std::vector<std::string> failure;
  std::vector<std::string> log;
};

class HostileReplies : public ::testing::Test {
 protected:
  HostileReplies() { ServicesGuard::set_models(test_client::relay_models()); }

  EchoTexts texts_of(const EchoCase& c, const std::string& key) {
    FakeImageService service({.polls_until_done = 1});
    service.script(c.endpoint, {c.reply});
    ServicesGuard::set_models(Json{{"1K", c.model}});
    ImageClientSettings settings = relay_settings(service, &clock_);
    settings.provider = c.provider;
    settings.model = c.model;
    settings.api_key = key;
    if (!c.base_url.empty()) settings.base_url = c.base_url;
    // The fake's host offers no responses endpoint here, so that a refused generation is
    // the fallback chain's last word.
    settings.responses_blocked_host = "127.0.0.1";
    LogLines log;
    settings.log_callback = log.callback();
    MultiProviderImageClient client(settings);
    EchoTexts texts;
    try {
      client.generate_from_text("a cat");
    } catch (...) {
      texts.failure = chain_of(std::current_exception());
    }
    texts.log = log.lines();
    return texts;
  }

  ServicesGuard guard_;
  FakeClock clock_;
  FakeImageService service_{{.polls_until_done = 1}};
  LogLines log_;
};

TEST_F(HostileReplies, DeepCreationReplyIsAnUnreadableBody) {
  service_.script(FakeImageEndpoint::generations, {json_text(deep_body())});
  MultiProviderImageClient client(relay_settings(service_, &clock_));
  const std::exception_ptr failure = failure_of([&] { client.generate_from_text("a cat"); });
  const std::string text = exception_message(failure);
  EXPECT_TRUE(starts_with(text,
                          "OpenAI兼容模式全部尝试失败：原生文生图返回空内容或非JSON内容 HTTP "
                          "200，Content-Type=application/json，内容片段：[[["))
      << text.substr(0, 300);
  EXPECT_TRUE(contains(text, "原始解析错误：JSON 格式错误：嵌套超过 512 层"));
  EXPECT_TRUE(is_retryable_gateway_error(failure));
  EXPECT_EQ(service_.polls(), 0);
}

TEST_F(HostileReplies, DeepFinishedPollReplyIsAnUnreadableStatusReply) {
  // A finished reply whose image list is nested 40,000 deep, every time it is asked.
  service_.script(
      FakeImageEndpoint::poll,
      std::vector<FakeReply>(20, json_text(deep_body(R"({"status": "succeeded", "data": )", "}"))));
  ImageClientSettings settings = relay_settings(service_, &clock_);
  settings.log_callback = log_.callback();
  MultiProviderImageClient client(settings);
  const std::exception_ptr failure = failure_of([&] { client.generate_from_text("a cat"); });
  // As for any status reply that cannot be read: asked again 5 s later, until the
  // generation wait (30 s) is over; the paid task is then kept at the service.
  EXPECT_EQ(exception_message(failure), "文生图异步任务轮询超时，task_id=task_1");
  EXPECT_THROW(std::rethrow_exception(failure), TaskKeptAtService);
  EXPECT_EQ(clock_.sleeps(), std::vector<double>(6, 5));
  EXPECT_EQ(log_.count_containing("文生图异步轮询网络波动，保留原 task_id 继续查询：task_id=task_1"
                                  "，原因=文生图异步轮询返回空内容或非JSON内容 HTTP 200"),
            6);
  EXPECT_EQ(service_.downloads(), 0);
}

TEST_F(HostileReplies, DeepFallbackReplyIsAnUnreadableBody) {
  ServicesGuard::set_models(Json{{"1K", "flux-1k"}});
  service_.script(FakeImageEndpoint::generations, {json_text(deep_body())});
  service_.script(FakeImageEndpoint::responses, {json_text(deep_body(R"({"output": )", "}"))});
  ImageClientSettings settings = relay_settings(service_, &clock_);
  settings.model = "flux-1k";
  MultiProviderImageClient client(settings);
  const std::string text =
      exception_message(failure_of([&] { client.generate_from_text("a cat"); }));
  EXPECT_TRUE(contains(text, "文生图失败 -> 文生图返回空内容或非JSON内容 HTTP 200")) << text;
  EXPECT_TRUE(contains(text, "responses兼容失败 -> responses兼容返回空内容或非JSON内容 HTTP 200"))
      << text;
  EXPECT_TRUE(contains(text, "嵌套超过 512 层"));
}

TEST_F(HostileReplies, AnEchoedKeyReachesNoMessageAndNoCause) {
  const std::string key = "sk-live-7Q2wX";
  const Json echo{{"error", Json{{"message", "Incorrect API key provided: " + key}}}};
  // Broken JSON whose last token holds the key: the parser's own text quotes it.
  const std::string broken = "{\"error\": \"key " + key + " rejected";
  FakeService gemini;
  gemini.on("POST", "/v1beta/interactions", json_text(broken));
  FakeService ark;
  ark.on("POST", "/ark", json_text(broken));

  const EchoCase cases[] = {
      {"creation refused", "中转站", "gpt-image-2", "", FakeImageEndpoint::generations,
       FakeReply::json(echo, 401)},
      {"creation unreadable", "中转站", "gpt-image-2", "", FakeImageEndpoint::generations,
       json_text(broken)},
      {"poll refused", "中转站", "gpt-image-2", "", FakeImageEndpoint::poll,
       FakeReply::json(echo, 401)},
      {"fallback refused", "中转站", "flux-1k", "", FakeImageEndpoint::generations,
       FakeReply::json(echo, 401)},
      {"gemini unreadable",
       "Gemini",
       "gemini-3.1-flash-image",
       gemini.url("/v1beta"),
       FakeImageEndpoint::generations,
       {}},
      {"ark unreadable",
       "火山引擎",
       "seedream",
       ark.url("/ark"),
       FakeImageEndpoint::generations,
       {}},
  };
  for (const EchoCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> chain = texts_of(c, key).failure;
    ASSERT_FALSE(chain.empty());
    for (const std::string& text : chain) EXPECT_FALSE(contains(text, key)) << text;
    // The key was there to be scrubbed: in the message or a cause.
    bool scrubbed = false;
    for (const std::string& text : chain) scrubbed = scrubbed || contains(text, "***");
    EXPECT_TRUE(scrubbed);
  }
}

TEST_F(HostileReplies, AKeyEchoedAcrossACutReachesNoMessageCauseOrLogLine) {
  const std::string key = "sk-live-7Q2wXpLm9RtZ4v";
  // The key begins ten characters before the cut: a scrub after the cut keeps "sk-live-7Q".
  const auto across = [&](std::size_t cut) { return std::string(cut - 10, 'x') + key + " end"; };
  FakeService gemini;
  gemini.on("POST", "/v1beta/interactions", FakeReply::text(across(1200), 400));
  FakeService ark;
  ark.on("POST", "/ark", FakeReply::json({{"data", Json::array({{{"url", ark.url("/img")}}})}}));
  ark.on("GET", "/img", FakeReply::text(across(200), 200, "text/html"));

  const EchoCase cases[] = {
      {"creation refused (1200)", "中转站", "gpt-image-2", "", FakeImageEndpoint::generations,
       FakeReply::text(across(1200), 401)},
      {"creation unreadable (500)", "中转站", "gpt-image-2", "", FakeImageEndpoint::generations,
       FakeReply::text(across(500), 200)},
      {"poll refused (1200)", "中转站", "gpt-image-2", "", FakeImageEndpoint::poll,
       FakeReply::text(across(1200), 401)},
      {"poll unreadable, logged (500)", "中转站", "gpt-image-2", "", FakeImageEndpoint::poll,
       FakeReply::text(across(500), 200)},
      {"result not an image, logged (200)", "中转站", "gpt-image-2", "", FakeImageEndpoint::result,
       FakeReply::text(across(200), 200, "text/html")},
      {"fallback note (1200)", "中转站", "flux-1k", "", FakeImageEndpoint::generations,
       FakeReply::text(across(1200), 401)},
      {"gemini refused (1200)",
       "Gemini",
       "gemini-3.1-flash-image",
       gemini.url("/v1beta"),
       FakeImageEndpoint::generations,
       {}},
      {"ark result not an image (200)",
       "火山引擎",
       "seedream",
       ark.url("/ark"),
       FakeImageEndpoint::generations,
       {}},
  };
  for (const EchoCase& c : cases) {
    SCOPED_TRACE(c.name);
    EchoTexts left = texts_of(c, key);
    std::vector<std::string> texts = std::move(left.failure);
    texts.insert(texts.end(), left.log.begin(), left.log.end());
    bool scrubbed = false;
    for (const std::string& text : texts) {
      EXPECT_FALSE(contains(text, key.substr(0, 6))) << text.substr(0, 2000);
      scrubbed = scrubbed || contains(text, "xxx***");
    }
    EXPECT_TRUE(scrubbed) << "the reply reached a text, cut after the scrubbed key";
  }
}

}  // namespace
}  // namespace velmar
