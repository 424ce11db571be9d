/*
 * Drives a text-to-image client through submitting, polling and downloading against a fake
 * service, and checks what it returns, throws, logs and sleeps. Tests queue scripted replies for
 * an endpoint; once these run out, the fake answers with its own, which finish a task after the
 * configured number of polls. The fake clock records the waits: 3 s after a running status, 5 s
 * after a busy reply or a failed download. Replies must therefore be scripted before
 * generate_from_text is called, and counters, sleeps and log lines read afterwards. Most checks
 * ask whether a paid task is kept, given up or recorded as a pending download.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "image_client/call.h"
#include "image_client/image_client.h"
#include "image_client/test_support.h"
#include "records/failures.h"
#include "testing/fake_image_service.h"

namespace velmar {
namespace {

using test_client::LogLines;
using test_client::relay_settings;
using test_client::ServicesGuard;

/// One text-to-image client on the fake service and a fake clock.
class PollingTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so guard_ exists before the body installs the relay
  // models, and it is destroyed after the clock, service and log. By default the first poll
  // already reports the task finished, which keeps 3 s waits out of tests that do not script a
  // running status.
  explicit PollingTest(FakeImageServiceOptions options = {.polls_until_done = 1})
      : service_(options) {
    ServicesGuard::set_models(test_client::relay_models());
  }

  // The settings hold the address of clock_ and a callback into log_, so clients made in one test
  // share both, and waits and lines add up across them. A client must not outlive the fixture or
  // the StopEvent passed in.
  MultiProviderImageClient make_client(StopEvent* stop = nullptr) {
    ImageClientSettings settings = relay_settings(service_, &clock_);
    settings.log_callback = log_.callback();
    settings.stop_event = stop;
    return MultiProviderImageClient(settings);
  }

  std::vector<double> sleeps() const { return clock_.sleeps(); }

  ServicesGuard guard_;
  FakeClock clock_;
  FakeImageService service_;
  LogLines log_;
};

std::vector<FakeReply> repeated(const FakeReply& reply, int n) {
  return std::vector<FakeReply>(n, reply);
}

// The id is fixed at task_1 whichever task is polled, so this reply cannot tell several tasks of
// one test apart.
FakeReply poll_reply(const std::string& status, const std::string& progress) {
  return FakeReply::json(Json{{"id", "task_1"}, {"status", status}, {"progress", progress}});
}

// Each failed download leads to a 5 s wait and a fresh poll, not just another try at the address,
// so polls and downloads both reach 3 with two waits between them. The 200 reply counts as failed
// too, because its body is a web page and not an image.
TEST_F(PollingTest, FinishedTaskWithTwoFailedDownloadsIsFetchedOnTheThirdWithoutANewTask) {
  service_.script(
      FakeImageEndpoint::result,
      {FakeReply::text("busy", 500), FakeReply::text("<html>error</html>", 200, "text/html")});
  MultiProviderImageClient client = make_client();

  EXPECT_EQ(client.generate_from_text("a cat"), service_.image());
  EXPECT_EQ(service_.tasks_created(), 1);
  EXPECT_EQ(service_.polls(), 3);
  EXPECT_EQ(service_.downloads(), 3);
  EXPECT_EQ(sleeps(), (std::vector<double>{5, 5}));
  EXPECT_EQ(log_.count_containing("任务已完成100%，但结果图下载被中断；保留原 task_id "
                                  "继续重试，不重新生成：task_id=task_1"),
            2);
}

// Four busy replies cost four waits of 5 s; the fifth poll is the service's own finished one and
// needs no wait. The 504 has an empty body, so the status code alone must be enough to keep the
// task.
TEST_F(PollingTest, BusyStatusesKeepPollingFiveSecondsApart) {
  service_.script(
      FakeImageEndpoint::poll,
      {FakeReply::text("slow down", 429), FakeReply::text("oops", 500),
       FakeReply::text("<html>bad gateway</html>", 502, "text/html"), FakeReply::text("", 504)});
  MultiProviderImageClient client = make_client();

  EXPECT_EQ(client.generate_from_text("a cat"), service_.image());
  EXPECT_EQ(sleeps(), (std::vector<double>{5, 5, 5, 5}));
  // The text without a code counts all four lines; the next check pins one whole line, for the 502
  // that was scripted once.
  EXPECT_EQ(log_.count_containing("文生图异步轮询暂时不可用 HTTP "), 4);
  EXPECT_EQ(
      log_.count_containing("异步轮询暂时不可用 HTTP 502，保留原 task_id 继续查询：task_id=task_1"),
      1);
}

TEST_F(PollingTest, OtherClientErrorsEndThePollAtOnce) {
  // A 404 before any status: the service never knew the task, which is gone. Every other
  // refusal cannot be cured by a new request: the paid task is kept at the service.
  for (const int status : {400, 401, 403, 404, 499}) {
    SCOPED_TRACE(status);
    // A fresh service and clock for each status restart the task numbers at task_1 and the polls
    // and waits at zero, which the checks below depend on.
    FakeImageService service({.polls_until_done = 1});
    service.script(FakeImageEndpoint::poll, {FakeReply::json(Json{{"error", "nope"}}, status)});
    FakeClock clock;
    MultiProviderImageClient client(relay_settings(service, &clock));
    try {
      client.generate_from_text("a cat");
      // FAIL returns from the test body, so a call that wrongly succeeds also ends the loop over
      // the remaining statuses.
      FAIL() << "no failure";
    } catch (const std::exception& error) {
      EXPECT_NE(std::string(error.what())
                    .find("文生图异步轮询失败 HTTP " + std::to_string(status) +
                          "，task_id=task_1: {\"error\":\"nope\"}"),
                std::string::npos)
          << error.what();
      // Catching the base class lets the text be checked for either type; the casts then tell a
      // task that is gone (404) from one that is kept (400, 401, 403, 499).
      const auto* gone = dynamic_cast<const ContinuedTaskGone*>(&error);
      const auto* kept = dynamic_cast<const TaskKeptAtService*>(&error);
      if (status == 404) {
        ASSERT_NE(gone, nullptr) << error.what();
        EXPECT_EQ(gone->reason(), GoneReason::not_found);
        EXPECT_EQ(gone->task_id(), "task_1");
      } else {
        ASSERT_NE(kept, nullptr) << error.what();
        EXPECT_EQ(kept->task_id(), "task_1");
      }
    }
    EXPECT_EQ(service.polls(), 1);
    EXPECT_TRUE(clock.sleeps().empty());
  }
}

// The leading in_progress reply shows that the service knows the task, so a later 404 or 410 may
// be passing and is asked again. The third in a row ends the poll without another wait:
// in_progress, 404, 404, 404 sleeps 3, 5, 5. A status, a 502 or a lost connection restarts the
// count, while 404 and 410 share one count.
TEST_F(PollingTest, AfterTheTasksStatusOnlyThreeGoneAnswersInARowGiveItUp) {
  const FakeReply status = poll_reply("in_progress", "10%");
  const FakeReply not_found = FakeReply::json(Json{{"error", "task not found"}}, 404);
  const FakeReply gone = FakeReply::text("gone", 410);
  struct Case {
    const char* name;
    std::vector<FakeReply> polls;
    /// Given up (else the image comes, from the service's own finished reply).
    bool given_up;
    // One wait per scripted reply, 3 s after a status and 5 s otherwise, except that the answer
    // which gives the task up has none.
    std::vector<double> sleeps;
    /// Gone answers asked again after the busy wait, each with its busy-service line.
    int asked_again;
    /// The answers the give-up text names, as they came.
    std::string answers;
  };
  const Case cases[] = {
      {"two 404s are asked again", {status, not_found, not_found}, false, {3, 5, 5}, 2, ""},
      {"a status between them starts the count again",
       {status, not_found, not_found, status, not_found, not_found},
       false,
       {3, 5, 5, 3, 5, 5},
       4,
       ""},
      {"a 502 between them starts the count again",
       {status, gone, gone, FakeReply::text("bad gateway", 502), gone, gone},
       false,
       {3, 5, 5, 5, 5, 5},
       4,
       ""},
      {"a lost connection between them starts the count again",
       {status, gone, gone, FakeReply::connection_reset(), gone, gone},
       false,
       {3, 5, 5, 5, 5, 5},
       4,
       ""},
      {"three 404s in a row",
       {status, not_found, not_found, not_found},
       true,
       {3, 5, 5},
       2,
       "404、404、404"},
      {"three 410s in a row", {status, gone, gone, gone}, true, {3, 5, 5}, 2, "410、410、410"},
      {"410, then 404 twice",
       {status, gone, not_found, not_found},
       true,
       {3, 5, 5},
       2,
       "410、404、404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeImageService service({.polls_until_done = 1});
    service.script(FakeImageEndpoint::poll, c.polls);
    FakeClock clock;
    LogLines log;
    ImageClientSettings settings = relay_settings(service, &clock);
    settings.log_callback = log.callback();
    MultiProviderImageClient client(settings);
    if (c.given_up) {
      try {
        client.generate_from_text("a cat");
        FAIL() << "not given up";
      } catch (const ContinuedTaskGone& error) {
        EXPECT_EQ(error.reason(), GoneReason::not_found);
        EXPECT_EQ(error.task_id(), "task_1");
        EXPECT_EQ(std::string(error.what()), "文生图已付费任务在服务端已不存在 HTTP " + c.answers +
                                                 "（连续3次），task_id=task_1");
      }
    } else {
      EXPECT_EQ(client.generate_from_text("a cat"), service.image());
    }
    // Neither outcome may submit again, since a second task would be charged as well.
    EXPECT_EQ(service.tasks_created(), 1);
    EXPECT_EQ(clock.sleeps(), c.sleeps);
    const std::string asked = "，保留原 task_id 继续查询：task_id=task_1";
    // The two codes are summed because one case mixes them: 410, 404, 404 logs one line of each
    // before giving up. Waits after a 502 or a lost connection are left out of this count.
    EXPECT_EQ(log.count_containing("异步轮询暂时不可用 HTTP 404" + asked) +
                  log.count_containing("异步轮询暂时不可用 HTTP 410" + asked),
              c.asked_again);
  }
}

// A 200 is worth nothing if its body cannot be parsed: both replies count as a network disturbance
// and cost 5 s each, and the third poll brings the finished task.
TEST_F(PollingTest, EmptyOrNonJsonStatusRepliesAreAskedAgainLikeAGatewayError) {
  service_.script(
      FakeImageEndpoint::poll,
      {FakeReply::text("", 200), FakeReply::text("<html>proxy page</html>", 200, "text/html")});
  MultiProviderImageClient client = make_client();

  EXPECT_EQ(client.generate_from_text("a cat"), service_.image());
  EXPECT_EQ(sleeps(), (std::vector<double>{5, 5}));
  EXPECT_EQ(log_.count_containing("异步轮询网络波动，保留原 task_id 继续查询：task_id=task_1"), 2);
}

// The first reply is not JSON, so it is logged and the task polled again; the second ends the
// poll, so its text lands in the exception. One run thus covers both ways the key could get out.
TEST_F(PollingTest, AKeyEchoedByTheServiceReachesNeitherTheLogNorTheFailure) {
  service_.script(FakeImageEndpoint::poll,
                  {FakeReply::text("<html>gateway for Bearer sk-test</html>", 200, "text/html"),
                   FakeReply::json(Json{{"error", "key sk-test is not allowed"}}, 401)});
  MultiProviderImageClient client = make_client();
  // Stays empty if nothing is thrown, which makes the search for the failure text below fail.
  std::string text;
  try {
    client.generate_from_text("a cat");
  } catch (const std::exception& error) {
    text = error.what();
  }
  EXPECT_NE(
      text.find(
          "文生图异步轮询失败 HTTP 401，task_id=task_1: {\"error\":\"key *** is not allowed\"}"),
      std::string::npos)
      << text;
  // Finding the masked line shows that the body was logged at all; otherwise the zero count that
  // follows would also hold for an empty log.
  EXPECT_EQ(log_.count_containing("gateway for Bearer ***"), 1);
  EXPECT_EQ(log_.count_containing("sk-test"), 0);
}

// The polls show 40%, 40%, 40%, 41%, 41% and then the service's own 100%: three distinct states,
// so three lines. The padded upper-case status is trimmed and lower-cased before it is logged.
TEST_F(PollingTest, StatusLineOnlyWhenStatusOrProgressChanges) {
  service_.script(FakeImageEndpoint::poll,
                  {poll_reply("in_progress", "40%"), poll_reply("in_progress", "40%"),
                   poll_reply("in_progress", "40%"), poll_reply(" IN_PROGRESS ", "41%"),
                   poll_reply("in_progress", "41%")});
  MultiProviderImageClient client = make_client();

  EXPECT_EQ(client.generate_from_text("a cat"), service_.image());
  EXPECT_EQ(log_.count_containing("异步任务状态："), 3);
  EXPECT_EQ(
      log_.count_containing("文生图异步任务状态：task_id=task_1，status=in_progress，progress=40%"),
      1);
  EXPECT_EQ(log_.count_containing("status=in_progress，progress=41%"), 1);
  EXPECT_EQ(log_.count_containing("status=succeeded，progress=100%"), 1);
  // Parentheses make this five elements of value 3; braces would make two elements, 5 and 3.
  EXPECT_EQ(sleeps(), (std::vector<double>(5, 3)));
}

// A finished status without an image address opens the 900 s download window instead of failing.
// Polls go out at 0, 5, 10 s and so on up to 895 s, which makes 180; the wait after the last one
// reaches 900 s and ends the window.
TEST_F(PollingTest, AFinishedReplyWithoutAnImageIsAskedAgainForTheDownloadWindow) {
  struct Case {
    const char* name;
    /// Finished replies that name no image, before the service's own finished reply.
    int without_image;
    /// The image comes (else the download window ends in a pending download).
    bool image;
    std::size_t polls;
    /// The waits of 5 s, each after a finished reply without an image, which it logs.
    std::size_t waits;
  };
  const Case cases[] = {
      {"once, then with its image", 1, true, 2, 1},
      {"for the whole download window of 900 s", 400, false, 180, 180},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeImageService service({.polls_until_done = 1});
    service.script(FakeImageEndpoint::poll,
                   repeated(poll_reply(" SUCCEEDED ", ""), c.without_image));
    FakeClock clock;
    LogLines log;
    ImageClientSettings settings = relay_settings(service, &clock);
    settings.log_callback = log.callback();
    MultiProviderImageClient client(settings);
    if (c.image) {
      EXPECT_EQ(client.generate_from_text("a cat"), service.image());
    } else {
      try {
        client.generate_from_text("a cat");
        FAIL() << "no failure";
      } catch (const CompletedResultPending& pending) {
        EXPECT_EQ(pending.task_id(), "task_1");
        // No reply named an address, so the task id is all the pending failure has to find the
        // image by.
        EXPECT_EQ(pending.result_url(), "");
        EXPECT_EQ(std::string(pending.what()),
                  "文生图服务端已完成100%"
                  "，但结果图连续15分钟未能下载；已记为待下载，禁止重新生成，task_id=task_1");
      }
    }
    EXPECT_EQ(service.tasks_created(), 1);
    EXPECT_EQ(static_cast<std::size_t>(service.polls()), c.polls);
    EXPECT_EQ(clock.sleeps(), std::vector<double>(c.waits, 5));
    EXPECT_EQ(log.count_containing("文生图异步任务已完成但没有 PNG URL，task_id=task_1: "),
              static_cast<int>(c.waits));
  }
}

// One service serves all the words, so the task number can grow from pass to pass and the check
// stops at the prefix task_. Case must not matter, and both spellings of the cancelled status are
// failures.
TEST_F(PollingTest, FinishedAndFailedStatusWords) {
  MultiProviderImageClient client = make_client();
  for (const std::string word : {"Canceled", "CANCELLED", "failed", "error", "rejected"}) {
    SCOPED_TRACE(word);
    service_.script(FakeImageEndpoint::poll, {poll_reply(word, "")});
    try {
      client.generate_from_text("a cat");
      FAIL() << "no failure";
    } catch (const std::exception& error) {
      EXPECT_NE(std::string(error.what()).find("异步任务失败，task_id=task_"), std::string::npos)
          << error.what();
    }
  }
}

// The service would need 1000 polls, far more than the time limit allows, so the client gives up
// on a task that is still running. It is therefore reported as kept, not as failed.
TEST_F(PollingTest, GenerationTimeOutWithoutResetKeepsTheTaskAtTheService) {
  FakeImageService slow({.polls_until_done = 1000});
  MultiProviderImageClient client(relay_settings(slow, &clock_));
  try {
    client.generate_from_text("a cat");
    FAIL() << "no failure";
  } catch (const ChargedConnectionReset&) {
    // Handlers are tried in order; the reset type comes first so that it is noticed even if it
    // would also match the handler below.
    FAIL() << "no reset was seen";
  } catch (const TaskKeptAtService& error) {
    EXPECT_EQ(std::string(error.what()), "文生图异步任务轮询超时，task_id=task_1");
    EXPECT_EQ(error.task_id(), "task_1");
  }
  EXPECT_EQ(slow.tasks_created(), 1);
  // Ten waits of 3 s reach the 30 s generation limit.
  EXPECT_EQ(sleeps(), (std::vector<double>(10, 3)));
}

// The reset does not end the poll. The client goes on asking until the limit but remembers what
// happened, and the same time-out then surfaces as a different type.
TEST_F(PollingTest, GenerationTimeOutAfterAResetIsAChargedConnectionReset) {
  FakeImageService slow({.polls_until_done = 1000});
  slow.script(FakeImageEndpoint::poll, {FakeReply::connection_reset()});
  MultiProviderImageClient client(relay_settings(slow, &clock_));
  try {
    client.generate_from_text("a cat");
    FAIL() << "no failure";
  } catch (const ChargedConnectionReset& error) {
    EXPECT_EQ(std::string(error.what()),
              "文生图任务已取得task_"
              "id，轮询期间发生10054且暂未取回结果；已保留原任务，停止重复提交，task_id=task_1");
    EXPECT_EQ(error.task_id(), "task_1");
  }
  EXPECT_EQ(slow.tasks_created(), 1);
}

// Each download fails with 503, so the window runs out after 900 / 5 = 180 waits. Unlike finished
// replies without an image, this failure carries the address, so the image can still be fetched
// without a new task.
TEST_F(PollingTest, DownloadWindowEndsInCompletedResultPendingWithTheResultUrl) {
  service_.script(FakeImageEndpoint::result, repeated(FakeReply::text("gone", 503), 400));
  MultiProviderImageClient client = make_client();
  try {
    client.generate_from_text("a cat");
    FAIL() << "no failure";
  } catch (const CompletedResultPending& pending) {
    EXPECT_EQ(pending.task_id(), "task_1");
    EXPECT_EQ(pending.result_url(), service_.result_url("task_1"));
    EXPECT_EQ(std::string(pending.what()),
              "文生图服务端已完成100%"
              "，但结果图连续15分钟未能下载；已记为待下载，禁止重新生成，task_id=task_1");
  }
  // 900 s of 5 s waits.
  EXPECT_EQ(sleeps().size(), 180u);
  EXPECT_EQ(service_.tasks_created(), 1);
}

/// A reply that announces a whole image but breaks off halfway through it.
FakeReply broken_off_image(const std::string& image) {
  FakeReply reply = FakeReply::bytes(image, "image/png");
  reply.truncate = true;
  return reply;
}

// The window does not fall below 900 s: a timeout of 10 still gives 180 waits, while 1000 gives
// 1000 / 5 = 200. Those 1000 s are 16.67 minutes and appear as 17, so the text rounds instead of
// cutting off.
TEST_F(PollingTest, ThePendingTextNamesTheLengthOfTheDownloadWindow) {
  struct Case {
    int timeout;
    const char* minutes;  // max(900, T) seconds in whole minutes
    std::size_t waits;    // of 5 s
  };
  for (const Case& c : {Case{10, "15", 180}, Case{1000, "17", 200}, Case{1800, "30", 360}}) {
    FakeClock clock;
    FakeImageService service({.polls_until_done = 1});
    // The 400 replies outlast even the longest case, which needs 360; otherwise the service's own
    // image would end the wait early.
    service.script(FakeImageEndpoint::result, repeated(FakeReply::text("gone", 503), 400));
    ImageClientSettings settings = relay_settings(service, &clock);
    settings.timeout = c.timeout;
    try {
      MultiProviderImageClient(settings).generate_from_text("a cat");
      // ADD_FAILURE does not return, unlike FAIL, so the wait count below and the remaining
      // timeouts are still checked.
      ADD_FAILURE() << "no failure for " << c.timeout;
    } catch (const CompletedResultPending& pending) {
      EXPECT_EQ(std::string(pending.what()),
                std::string("文生图服务端已完成100%，但结果图连续") + c.minutes +
                    "分钟未能下载；已记为待下载，禁止重新生成，task_id=task_1")
          << c.timeout;
    }
    EXPECT_EQ(clock.sleeps().size(), c.waits) << c.timeout;
  }
}

// Without a task id there is nothing to poll, so the address gets one try, and a reply that is no
// image turns the submission into the failure. Recording it as pending would promise a finished
// image that no reply has shown.
TEST_F(PollingTest, ReplyWithoutTaskIdWhoseAddressServesNoImageFailsAtOnce) {
  // A page cut short is still a page: breaking off leads to a retry when what arrived was part of
  // an image, as the next test shows.
  FakeReply broken_off_page = FakeReply::text("<html>" + std::string(400, 'x'), 200, "text/html");
  broken_off_page.truncate = true;
  const struct Case {
    const char* name;
    /// The address under "result_url" (which the creation reply's own image search does
    /// not read) instead of under "data"/"url".
    bool under_result_key;
    FakeReply result;
  } cases[] = {
      {"empty body", false, FakeReply::text("", 200)},
      {"a web page", false, FakeReply::text("<html>docs</html>", 200, "text/html")},
      {"busy", false, FakeReply::text("busy", 500)},
      {"missing", true, FakeReply::json(Json{{"error", "not found"}}, 404)},
      {"a page that breaks off", true, broken_off_page},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeImageService service({.polls_until_done = 1});
    const std::string url = service.result_url("direct");
    // The nested braces build an array holding one object, as in {"data":[{"url":"..."}]}.
    const Json created = c.under_result_key ? Json{{"result_url", url + "?sig=1"}}
                                            : Json{{"data", Json::array({{{"url", url}}})}};
    service.script(FakeImageEndpoint::generations, {FakeReply::json(created)});
    // Enough copies that a retry would meet the same reply and show up in the download count,
    // instead of ending in the service's own image.
    service.script(FakeImageEndpoint::result, repeated(c.result, 400));
    FakeClock clock;
    MultiProviderImageClient client(relay_settings(service, &clock));
    try {
      client.generate_from_text("a cat");
      FAIL() << "no failure";
    } catch (const CompletedResultPending&) {
      FAIL() << "recorded as pending";
    } catch (const std::exception& error) {
      EXPECT_NE(std::string(error.what())
                    .find("文生图异步提交成功，但返回中没有任务 ID：" + json_compact(created)),
                std::string::npos)
          << error.what();
    }
    // One try at the address (the creation reply's own, or the first one for a result key).
    EXPECT_EQ(service.downloads(), 1);
    EXPECT_TRUE(clock.sleeps().empty());
    EXPECT_EQ(service.polls(), 0);
  }
}

// Once part of an image has arrived, the address is known to hold one, so even the 500 that
// follows is retried: three requests and two waits for each form of the reply.
TEST_F(PollingTest, ReplyWithoutTaskIdWhoseImageBrokeOffIsFetchedAgainUnderItsAddress) {
  const std::string url = service_.result_url("direct");
  for (const Json& created : {Json{{"data", Json::array({{{"url", url + "?sig=secret"}}})}},
                              Json{{"result_url", url + "?sig=secret"}}}) {
    SCOPED_TRACE(created.dump());
    // Clearing the requests makes the count of 3 hold per pass, whereas clock_ and log_ run on and
    // are checked in total after the loop.
    service_.files().clear_requests();
    service_.script(FakeImageEndpoint::generations, {FakeReply::json(created)});
    service_.script(FakeImageEndpoint::result,
                    {broken_off_image(service_.image()), FakeReply::text("busy", 500)});
    MultiProviderImageClient client = make_client();

    EXPECT_EQ(client.generate_from_text("a cat"), service_.image());
    EXPECT_EQ(service_.files().count("GET", "/results/direct.png"), 3u);
    EXPECT_EQ(service_.polls(), 0);
  }
  EXPECT_EQ(sleeps(), (std::vector<double>{5, 5, 5, 5}));
  // Without a task id the lines name the address, without its query.
  const std::string address =
      "127.0.0.1:" + std::to_string(service_.files().port()) + "/results/direct.png";
  // The two passes have four failed downloads but three of these lines, so one failure goes by
  // without it.
  EXPECT_EQ(log_.count_containing("文生图任务已完成100%，但结果图下载被中断；保留原 task_id "
                                  "继续重试，不重新生成：result_url=" +
                                  address + "，原因="),
            3);
  EXPECT_EQ(log_.count_containing("task_id=，"), 0);
  // A query can carry a signature that grants access, so it must stay out of the log.
  EXPECT_EQ(log_.count_containing("sig="), 0);
}

// The first half lets the window run out, the second stops a new client during the same kind of
// download. The address is the one handle on the image here, so the exception keeps it in full
// with its query, while its text shows it without.
TEST_F(PollingTest, ReplyWithoutTaskIdWhoseImageNeverArrivesIsPendingUnderItsAddress) {
  const std::string url = service_.result_url("direct") + "?sig=secret";
  service_.script(FakeImageEndpoint::generations,
                  {FakeReply::json(Json{{"data", Json::array({{{"url", url}}})}})});
  service_.script(FakeImageEndpoint::result, repeated(broken_off_image(service_.image()), 400));
  MultiProviderImageClient client = make_client();
  const std::string address =
      "127.0.0.1:" + std::to_string(service_.files().port()) + "/results/direct.png";
  try {
    client.generate_from_text("a cat");
    FAIL() << "no failure";
  } catch (const CompletedResultPending& pending) {
    EXPECT_EQ(pending.task_id(), "");
    EXPECT_EQ(pending.result_url(), url);
    EXPECT_EQ(std::string(pending.what()),
              "文生图服务端已完成100%，但结果图连续15分钟未能下载；已记为待下载，禁止重新生成，"
              "result_url=" +
                  address);
  }
  // 900 s of 5 s waits, and the image was never asked for again.
  EXPECT_EQ(sleeps().size(), 180u);
  EXPECT_EQ(service_.api().count("POST", "/v1/images/generations"), 1u);

  // A stop during a wait names the address too.
  StopEvent stop;
  service_.script(FakeImageEndpoint::generations,
                  {FakeReply::json(Json{{"data", Json::array({{{"url", url}}})}})});
  MultiProviderImageClient stoppable = make_client(&stop);
  // Set before the call, so the first wait already meets it. The broken replies left over from the
  // 400 above keep the download failing, without which the client would not get to a wait.
  stop.set();
  try {
    stoppable.generate_from_text("a cat");
    FAIL() << "no failure";
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what()).find("文生图结果图下载已由用户停止，result_url=" + address),
              std::string::npos)
        << error.what();
  }
}

// Zero, an empty string and null do not count as ids, although the number 12 does in a later test.
// A reply that is an array must end in the same failure, not in an error from looking up its
// members.
TEST_F(PollingTest, ReplyWithoutTaskIdOrResultFails) {
  for (const Json& created :
       {Json{{"id", 0}}, Json{{"id", ""}}, Json{{"id", nullptr}}, Json::array({1, 2})}) {
    SCOPED_TRACE(created.dump());
    service_.script(FakeImageEndpoint::generations, {FakeReply::json(created)});
    MultiProviderImageClient client = make_client();
    try {
      client.generate_from_text("a cat");
      FAIL() << "no failure";
    } catch (const std::exception& error) {
      EXPECT_NE(std::string(error.what())
                    .find("文生图异步提交成功，但返回中没有任务 ID：" + json_compact(created)),
                std::string::npos)
          << error.what();
    }
  }
}

// An image in the creation reply takes precedence over the task id beside it: the client downloads
// at once and logs no created task.
TEST_F(PollingTest, ImageInTheCreationReplyNeedsNoPolling) {
  service_.script(
      FakeImageEndpoint::generations,
      {FakeReply::json(
          Json{{"id", "task_9"}, {"data", Json::array({{{"url", service_.result_url("x")}}})}})});
  MultiProviderImageClient client = make_client();
  EXPECT_EQ(client.generate_from_text("a cat"), service_.image());
  EXPECT_EQ(service_.polls(), 0);
  EXPECT_EQ(log_.count_containing("异步任务已创建"), 0);
}

TEST_F(PollingTest, StopDuringAWaitEndsThePoll) {
  StopEvent stop;
  FakeImageService slow({.polls_until_done = 1000});
  ImageClientSettings settings = relay_settings(slow, &clock_);
  settings.stop_event = &stop;
  // Setting the stop from the log callback places it after the first poll and before the next, so
  // the count of one poll is exact without a second thread.
  settings.log_callback = [&](const std::string& line) {
    if (line.find("异步任务状态") != std::string::npos) stop.set();
  };
  MultiProviderImageClient client(settings);
  try {
    client.generate_from_text("a cat");
    FAIL() << "no failure";
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what()).find("文生图异步轮询已由用户停止，task_id=task_1"),
              std::string::npos);
  }
  EXPECT_EQ(slow.polls(), 1);
}

// The id becomes part of the request path, so a number is turned into text and padding is removed:
// 12 stays 12, and "  abc " becomes abc. The finished reply carries its image inline, so one poll
// is enough.
TEST_F(PollingTest, NumericAndPaddedTaskIdsArePolledByTheirText) {
  for (const Json& id : {Json(12), Json("  abc ")}) {
    SCOPED_TRACE(id.dump());
    service_.api().clear_requests();
    service_.script(FakeImageEndpoint::generations, {FakeReply::json(Json{{"id", id}})});
    service_.script(FakeImageEndpoint::poll,
                    {FakeReply::json(Json{{"status", "succeeded"}, {"b64_json", "iVBORw0KGgo="}})});
    MultiProviderImageClient client = make_client();
    client.generate_from_text("a cat");
    const std::string expected = id.is_string() ? "abc" : "12";
    EXPECT_EQ(service_.api().count("GET", "/v1/images/generations/" + expected), 1u);
  }
}

}  // namespace
}  // namespace velmar

namespace velmar {
namespace {

/// Path and Authorization header of every result download the service received, sorted.
std::vector<std::string> download_keys(const FakeService& host) {
  std::vector<std::string> keys;
  for (const auto& request : host.requests()) {
    // Searching backwards from position 0 is a prefix test. A request without the header leaves a
    // trailing space after the path, which the expected strings below contain.
    if (request.path.rfind("/results/", 0) == 0)
      keys.push_back(request.path + " " + request.header("Authorization"));
  }
  // Sorting frees the comparison from the order of arrival: again.png stands before task_1.png
  // although it was requested later.
  std::sort(keys.begin(), keys.end());
  return keys;
}

// This test does not use the fixture, so it sets up the guard and the models itself. Its three
// services cover results on the API host, results on another host, and redirects.
TEST(ResultDownloadKey, OnlyTheRoutesOwnHostGetsTheKeyAndRedirectsNeverCarryIt) {
  ServicesGuard guard;
  ServicesGuard::set_models(test_client::relay_models());
  FakeClock clock;

  FakeImageService own({.polls_until_done = 1, .results_on_api_host = true});
  EXPECT_EQ(MultiProviderImageClient(relay_settings(own, &clock)).generate_from_text("a cat"),
            own.image());
  EXPECT_EQ(download_keys(own.api()),
            (std::vector<std::string>{"/results/task_1.png Bearer sk-test"}));

  FakeImageService other({.polls_until_done = 1});
  EXPECT_EQ(MultiProviderImageClient(relay_settings(other, &clock)).generate_from_text("a cat"),
            other.image());
  EXPECT_EQ(download_keys(other.files()), (std::vector<std::string>{"/results/task_1.png "}));

  // A redirect from the route's host, to another host or to the same one.
  FakeImageService redirected({.polls_until_done = 1, .results_on_api_host = true});
  redirected.script(FakeImageEndpoint::result,
                    {FakeReply::redirect(redirected.files().url("/results/elsewhere.png")),
                     FakeReply::redirect(redirected.api().url("/results/again.png"))});
  MultiProviderImageClient client(relay_settings(redirected, &clock));
  EXPECT_EQ(client.generate_from_text("a cat"), redirected.image());
  EXPECT_EQ(download_keys(redirected.files()),
            (std::vector<std::string>{"/results/elsewhere.png "}));
  // The second call creates task_2 and meets the second redirect. The request list still holds the
  // first call, so both requests with the key appear, while again.png came without it although the
  // host is the same.
  EXPECT_EQ(client.generate_from_text("a cat"), redirected.image());
  EXPECT_EQ(download_keys(redirected.api()),
            (std::vector<std::string>{"/results/again.png ", "/results/task_1.png Bearer sk-test",
                                      "/results/task_2.png Bearer sk-test"}));
}

}  // namespace
}  // namespace velmar
