#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "image_client/image_client.h"
#include "image_client/test_support.h"
#include "records/failures.h"
#include "testing/fake_image_service.h"

namespace velmar {
namespace {

using test_client::InstantClock;
using test_client::relay_settings;
using test_client::ServicesGuard;

constexpr const char* GENERATIONS = "/v1/images/generations";

FakeReply server_error() {
  return FakeReply::json(Json{{"error", {{"message", "upstream error"}}}}, 500);
}
FakeReply content_refusal() {
  return FakeReply::json(Json{{"error",
                               {{"message", "Your request was rejected by the safety system"},
                                {"code", "content_policy_violation"}}}},
                         400);
}

class RouteTest : public ::testing::Test {
 protected:
  RouteTest() : client_(relay_settings(service_, &clock_)) {
    ServicesGuard::set_models(test_client::relay_models());
    ServicesGuard::set_threshold(10);
  }

  /// Sends one request at `size`; returns the failure's type name ("" on success).
  std::string send(const std::string& size, std::string* message = nullptr) {
    client_.set_size(size);
    try {
      client_.generate_from_text("a cat");
      return "";
    } catch (const PrimaryRouteFailureLimitReached& error) {
      if (message != nullptr) *message = error.what();
      cause_ = error.cause();
      return "limit";
    } catch (const ContentSafetyRejected& error) {
      if (message != nullptr) *message = error.what();
      return "content";
    } catch (const std::exception& error) {
      if (message != nullptr) *message = error.what();
      return "error";
    }
  }

  void fail_next(int n) {
    service_.script(FakeImageEndpoint::generations, std::vector<FakeReply>(n, server_error()));
  }
  std::size_t creations() const { return service_.api().count("POST", GENERATIONS); }

  ServicesGuard guard_;
  FakeClock clock_;
  FakeImageService service_{{.polls_until_done = 1}};
  MultiProviderImageClient client_;
  std::exception_ptr cause_;
};

TEST_F(RouteTest, TenthFailedRequestReachesTheLimitAndLaterOnes1KAreRefusedUnsent) {
  fail_next(10);
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(send("1024x1024"), "error") << i;
  std::string message;
  EXPECT_EQ(send("1024x1024", &message), "limit");
  EXPECT_EQ(message, "1K主线路连续失败 10 次，已停止本批测试。");
  ASSERT_TRUE(cause_);
  EXPECT_NE(exception_message(cause_).find("原生文生图失败 HTTP 500"), std::string::npos);
  EXPECT_TRUE(client_.primary_failure_limit_reached());
  EXPECT_EQ(creations(), 10u);

  EXPECT_EQ(send("1024x1024", &message), "limit");
  EXPECT_EQ(message, "1K主线路已连续失败 10 次，已停止本批测试。");
  EXPECT_EQ(creations(), 10u);
  EXPECT_EQ(client_.consecutive_failures(), 10);

  // Other levels are still sent; their success resets the count, never the flag.
  EXPECT_EQ(send("2048x2048"), "");
  EXPECT_EQ(creations(), 11u);
  EXPECT_EQ(client_.consecutive_failures(), 0);
  EXPECT_EQ(send("1024x1024"), "limit");
}

TEST_F(RouteTest, ASuccessBetweenNineFailuresResetsTheCount) {
  fail_next(9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(send("1024x1024"), "error");
  EXPECT_EQ(send("1024x1024"), "");
  fail_next(9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(send("1024x1024"), "error");
  EXPECT_EQ(client_.consecutive_failures(), 9);
  EXPECT_FALSE(client_.primary_failure_limit_reached());
}

TEST_F(RouteTest, FailuresOfOtherLevelsCountButOnlyA1KFailureTrips) {
  fail_next(13);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(send(i % 2 ? "2048x2048" : "1536x1024"), "error");
  EXPECT_EQ(client_.consecutive_failures(), 12);
  EXPECT_FALSE(client_.primary_failure_limit_reached());
  EXPECT_EQ(send("1024x1024"), "limit");
  EXPECT_EQ(client_.consecutive_failures(), 13);
}

TEST_F(RouteTest, ContentRefusalsNeitherCountNorReset) {
  fail_next(3);
  for (int i = 0; i < 3; ++i) send("1024x1024");
  service_.script(FakeImageEndpoint::generations, std::vector<FakeReply>(12, content_refusal()));
  std::string message;
  for (int i = 0; i < 12; ++i) EXPECT_EQ(send("1024x1024", &message), "content");
  EXPECT_NE(message.find("content_policy_violation"), std::string::npos);
  EXPECT_EQ(client_.consecutive_failures(), 3);
}

TEST_F(RouteTest, ATaskLeftAtTheServiceOrGoneReachesTheCallerAsItIsEvenAtTheLimit) {
  struct Case {
    const char* name;
    FakeReply poll;
    /// The failure is a ContinuedTaskGone (else a TaskKeptAtService).
    bool gone;
    /// Failures in a row after it: a kept task does not count, a lost one does.
    long long count;
  };
  const Case cases[] = {
      {"a poll refused with 400: kept at the service", FakeReply::text("bad request", 400), false,
       9},
      {"a 404 at the first poll: gone", FakeReply::text("gone", 404), true, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeImageService service{{.polls_until_done = 1}};
    FakeClock clock;
    MultiProviderImageClient client(relay_settings(service, &clock));
    service.script(FakeImageEndpoint::generations, std::vector<FakeReply>(9, server_error()));
    for (int i = 0; i < 9; ++i) EXPECT_THROW(client.generate_from_text("a cat"), Error);
    service.script(FakeImageEndpoint::poll, {c.poll});
    std::string task_id;
    try {
      client.generate_from_text("a cat");
      ADD_FAILURE() << "no failure";
    } catch (const PrimaryRouteFailureLimitReached& limit) {
      ADD_FAILURE() << "wrapped into the limit: " << limit.what();
    } catch (const ContinuedTaskGone& gone) {
      EXPECT_TRUE(c.gone);
      task_id = gone.task_id();
    } catch (const TaskKeptAtService& kept) {
      EXPECT_FALSE(c.gone);
      task_id = kept.task_id();
    }
    EXPECT_EQ(task_id, "task_1");
    EXPECT_EQ(client.consecutive_failures(), c.count);
    EXPECT_EQ(client.primary_failure_limit_reached(), c.gone);
  }
}

TEST_F(RouteTest, ThresholdChangedDuringTheRun) {
  fail_next(30);
  for (int i = 0; i < 12; ++i) send("2048x2048");
  ServicesGuard::set_threshold(20);
  EXPECT_EQ(send("1024x1024"), "error");  // count 13 < 20
  for (int i = 0; i < 6; ++i) EXPECT_EQ(send("1024x1024"), "error");
  std::string message;
  EXPECT_EQ(send("1024x1024", &message), "limit");  // count 20
  EXPECT_EQ(message, "1K主线路连续失败 20 次，已停止本批测试。");

  ServicesGuard::set_threshold(30);
  EXPECT_EQ(send("1024x1024", &message), "limit");
  EXPECT_EQ(message, "1K主线路已连续失败 30 次，已停止本批测试。");
}

TEST_F(RouteTest, ModelChosenBySize) {
  struct Case {
    std::string size;
    std::string model;
    bool is_1k;
  };
  const std::vector<Case> cases = {
      {"1024x1024", "gpt-image-2", true},         {"1024x1536", "gpt-image-2-2k", false},
      {"1536x1024", "gpt-image-2-2k", false},     {"2048x2048", "gpt-image-2-2k", false},
      {"2880x2880", "gpt-image-2-4k", false},     {"auto", "gpt-image-2", true},
      {"1024*1024", "gpt-image-2", true},         {"", "gpt-image-2", true},
      {" 2048 × 2048 ", "gpt-image-2-2k", false}, {"2048X1152", "gpt-image-2-2k", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    client_.set_size(c.size);
    EXPECT_EQ(client_._model_for_size(), c.model);
    EXPECT_EQ(client_._is_1k_request(), c.is_1k);
  }

  ServicesGuard::set_models(Json{{"2K", ""}, {"4K", "big-model"}});
  client_.set_size("1024x1024");
  EXPECT_EQ(client_._model_for_size(), "gpt-image-2");  // the client's own model
  client_.set_size("2048x2048");
  EXPECT_EQ(client_._model_for_size(), "gpt-image-2-2k");
  client_.set_size("4096x2048");
  EXPECT_EQ(client_._model_for_size(), "big-model");
}

TEST_F(RouteTest, TheChosenModelIsSentAndRecorded) {
  ServicesGuard::set_models(Json{{"1K", "GPT-Image-2 "}, {"2K", "gpt-image-2-2k"}});
  EXPECT_EQ(send("1024x1024"), "");
  const auto created = service_.api().requests("POST", GENERATIONS);
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].json()["model"], "GPT-Image-2");
  EXPECT_EQ(client_.last_request_model(), "gpt-image-2");
}

TEST(RouteThreads, ThreadsShareOneCountAndSendAtTheSameTime) {
  ServicesGuard guard;
  ServicesGuard::set_models(test_client::relay_models());
  ServicesGuard::set_threshold(1000);
  InstantClock clock;
  FakeImageService service({.creation_latency = 0.05, .polls_until_done = 1});
  service.script(FakeImageEndpoint::generations, std::vector<FakeReply>(40, server_error()));
  MultiProviderImageClient client(relay_settings(service, &clock, "2048x2048"));

  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        try {
          client.generate_from_text("a cat");
        } catch (const std::exception&) {
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(client.consecutive_failures(), 40);
  EXPECT_EQ(service.api().count("POST", GENERATIONS), 40u);
  client.generate_from_text("a cat");
  EXPECT_EQ(client.consecutive_failures(), 0);
}

}  // namespace
}  // namespace velmar
