// The per-call acceptance hook and the continuation of a task accepted in an earlier run.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "image_client/image_client.h"
#include "image_client/test_support.h"
#include "records/failures.h"
#include "testing/fake_image_service.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

using test_client::LogLines;
using test_client::relay_settings;
using test_client::ServicesGuard;

// Each test talks to a fake relay service that finishes a task on its second poll, with a fake
// clock whose waits can be counted. Clients from make_client() share the service, the clock and
// the log, so a task accepted through one client can be continued through another, as a later run
// would do.
class ContinueTaskTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so guard_ is in place when the models are
  // changed.
  ContinueTaskTest() {
    ServicesGuard::set_models(test_client::relay_models());
    dir_.write("cup.png", fake_png_bytes(16, 16));
  }

  // `stop` goes into the settings as a plain pointer, so the event must outlive the client.
  MultiProviderImageClient make_client(StopEvent* stop = nullptr) {
    ImageClientSettings settings = relay_settings(service_, &clock_);
    settings.log_callback = log_.callback();
    settings.stop_event = stop;
    settings.upload_parent = dir_.path();
    return MultiProviderImageClient(settings);
  }

  /// A task the service accepted but whose call was stopped right after the acceptance (as
  /// a killed run leaves it).
  AcceptedTask accepted_then_stopped() {
    // Declared before the client, so that it is destroyed after the client that points to it.
    StopEvent stop;
    MultiProviderImageClient client = make_client(&stop);
    std::optional<AcceptedTask> accepted;
    ImageCallHooks hooks;
    // The hook runs inside generate_from_images, so setting the event here stops the call between
    // the acceptance and the first poll, while the task stays open at the service.
    hooks.accepted = [&](const AcceptedTask& task) {
      accepted = task;
      stop.set();
    };
    EXPECT_THROW(client.generate_from_images({dir_ / "cup.png"}, "a cup", hooks), Error);
    EXPECT_TRUE(accepted.has_value());
    // gtest's ASSERT macros cannot be used in a function that returns a value, so a missing task
    // is reported above and an empty one is returned instead of reading an empty optional.
    return accepted.value_or(AcceptedTask{});
  }

  // Counts each GET since the last clear_requests(), at whatever address. Compared with the
  // requests at one task's address, it shows whether a poll went elsewhere.
  std::size_t polls_sent() const {
    std::size_t n = 0;
    for (const FakeRequest& request : service_.api().requests()) {
      n += request.method == "GET" ? 1 : 0;
    }
    return n;
  }

  // Declared first and so destroyed last, after the service, the clock and the log.
  ServicesGuard guard_;
  FakeClock clock_;
  FakeImageService service_{{.polls_until_done = 2}};
  TempDir dir_;
  LogLines log_;
};

TEST_F(ContinueTaskTest, TheHookOfACallHearsItsTaskIdBeforeTheFirstPollAndOnlyForThatCall) {
  MultiProviderImageClient client = make_client();
  std::vector<AcceptedTask> heard;
  std::vector<int> polls_when_heard;
  ImageCallHooks hooks;
  hooks.accepted = [&](const AcceptedTask& task) {
    heard.push_back(task);
    polls_when_heard.push_back(service_.polls());
  };
  EXPECT_EQ(client.generate_from_images({dir_ / "cup.png"}, "a cup", hooks), service_.image());
  // No hooks here: if the client kept the hook of the first call, `heard` would get a second
  // entry.
  EXPECT_EQ(client.generate_from_images({dir_ / "cup.png"}, "a mug"), service_.image());
  ASSERT_EQ(heard.size(), 1u) << "the second call has hooks of its own (none)";
  EXPECT_FALSE(heard[0].task_id.empty());
  EXPECT_EQ(heard[0].provider, "中转站");
  EXPECT_EQ(heard[0].endpoint, service_.base_url() + "/images/edits");
  EXPECT_EQ(polls_when_heard, std::vector<int>{0});
}

TEST_F(ContinueTaskTest, AFailingHookIsLoggedAndTheTaskIsPolledOnWithoutASecondCreation) {
  MultiProviderImageClient client = make_client();
  ImageCallHooks hooks;
  // Stands for a caller that cannot store the task. Its exception must not end the call, since the
  // task is already running at the service.
  hooks.accepted = [](const AcceptedTask&) { throw Error("磁盘已满"); };
  EXPECT_EQ(client.generate_from_images({dir_ / "cup.png"}, "a cup", hooks), service_.image());
  EXPECT_EQ(service_.tasks_created(), 1);
  EXPECT_EQ(log_.count_containing("记录已受理任务失败，继续轮询"), 1);
}

// The hook is called once at the acceptance and once before each poll until a call returns. With
// two failures that is at 0 polls (acceptance), 0 (before the first poll) and 1 (before the
// second), where it holds. A hook that goes on failing meets all four polls, so 1 + 4 = 5 calls,
// at 0, 0, 1, 2 and 3.
TEST_F(ContinueTaskTest, AFailedHookIsCalledAgainBeforeEachPollUntilItHoldsAndIsLoggedOnce) {
  struct Case {
    const char* name;
    /// How many calls of the hook fail before one holds (a large number: all of them).
    int failing;
    int calls;
    /// The polls sent before the call that held.
    std::vector<int> polls_at_calls;
    int caught_up_lines;
  };
  // Two busy replies, then the task's own two polls: four polls in all.
  const Case cases[] = {
      {"the record is back after two failed tries", 2, 3, {0, 0, 1}, 1},
      {"the record never comes back", 1000, 5, {0, 0, 1, 2, 3}, 0},
  };
  for (const Case& c : cases) {
    // A service of its own per case lets the poll and task counts start at zero.
    FakeImageService service{{.polls_until_done = 2}};
    service.script(FakeImageEndpoint::poll,
                   {FakeReply::text("busy", 502), FakeReply::text("busy", 502)});
    LogLines log;
    ImageClientSettings settings = relay_settings(service, &clock_);
    settings.log_callback = log.callback();
    settings.upload_parent = dir_.path();
    MultiProviderImageClient client(settings);
    std::vector<int> polls_at_calls;
    std::vector<std::string> ids;
    ImageCallHooks hooks;
    hooks.accepted = [&](const AcceptedTask& task) {
      ids.push_back(task.task_id);
      polls_at_calls.push_back(service.polls());
      // `ids` already includes this call: with `failing` = 2, calls 1 and 2 throw and call 3
      // holds.
      if (static_cast<int>(ids.size()) <= c.failing) throw Error("No space left on device");
    };
    EXPECT_EQ(client.generate_from_images({dir_ / "cup.png"}, "a cup", hooks), service.image())
        << c.name;
    EXPECT_EQ(service.tasks_created(), 1) << c.name;
    EXPECT_EQ(static_cast<int>(ids.size()), c.calls) << c.name;
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u) << "one task: " << c.name;
    EXPECT_EQ(polls_at_calls, c.polls_at_calls) << c.name;
    EXPECT_EQ(log.count_containing("记录已受理任务失败，继续轮询：task_id=" + ids.front()), 1)
        << "the failure is logged once: " << c.name;
    EXPECT_EQ(log.count_containing("已受理任务已补记：task_id=" + ids.front()), c.caught_up_lines)
        << c.name;
  }
}

TEST_F(ContinueTaskTest, AStoppedTaskIsContinuedThroughBusyRepliesAtTheCurrentEndpoint) {
  const AcceptedTask accepted = accepted_then_stopped();
  // From here on the service's list holds just the requests of the continuation.
  service_.api().clear_requests();
  service_.script(FakeImageEndpoint::poll,
                  {FakeReply::text("<html>bad gateway</html>", 502, "text/html")});
  MultiProviderImageClient client = make_client();
  // The stored endpoint only has to share the origin: the address is the current one.
  const StoredTask stored{accepted.task_id, accepted.provider, service_.base_url() + "/old/path"};
  EXPECT_EQ(client.continue_task(stored), service_.image());
  EXPECT_EQ(service_.tasks_created(), 1) << "nothing was created again";
  const std::vector<FakeRequest> polls =
      service_.api().requests("GET", "/v1/images/edits/" + accepted.task_id);
  // Equal counts mean that no poll went to the stored "/old/path".
  EXPECT_EQ(polls.size(), polls_sent());
  EXPECT_EQ(polls.size(), 3u) << "one busy reply, then the task's own two polls";
  EXPECT_EQ(polls[0].header("Authorization"), "Bearer sk-test");
}

// Each case expects ContinuedTaskGone with its reason after a fixed number of polls. Gone answers
// (404 or 410, mixed or not) must come three times in a row, while 401, 403 and a "failed" status
// end it at the first. A task of another origin or provider, or with an id that cannot go into an
// address, is refused without any request.
TEST_F(ContinueTaskTest, AStoredTaskIsGivenUpOnlyOnThreeGoneAnswersInARowOrARefusal) {
  struct Case {
    const char* name;
    std::vector<FakeReply> polls;
    StoredTask stored;
    GoneReason reason;
    std::size_t polls_sent;
    /// The text given up with ("" when not checked).
    std::string text;
  };
  const std::string edits = service_.base_url() + "/images/edits";
  const Json failed{{"id", "t1"}, {"status", "failed"}, {"error", {{"message", "boom"}}}};
  const StoredTask earlier{"t1", "中转站", edits};
  const FakeReply not_found = FakeReply::text("gone", 404);
  const FakeReply gone = FakeReply::text("gone", 410);
  // The id was the service's own answer: a gone answer counts only when it repeats.
  const Case cases[] = {
      {"404 three times",
       {not_found, not_found, not_found},
       earlier,
       GoneReason::not_found,
       3,
       "图生图已付费任务在服务端已不存在 HTTP 404、404、404（连续3次），task_id=t1"},
      {"410, then 404 twice",
       {gone, not_found, not_found},
       earlier,
       GoneReason::not_found,
       3,
       "图生图已付费任务在服务端已不存在 HTTP 410、404、404（连续3次），task_id=t1"},
      {"401", {FakeReply::text("no", 401)}, earlier, GoneReason::unauthorized, 1, ""},
      {"403", {FakeReply::text("no", 403)}, earlier, GoneReason::unauthorized, 1, ""},
      {"failed status", {FakeReply::json(failed)}, earlier, GoneReason::failed, 1, ""},
      {"another origin",
       {},
       {"t1", "中转站", "https://elsewhere.example/v1/images/edits"},
       GoneReason::not_this_route,
       0,
       ""},
      {"another provider", {}, {"t1", "OpenAI", edits}, GoneReason::not_this_route, 0, ""},
      {"an id with a slash", {}, {"../t1", "中转站", edits}, GoneReason::not_this_route, 0, ""},
      {"an empty id", {}, {"", "中转站", edits}, GoneReason::not_this_route, 0, ""},
  };
  for (const Case& c : cases) {
    service_.api().clear_requests();
    service_.script(FakeImageEndpoint::poll, c.polls);
    MultiProviderImageClient client = make_client();
    try {
      client.continue_task(c.stored);
      ADD_FAILURE() << c.name << ": continued";
    } catch (const ContinuedTaskGone& gone_task) {
      EXPECT_EQ(gone_task.reason(), c.reason) << c.name << ": " << gone_task.what();
      if (!c.text.empty()) {
        EXPECT_EQ(std::string(gone_task.what()), c.text) << c.name;
      }
    }
    EXPECT_EQ(polls_sent(), c.polls_sent) << c.name;
    // None of these endings may fall back to creating the task, and so paying for it, again.
    EXPECT_TRUE(service_.api().requests("POST", "/v1/images/edits").empty()) << c.name;
  }
}

TEST_F(ContinueTaskTest, AStoredTaskOfAnOlderRecordIsFetchedOnTheCurrentRoute) {
  const AcceptedTask accepted = accepted_then_stopped();
  MultiProviderImageClient client = make_client();
  // An empty provider and endpoint are taken as the current route, whereas filled-in values that
  // differ are refused.
  const StoredTask stored{accepted.task_id, "", ""};
  EXPECT_EQ(client.continue_task(stored), service_.image());
  EXPECT_EQ(service_.tasks_created(), 1);
}

TEST_F(ContinueTaskTest, AStoredTaskIsPolledForAWholeLimitFromItsFirstPollThenKeptAtTheService) {
  const AcceptedTask accepted = accepted_then_stopped();
  service_.keep_tasks_unfinished(true);
  // The clock may already carry sleeps of the stopped call, so the new ones are told apart by this
  // length.
  const std::vector<double> before = clock_.sleeps();
  MultiProviderImageClient client = make_client();
  try {
    client.continue_task(StoredTask{accepted.task_id, accepted.provider, accepted.endpoint});
    FAIL() << "continued";
  } catch (const ContinuedTaskGone& gone) {
    FAIL() << "given up without the service's word: " << gone.what();
  } catch (const TaskKeptAtService& kept) {
    EXPECT_EQ(kept.task_id(), accepted.task_id);
    EXPECT_EQ(std::string(kept.what()), "图生图异步任务轮询超时，task_id=" + accepted.task_id);
  }
  // The generation limit of 30 s from the first poll: ten polls, 3 s apart.
  const std::vector<double> sleeps = clock_.sleeps();
  EXPECT_EQ(std::vector<double>(sleeps.begin() + static_cast<long>(before.size()), sleeps.end()),
            std::vector<double>(10, 3));
  // The requests were not cleared in this test, so exactly ten also shows that the stopped call
  // sent no poll.
  EXPECT_EQ(service_.api().requests("GET", "/v1/images/edits/" + accepted.task_id).size(), 10u);
  EXPECT_EQ(service_.tasks_created(), 1);
}

TEST_F(ContinueTaskTest, ARefusalOfATaskAcceptedInThisRunKeepsItAtTheService) {
  // A task of this run that failed once and is continued: its key created it.
  for (const int status : {401, 403}) {
    SCOPED_TRACE(status);
    service_.script(FakeImageEndpoint::poll, {FakeReply::text("no", status)});
    MultiProviderImageClient client = make_client();
    // The last value says that the task was accepted in this run. With it a 401 or 403 ends in
    // TaskKeptAtService, while the same answers for a task of an earlier run end in
    // ContinuedTaskGone as unauthorized.
    EXPECT_THROW(client.continue_task(StoredTask{"t1", "中转站", "", true}), TaskKeptAtService);
  }
}

// The flags of the stored task vary but the outcome must not: the 404 is logged once and polled
// past, and the picture comes back without a new creation.
TEST_F(ContinueTaskTest, ATaskWhoseStatusWasSeenBeforeIsNotGivenUpOnOneGoneAnswer) {
  struct Case {
    const char* name;
    bool accepted_this_run;
    bool finished;
  };
  // A relay node that does not know the task answers 404 too: once the service has spoken of
  // it (in this run's earlier call, by reporting it finished, or by giving the id an earlier
  // run stored), one such answer proves nothing.
  const Case cases[] = {
      {"accepted in this run and continued after a failure", true, false},
      {"a pending download of an earlier run", false, true},
      {"a task of an earlier run, whose id was the service's answer", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AcceptedTask accepted = accepted_then_stopped();
    // accepted_then_stopped() has just created a task with a POST, which would break the check for
    // no POST below.
    service_.api().clear_requests();
    service_.script(FakeImageEndpoint::poll,
                    {FakeReply::json(Json{{"error", "task not found"}}, 404)});
    LogLines log;
    ImageClientSettings settings = relay_settings(service_, &clock_);
    settings.log_callback = log.callback();
    MultiProviderImageClient client(settings);
    EXPECT_EQ(client.continue_task(StoredTask{accepted.task_id, accepted.provider,
                                              accepted.endpoint, c.accepted_this_run, c.finished}),
              service_.image());
    EXPECT_EQ(
        log.count_containing("异步轮询暂时不可用 HTTP 404，保留原 task_id 继续查询：task_id=" +
                             accepted.task_id),
        1);
    EXPECT_EQ(service_.api().requests("GET", "/v1/images/edits/" + accepted.task_id).size(), 3u)
        << "the 404, then the task's own two polls";
    EXPECT_TRUE(service_.api().requests("POST", "/v1/images/edits").empty());
  }
}

TEST_F(ContinueTaskTest, AFinishedTaskIsFetchedForTheDownloadWindowFromItsFirstPoll) {
  const AcceptedTask accepted = accepted_then_stopped();
  // Only 180 polls fit into the window, so 400 busy replies cannot run out and let the task
  // finish.
  service_.script(FakeImageEndpoint::poll,
                  std::vector<FakeReply>(400, FakeReply::text("bad gateway", 502)));
  const std::size_t before = clock_.sleeps().size();
  MultiProviderImageClient client = make_client();
  try {
    // The two flags are accepted_this_run = false and finished = true. The second one selects the
    // download window of 900 s instead of the 30 s limit.
    client.continue_task(
        StoredTask{accepted.task_id, accepted.provider, accepted.endpoint, false, true});
    FAIL() << "continued";
  } catch (const CompletedResultPending& pending) {
    EXPECT_EQ(pending.task_id(), accepted.task_id);
    EXPECT_EQ(std::string(pending.what()),
              "图生图服务端已完成100%，但结果图连续15分钟未能下载；已记为待下载，禁止重新生成，"
              "task_id=" +
                  accepted.task_id);
  } catch (const std::exception& other) {
    FAIL() << "not timed by the download window: " << other.what();
  }
  // 900 s of 5 s waits, not the generation limit of 30 s.
  EXPECT_EQ(clock_.sleeps().size() - before, 180u);
  EXPECT_EQ(service_.tasks_created(), 1);
}

// An id becomes the last part of the poll address, so characters that would end or change the
// path, such as "/", "?", "#" and "%", are refused, as are blanks and non-ASCII text. Ids made of
// dots alone are refused too, because "." and ".." have a meaning of their own in a path, while
// "..x" is an ordinary name.
TEST(TaskIds, OnlyPlainIdsGoIntoAPollAddress) {
  EXPECT_TRUE(is_plain_task_id("task_1"));
  EXPECT_TRUE(is_plain_task_id("img-9f3a.2:x"));
  for (const char* id : {"task_01HX", "cgt-20250101-abc", "a.b:c", "0", "..x"}) {
    EXPECT_TRUE(is_plain_task_id(id)) << id;
  }
  for (const char* id :
       {"", "a/b", "../x", ".", "..", "...", "a b", "a?b", "a?b=1", "id#1", "a%2Fb", "任务"}) {
    EXPECT_FALSE(is_plain_task_id(id)) << id;
  }
  // Every character is allowed here; the id is refused for its length alone.
  EXPECT_FALSE(is_plain_task_id(std::string(129, 'a')));
}

}  // namespace
}  // namespace velmar
