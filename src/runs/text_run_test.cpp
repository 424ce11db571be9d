/*
 * Runs the text-to-image start and run body on real threads against scripted or locally faked
 * image answers, then checks the logs, progress bar, output folder and run slot. `TextHarness`
 * puts its own clock, name set, control and event recorder into `TextRunDeps`; `start` launches a
 * run, and `ended` has to return true before its results are read. Where timing matters, a held
 * request keeps the run at a known point until the test calls `release`. `ServiceTextRun` swaps
 * the scripted generator for the real client talking to a fake service, which brings task
 * acceptance and polling into the checks.
 */
#include "runs/text_run.h"

#include <gtest/gtest.h>

#include <map>

#include "base/atomic_file.h"
#include "image_client/test_support.h"
#include "records/atomic_writes.h"
#include "records/failures.h"
#include "runs/test_support.h"
#include "settings/run_options_parse.h"
#include "settings/test_support.h"
#include "testing/fake_image_service.h"
#include "testing/temp_dir.h"

namespace velmar::runs {
namespace {

namespace fs = std::filesystem;

/// What one scripted request does.
enum class Outcome {
  image,
  ordinary,
  content,
  /// A content-policy refusal that the service gives only as the text of a general error.
  content_text,
  // A finished result that could not be fetched, raised with its task id and address; the prompt
  // must end after this one send.
  pending,
  // A connection reset, recognisable only by the error text; like `pending`, it ends the prompt
  // after one send.
  reset,
  // The primary route's failure limit, which stops the whole run and not only the prompt that met
  // it.
  limit,
  // The held kinds give the same answer as their plain namesakes, but block first until the test
  // calls `release`.
  held_image,
  held_ordinary,
  held_limit
};

/// A text-to-image generator whose answers are scripted per prompt (found by the prompt
/// text the request begins with); the last answer repeats.
class ScriptedTextGenerator : public ImageGenerator {
 public:
  explicit ScriptedTextGenerator(std::map<std::string, std::vector<Outcome>> script)
      : calls_(std::move(script)) {}
  std::string generate_from_images(const std::vector<fs::path>&, const std::string&,
                                   const ImageCallHooks&) override {
    throw Error("not used");
  }
  std::string generate_from_text(const std::string& prompt) override {
    // A prompt that matches no scripted start gets an image, so a harness with an empty script
    // succeeds for every prompt.
    Outcome outcome = Outcome::image;
    for (const std::string& start : calls_.names()) {
      // Matches by prefix, so text the run appends to the prompt does no harm. No scripted start
      // may be a prefix of another: both would use up an answer, and the later one would win.
      if (prompt.rfind(start, 0) == 0) outcome = calls_.next(start);
    }
    // The answer is drawn before the wait, so a held request already counts in `sends`, and what
    // it will answer is fixed before the test acts on the run.
    if (outcome == Outcome::held_image || outcome == Outcome::held_ordinary ||
        outcome == Outcome::held_limit) {
      calls_.hold("");
    }
    switch (outcome) {
      case Outcome::image:
      case Outcome::held_image:
        return fake_png_bytes(8, 8);
      case Outcome::ordinary:
      case Outcome::held_ordinary:
        throw Error("HTTP 503 Service Unavailable");
      case Outcome::content_text:
        // A plain `Error`, not the typed refusal, so the run has only the message to tell it from
        // an ordinary HTTP failure.
        throw Error("HTTP 400: Your request was rejected by the safety system.");
      case Outcome::limit:
      case Outcome::held_limit:
        throw PrimaryRouteFailureLimitReached("1K主线路连续失败");
      case Outcome::content:
        throw ContentSafetyRejected("content_policy_violation");
      case Outcome::pending:
        throw CompletedResultPending("task_7", "结果未能下载", "https://files.example/r.png");
      case Outcome::reset:
        throw Error("ConnectionResetError: [Errno 104] Connection reset by peer");
    }
    // Every enumerator above returns or throws; this only gives the function a value on the path
    // after the switch.
    return {};
  }
  std::string size() const override { return "64x64"; }
  /// Lets every held request go on.
  void release() { calls_.release_all(); }
  // Tests poll this to learn that requests really are in flight before they stop, pause or release
  // the run.
  int holding() const { return calls_.holding(); }
  int sends(const std::string& start) const { return calls_.calls(start); }

 private:
  test::ScriptedCalls<Outcome> calls_;
};

/// A text-to-image run on a scripted generator.
struct TextHarness {
  explicit TextHarness(std::map<std::string, std::vector<Outcome>> script)
      : generator(std::make_shared<ScriptedTextGenerator>(std::move(script))) {
    // With two pool threads, a third prompt has to wait while two requests are held. Tests that
    // need another number change `settings` before `start`.
    settings = Json{{"work_mode", "文生图"}, {"output_dir", (dir / "out").string()},
                    {"format", "jpg"},       {"background", "正常"},
                    {"size", "64x64"},       {"quality", "high"},
                    {"timeout", 1800},       {"concurrency", 2}};
    deps.control = control;
    deps.events = events;
    // The run waits on this clock, and `round_waits` reads the pauses back from its record of
    // sleeps.
    deps.clock = &clock;
    // A name set of the harness's own instead of the process-wide default, so tests do not take
    // names from each other and can check that a finished run leaves the set empty.
    deps.output_names = &names;
    // The 10 turns up again in the expected line "1K主线路已连续失败 10 次".
    deps.failure_threshold = [] { return 10LL; };
    // Captures `this`, and `deps` also points at the harness's clock and names, so a test must see
    // `ended` succeed before its harness goes out of scope.
    deps.make_generator = [this](const ImageClientSettings&) {
      return std::unique_ptr<ImageGenerator>(new Forwarding(generator));
    };
  }

  /// Keeps the scripted generator alive beyond the run's own pointer.
  struct Forwarding : ImageGenerator {
    // The run owns and destroys this wrapper, while the test keeps the shared generator and can
    // still read its counts after the run is over.
    explicit Forwarding(std::shared_ptr<ScriptedTextGenerator> real) : real(std::move(real)) {}
    std::string generate_from_images(const std::vector<fs::path>& p, const std::string& t,
                                     const ImageCallHooks& hooks) override {
      return real->generate_from_images(p, t, hooks);
    }
    std::string generate_from_text(const std::string& prompt) override {
      return real->generate_from_text(prompt);
    }
    std::string size() const override { return real->size(); }
    std::shared_ptr<ScriptedTextGenerator> real;
  };

  TextStart start(std::vector<std::string> paragraphs, std::int64_t count) {
    return start_text_generation(
        settings, TextStartInput{std::move(paragraphs), [count] { return count; }}, deps);
  }

  /// Waits until the run has ended and its thread, with all it held, is gone.
  bool ended(const TextStart& started) {
    // Waits for the end event first and the thread second: the end block can report before the
    // thread has let go of its request and name lease, and checks such as `names.size() == 0` need
    // both gone.
    return events->wait_ended() && started.worker != nullptr &&
           test::RecordingEvents::eventually([&] { return !started.worker->alive(); });
  }

  std::vector<double> round_waits() const {
    std::vector<double> waits;
    for (double seconds : clock.sleeps()) {
      // The shortest pause between rounds is 2 s, so this filter drops shorter sleeps, such as the
      // 0.05 s steps of `wait_for_text_runs`, and keeps each round pause.
      if (seconds >= 2) waits.push_back(seconds);
    }
    return waits;
  }

  // Declared first because `folders` and the settings take their paths from it; it is therefore
  // also destroyed last, after everything that uses the folder.
  TempDir dir;
  ScopedProgramFolders folders{dir / "program", dir / "appdata"};
  test::FastClock clock;
  ReservedOutputNames names;
  Json settings;
  std::shared_ptr<RunControl> control = std::make_shared<RunControl>();
  std::shared_ptr<test::RecordingEvents> events = std::make_shared<test::RecordingEvents>();
  std::shared_ptr<ScriptedTextGenerator> generator;
  // Declared last, so the raw pointers it holds to `clock` and `names` go before the objects they
  // point to.
  TextRunDeps deps;
};

// Each row runs one prompt to its end. As the last answer repeats, {ordinary} means 1 send + 5
// retries = 6, and {content} means 1 send + 3 content rounds = 4. {content, ordinary, image} is
// set aside, fails once in its content round, goes back to the ordinary queue as retry 1 of 5 and
// is saved on send 3.
TEST(TextRunThreads, SendsCountsAndLinesPerPromptFollowTheOutcomeTable) {
  struct Case {
    const char* name;
    std::vector<Outcome> script;
    int sends;
    long long counted;  // the progress bar's last value: the images saved
    std::string line;   // a run-log line that must be there
  };
  const Case cases[] = {
      {"always ordinary: six sends",
       {Outcome::ordinary},
       6,
       0,
       "文生图第 1 条普通故障已完成 5 次重试仍未返图，后续不再提交：HTTP 503"},
      {"always content: four sends",
       {Outcome::content},
       4,
       0,
       "文生图第 1 条内容政策拒绝重试已达 3 轮，后续不再提交：content_policy_violation"},
      {"content, then ordinary in a content round: queued again with count 1",
       {Outcome::content, Outcome::ordinary, Outcome::image},
       3,
       1,
       "文生图第 1 条普通故障未返图；准备第 1/5 次重试：HTTP 503"},
      {"a pending result is never sent again",
       {Outcome::pending},
       1,
       0,
       "task_id=task_7，result_url=https://files.example/r.png"},
      {"a reset is charged and never sent again",
       {Outcome::reset},
       1,
       0,
       "文生图第 1 条发生10054连接中断；已保留原任务，停止重复提交：图片任务发生连接重置(10054)"},
      {"an image", {Outcome::image}, 1, 1, "成功：text2image_00001.jpg"},
      {"a content refusal only in the error text: four sends, as a typed one",
       {Outcome::content_text},
       4,
       0,
       "文生图第 1 条内容政策拒绝重试已达 3 轮，后续不再提交：HTTP 400: Your request was rejected "
       "by the safety system."},
      {"a content refusal in the error text is set aside, not retried as ordinary",
       {Outcome::content_text, Outcome::image},
       2,
       1,
       "文生图第 1 条被平台内容政策拒绝；已暂存，其他任务跑完后重试 3 轮：HTTP 400: Your request "
       "was rejected by the safety system."},
  };
  for (const Case& c : cases) {
    // A new harness for each row: the output name 00001, the send counts and the logs must not
    // carry over from the row before.
    TextHarness run({{"第一条", c.script}});
    const TextStart started = run.start({"第一条"}, 1);
    ASSERT_FALSE(started.refusal) << c.name;
    ASSERT_TRUE(run.ended(started)) << c.name;
    EXPECT_EQ(run.generator->sends("第一条"), c.sends) << c.name;
    EXPECT_EQ(run.events->progress_values().back(), c.counted) << c.name;
    EXPECT_EQ(run.events->progress_maximum(), 1) << c.name;
    // The end says what is left, for the page that shows the run.
    EXPECT_EQ(run.control->run_end(), RunEnd::finished) << c.name;
    // With one prompt in the run, what is left is 1 - `counted`: 0 after a saved image, otherwise
    // 1.
    EXPECT_EQ(run.control->unfinished_at_end(), 1 - c.counted) << c.name;
    EXPECT_FALSE(run.control->run_end_resumable()) << c.name << ": no record to continue";
    EXPECT_TRUE(run.events->run_log_has(c.line)) << c.name;
    // The window announces the prompt once however often it is sent; the row with six sends still
    // expects a single line.
    EXPECT_EQ(run.events->window_lines_starting("发送任务：文生图第 1 条"), 1) << c.name;
    EXPECT_TRUE(run.events->owned_slot()) << c.name;
    // Only a saved image ends without the note of what did not come, in both logs.
    const bool saved = run.events->run_log_has("成功：text2image_00001.jpg");
    EXPECT_EQ(run.events->run_lines().back(),
              saved ? "文生图任务全部完成。" : "文生图任务结束：1 条提示词未能出图。")
        << c.name;
    const std::vector<std::string> window = run.events->window_lines();
    // The window's closing line points to the run log for the reason, and a success has no closing
    // line at all: its last entry is the saved file.
    EXPECT_EQ(window.back(), saved ? "完成：text2image_00001.jpg"
                                   : "文生图任务结束：1 条提示词未能出图，原因见运行日志。")
        << c.name;
  }
}

// Guards the classification by error text: had the refusal been taken for an ordinary failure, the
// prompt would have used the 5 quick retries instead of the 3 late content rounds.
TEST(TextRunThreads, AContentRefusalInTheErrorTextNeverCountsAsAnOrdinaryFailure) {
  TextHarness run({{"第一条", {Outcome::content_text}}});
  ASSERT_TRUE(run.ended(run.start({"第一条"}, 1)));
  EXPECT_EQ(run.events->run_lines_starting("文生图第 1 条普通故障"), 0);
  EXPECT_EQ(run.events->run_lines_starting("文生图第 1 条被平台内容政策拒绝；已暂存"), 1);
  // Only rounds 1 and 2 are reported as still refused; the third refusal gives the final line that
  // the outcome table checks.
  EXPECT_EQ(run.events->run_lines_starting("文生图第 1 条内容政策重试第 1/3 轮仍被拒绝"), 1);
  EXPECT_EQ(run.events->run_lines_starting("文生图第 1 条内容政策重试第 2/3 轮仍被拒绝"), 1);
  EXPECT_EQ(run.events->progress_values(), std::vector<long long>{0})
      << "no image: only the end sets the bar";
  EXPECT_TRUE(run.events->previews().empty());
}

TEST(TextRunThreads, AStopMidRoundLetsSentRequestsEndAndStartsNoOther) {
  // Two requests are sent and held; the third waits for a pool thread.
  TextHarness run(
      {{"一", {Outcome::held_image}}, {"二", {Outcome::held_ordinary}}, {"三", {Outcome::image}}});
  const TextStart started = run.start({"一", "二", "三"}, 3);
  // Both pool threads must be occupied before the stop, otherwise the stop could arrive before
  // either request was sent and the test would prove nothing.
  ASSERT_TRUE(test::RecordingEvents::eventually([&] { return run.generator->holding() == 2; }));
  // Stopping before releasing is essential: the held answers then reach a run that is already
  // stopped, so the 503 of prompt 2 comes after the stop for certain.
  run.control->stop();
  run.generator->release();
  ASSERT_TRUE(run.ended(started));
  const test::RecordingEvents& events = *run.events;
  EXPECT_EQ(events.window_lines_starting("完成：text2image_00001.jpg"), 1) << "a sent request ends";
  EXPECT_TRUE(fs::exists(run.dir / "out" / "text2image_00001.jpg"));
  EXPECT_EQ(events.previews().size(), 1u);
  EXPECT_TRUE(
      events.run_log_has("文生图第 2 条未完成；任务已停止，不再重试：HTTP 503 Service Unavailable"))
      << "a failure after the stop is not retried";
  EXPECT_TRUE(events.run_log_has("文生图第 3 条未完成；任务已停止，不再重试：任务已停止"));
  EXPECT_EQ(run.generator->sends("二"), 1);
  EXPECT_EQ(run.generator->sends("三"), 0) << "the waiting request is never sent";
  // The bar is set to 1 when the image is saved and to 1 again by the end of the run; neither the
  // failed prompt nor the unsent one moves it.
  EXPECT_EQ(events.progress_values(), (std::vector<long long>{1, 1})) << "only the image counts";
  EXPECT_TRUE(run.round_waits().empty()) << "no further round";
  EXPECT_EQ(events.run_lines_starting("文生图第 2 轮"), 0);
  EXPECT_EQ(events.run_lines().back(), "文生图任务已停止。");
  // The run itself says its end, with the two prompts left and nothing to continue.
  const std::vector<test::RecordingEvents::ToldEnd> told = events.told_ends();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].how, RunEnd::stopped_by_user);
  // Prompt 2, which failed after the stop, and prompt 3, which was never sent, are the two left.
  EXPECT_EQ(told[0].unfinished, 2);
  EXPECT_FALSE(told[0].resumable);
}

TEST(TextRunThreads, TheFailureLimitReachedByEveryPromptInFlightIsToldInTheWindowOnce) {
  TextHarness run({{"一", {Outcome::held_limit}},
                   {"二", {Outcome::held_limit}},
                   {"三", {Outcome::held_limit}}});
  // One thread per prompt, so that all three requests are in flight together and each meets the
  // limit itself.
  run.settings["concurrency"] = 3;
  const TextStart started = run.start({"一", "二", "三"}, 3);
  // Releasing earlier could let the first failure stop the run before the others were sent, and
  // then fewer than three failures would be logged.
  ASSERT_TRUE(test::RecordingEvents::eventually([&] { return run.generator->holding() == 3; }));
  run.generator->release();
  ASSERT_TRUE(run.ended(started));
  const std::string breaker = "1K主线路已连续失败 10 次，已停止本批后续测试";
  EXPECT_EQ(run.events->window_lines_starting(breaker), 1);
  EXPECT_EQ(run.events->run_lines_starting(breaker), 3) << "the run log keeps every failure";
  // The limit is the program's own stop, kept apart from `stopped_by_user`, which the user's stop
  // gives.
  EXPECT_EQ(run.control->run_end(), RunEnd::stopped_by_program);
  EXPECT_EQ(run.control->unfinished_at_end(), 3);
}

// Prompt 1 meets the limit while prompt 2 is in flight and prompts 3 and 4 wait for a thread: 2
// must still be saved, 3 and 4 must never be sent.
TEST(TextRunThreads, ThePrimaryRoutesFailureLimitStopsTheRunForEveryPrompt) {
  TextHarness run({{"一", {Outcome::held_limit}},
                   {"二", {Outcome::held_image}},
                   {"三", {Outcome::image}},
                   {"四", {Outcome::ordinary}}});
  const TextStart started = run.start({"一", "二", "三", "四"}, 4);
  ASSERT_TRUE(test::RecordingEvents::eventually([&] { return run.generator->holding() == 2; }));
  // The prompts not yet started wait in the pause, so that none is sent before the limit is
  // handled; the limit's stop then ends their wait.
  ASSERT_EQ(run.control->toggle_pause(), PauseChange::paused);
  // Frees both held requests at once. Whichever thread finishes first would take prompt 3, but the
  // pause set above keeps it from sending.
  run.generator->release();
  ASSERT_TRUE(run.ended(started));
  const test::RecordingEvents& events = *run.events;
  EXPECT_TRUE(
      events.run_log_has("1K主线路已连续失败 10 次，已停止本批后续测试，所有图片规格均只"
                         "使用一条线路：1K主线路连续失败"));
  EXPECT_EQ(events.window_lines_starting("完成：text2image_00002.jpg"), 1)
      << "the request sent with it still ends";
  EXPECT_TRUE(events.run_log_has("文生图第 3 条未完成；任务已停止，不再重试：任务已停止"));
  EXPECT_TRUE(events.run_log_has("文生图第 4 条未完成；任务已停止，不再重试：任务已停止"));
  EXPECT_EQ(run.generator->sends("一"), 1);
  EXPECT_EQ(run.generator->sends("三") + run.generator->sends("四"), 0);
  EXPECT_EQ(events.progress_values(), (std::vector<long long>{1, 1}))
      << "only the image counts, at its save and at the end";
  EXPECT_EQ(events.window_lines_starting("1K主线路已连续失败 10 次，已停止本批后续测试"), 1)
      << "the run stopped itself: the window says why";
  EXPECT_EQ(run.control->run_end(), RunEnd::stopped_by_program);
  // Prompts 1, 3 and 4 have no image; prompt 2 was saved, so 4 - 1 = 3 are left.
  EXPECT_EQ(run.control->unfinished_at_end(), 3);
  EXPECT_FALSE(run.control->run_end_resumable());
  EXPECT_TRUE(run.round_waits().empty());
  EXPECT_EQ(events.run_lines().back(), "文生图任务已停止。");
  EXPECT_FALSE(run.control->pause_flag()) << "the end block lifts the pause";
}

TEST(TextRunThreads, AFailedSaveEndsThePromptWithoutSendingItAgain) {
  TextHarness run({{"一", {Outcome::held_image}}, {"二", {Outcome::image}}});
  // A single thread sends prompt 2 only after prompt 1 is done, so both saves come after the
  // folder has been replaced.
  run.settings["concurrency"] = 1;
  const TextStart started = run.start({"一", "二"}, 2);
  // The start has made the output folder and the request is held before its save: the one moment
  // at which the folder can be swapped with a sure effect.
  ASSERT_TRUE(test::RecordingEvents::eventually([&] { return run.generator->holding() == 1; }));
  // A file where the output folder was: every save of the run fails.
  fs::remove_all(run.dir / "out");
  // A regular file under the folder's name makes saving fail, and the run cannot simply create the
  // folder again in its place.
  run.dir.write("out", "not a folder");
  run.generator->release();
  ASSERT_TRUE(run.ended(started));
  const test::RecordingEvents& events = *run.events;
  for (const char* i : {"1", "2"}) {
    EXPECT_EQ(events.run_lines_starting("文生图第 " + std::string(i) + " 条：" +
                                        std::string(GENERATED_IMAGE_SAVE_FAILED_PREFIX)),
              1)
        << i;
  }
  EXPECT_EQ(run.generator->sends("一"), 1) << "a generated image is never asked for again";
  EXPECT_EQ(run.generator->sends("二"), 1);
  EXPECT_EQ(events.progress_values(), std::vector<long long>{0}) << "no image moves no bar";
  EXPECT_TRUE(events.previews().empty());
  EXPECT_EQ(events.window_lines_starting("完成："), 0);
  EXPECT_TRUE(run.round_waits().empty()) << "nothing is left for another round";
  EXPECT_EQ(events.run_lines().back(), "文生图任务结束：2 条提示词未能出图。");
  // The names are given back although no file was ever written under them.
  EXPECT_EQ(run.names.size(), 0u);
}

// Ordinary failures alone end after 6 sends, so the script mixes both kinds to reach late rounds.
// A content round that fails ordinarily starts the ordinary count again at 1: send 1 is refused,
// sends 2 to 6 fail, send 7 is refused, and so on until the refusal on send 19 uses up the third
// content round.
TEST(TextRunThreads, RoundsWaitTwoSecondsMoreEachTimeUpToThirty) {
  // Content, five ordinary failures in content rounds, again and again: 19 rounds.
  std::vector<Outcome> script;
  for (int k = 0; k < 4; ++k) {
    script.push_back(Outcome::content);
    // Three blocks of 1 + 5 answers and a last refusal make 3 × 6 + 1 = 19 answers, one for each
    // round.
    if (k < 3) script.insert(script.end(), 5, Outcome::ordinary);
  }
  TextHarness run({{"第一条", script}});
  ASSERT_TRUE(run.ended(run.start({"第一条"}, 1)));
  EXPECT_EQ(run.generator->sends("第一条"), 19);
  // 18 pauses lie between 19 rounds. Round 14 gives 2 × 14 = 28 and round 15 gives 30; rounds 16
  // to 18 would give 32, 34 and 36 and are held at 30. No pause follows the last round.
  EXPECT_EQ(run.round_waits(), (std::vector<double>{2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26,
                                                    28, 30, 30, 30, 30}));
  EXPECT_TRUE(run.events->run_log_has("文生图内容政策拒绝任务重试第 3/3 轮：处理 1 条提示词。"));
}

TEST(TextRunThreads, NamesAvoidFilesOnDiskAndEachMainNameComesBeforeAnyTwin) {
  // The empty script answers every prompt with an image, so only the naming decides the outcome.
  TextHarness run({});
  run.dir.write("out/text2image_00001.jpg", "an earlier image");
  {
    // The lease lives only in this block. It must give its names back before the real run below,
    // which expects to get the same ones.
    OutputNameLease lease(run.names);
    const TextRunPlan plan =
        reserve_text_outputs(parse_text_run_options(run.settings), {"一", "二"}, lease);
    // The file on disk takes the plain name, so the main name gets "_2". The twin is looked up by
    // its own name: "text2image_00001.png" is free and keeps the plain number.
    EXPECT_EQ(plan.output_paths[0].filename(), "text2image_00001_2.jpg");
    EXPECT_EQ(plan.png_output_paths[0].filename(), "text2image_00001.png");
    EXPECT_EQ(plan.output_paths[1].filename(), "text2image_00002.jpg");
    EXPECT_EQ(plan.png_output_paths[1].filename(), "text2image_00002.png");
  }
  const TextStart started = run.start({"一", "二", "三"}, 2);
  ASSERT_TRUE(run.ended(started));
  // Three paragraphs with a count of 2 make two images; the count cuts the list from its end.
  EXPECT_EQ(started.image_count, 2);
  EXPECT_TRUE(fs::exists(run.dir / "out" / "text2image_00001_2.jpg"));
  EXPECT_TRUE(fs::exists(run.dir / "out" / "text2image_00002.jpg"));
  EXPECT_FALSE(fs::exists(run.dir / "out" / "text2image_00003.jpg"))
      << "the third paragraph is left";
  EXPECT_EQ(read_file_bytes(run.dir / "out" / "text2image_00001.jpg"), "an earlier image");
  EXPECT_EQ(run.names.size(), 0u) << "the finished run gave its names back";
}

// Checks which box each refused start shows, then that a valid start cuts the prompts to the
// count, and last how a transparent background changes the reserved names.
TEST(TextRunThreads, TheThreeChecksOfTheStartAndATransparentRun) {
  TextHarness run({});
  struct Case {
    const char* name;
    std::vector<std::string> paragraphs;
    std::function<std::int64_t()> count;
    std::string output_dir;
    std::string title;
  };
  const Case cases[] = {
      {"no paragraph, even without an output folder", {}, [] { return 1; }, "", "缺少提示词"},
      {"a count that is no number",
       {"一"},
       []() -> std::int64_t { throw Error("expected integer"); },
       "",
       "数量错误"},
      {"no output folder", {"一"}, [] { return 0; }, " ", "输出错误"},
  };
  for (const Case& c : cases) {
    // A copy for each row, because the second half of the test still needs the harness's own
    // output folder.
    Json settings = run.settings;
    settings["output_dir"] = c.output_dir;
    const TextStart started =
        start_text_generation(settings, TextStartInput{c.paragraphs, c.count}, run.deps);
    ASSERT_TRUE(started.refusal) << c.name;
    EXPECT_EQ(started.refusal->title, c.title) << c.name;
    // Still 0: a refused start must not open a run in the slot.
    EXPECT_EQ(run.control->active_generation_run_id(), 0) << c.name;
  }
  std::vector<std::string> prompts;
  // Calls the check directly, since the cut list of prompts is handed out through `prompts` and
  // does not show in a `TextStart`.
  EXPECT_FALSE(text_start_refusal(parse_text_run_options(run.settings),
                                  TextStartInput{{"一", "二"}, [] { return 0; }}, prompts));
  EXPECT_EQ(prompts, std::vector<std::string>{"一"}) << "a count of 0 or below runs one prompt";

  run.settings["background"] = "透明背景";
  OutputNameLease lease(run.names);
  const TextRunPlan plan =
      reserve_text_outputs(parse_text_run_options(run.settings), {"一"}, lease);
  // The settings still ask for jpg; the transparent background overrides that with PNG.
  EXPECT_EQ(plan.output_paths[0].filename(), "text2image_00001.png");
  // The main image is already a PNG, so the twin is the same path and no second name is reserved
  // for it.
  EXPECT_EQ(plan.png_output_paths[0], plan.output_paths[0]);
}

// The run id must keep the end block of a stopped run that finishes late from resetting the pause
// and buttons of the run that followed it.
TEST(TextRunThreads, AnOlderRunsEndLeavesTheNewerRunAlone) {
  TextHarness run({{"慢", {Outcome::held_image}}});
  run.control->set_worker(std::make_shared<WorkerLiveness>());
  const TextStart first = run.start({"慢"}, 1);
  // The older run's request is held, so the run is still going when the newer one begins.
  ASSERT_TRUE(test::RecordingEvents::eventually([&] { return run.generator->holding() == 1; }));
  run.control->stop();
  // A new run takes the slot while the old one finishes; it is paused.
  const RunTicket newer = run.control->begin_run();
  run.control->set_worker(std::make_shared<WorkerLiveness>());
  run.control->toggle_pause();
  run.generator->release();
  ASSERT_TRUE(run.ended(first));
  EXPECT_EQ(newer.run_id, first.run_id + 1);
  // The older run did report its end, but as one that no longer held the slot.
  EXPECT_FALSE(run.events->owned_slot());
  EXPECT_TRUE(run.control->pause_flag()) << "the older run's end leaves the pause alone";
  EXPECT_EQ(run.events->run_lines().back(), "文生图任务已停止。");
}

TEST(TextRunThreads, AFailingSetUpStillRunsTheEndBlock) {
  TextHarness run({});
  // The start itself returns normally, so the factory's failure belongs to the run thread, where
  // it must still pass through the end block and release the names.
  run.deps.make_generator = [](const ImageClientSettings&) -> std::unique_ptr<ImageGenerator> {
    throw Error("客户端无法创建");
  };
  const TextStart started = run.start({"一"}, 1);
  ASSERT_TRUE(run.ended(started));
  EXPECT_TRUE(run.events->owned_slot()) << "the buttons are reset";
  EXPECT_EQ(run.events->run_lines_starting("文生图任务异常：客户端无法创建"), 1);
  EXPECT_EQ(run.names.size(), 0u);
}

TEST(TextRunThreads, ClosingTheWindowEndsAPausedRunSoThatTheProcessCanEnd) {
  TextHarness run({{"一", {Outcome::held_image}}, {"二", {Outcome::image}}});
  // With one thread, prompt 2 cannot be sent before prompt 1 is done, and by then the pause is
  // already set.
  run.settings["concurrency"] = 1;
  const TextStart started = run.start({"一", "二"}, 2);
  ASSERT_TRUE(test::RecordingEvents::eventually([&] { return run.generator->holding() == 1; }));
  run.control->toggle_pause();  // the first request is already sent; the second waits
  run.generator->release();
  // Once prompt 1 is saved, the only thing left is prompt 2, held back by the pause: the state in
  // which closing could otherwise leave a thread waiting forever.
  ASSERT_TRUE(test::RecordingEvents::eventually(
      [&] { return run.events->window_lines_starting("完成：text2image_00001.jpg") == 1; }));
  run.control->shut_down();  // the main window is destroyed while the run is paused
  ASSERT_TRUE(run.ended(started));
  EXPECT_TRUE(wait_for_text_runs(run.clock, 60));
  // The count covers the whole process, so 0 also relies on earlier tests having seen their runs
  // through to the end.
  EXPECT_EQ(text_runs_in_flight(), 0);
  EXPECT_FALSE(run.control->pause_flag());
  EXPECT_EQ(run.events->run_lines().back(), "文生图任务已停止。");
  EXPECT_EQ(run.generator->sends("二"), 0) << "the paused request was never sent";
}

/// The files in `folder`.
std::size_t images_in_folder(const fs::path& folder) {
  std::size_t n = 0;
  // Looks only at the folder itself and throws if it does not exist; a started run has created it
  // by then.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    // Counts every regular file whatever its name, so a PNG twin or a leftover partial file would
    // show up as an extra image.
    n += entry.is_regular_file() ? 1 : 0;
  }
  return n;
}

/// The real generator, whose every answered text-to-image request then fails on this side (as
/// a failure after the service's answer that no new request can cure).
class FailingAfterTheAnswer : public ImageGenerator {
 public:
  explicit FailingAfterTheAnswer(std::unique_ptr<ImageGenerator> real) : real_(std::move(real)) {}
  std::string generate_from_images(const std::vector<fs::path>&, const std::string&,
                                   const ImageCallHooks&) override {
    throw Error("not used");
  }
  std::string generate_from_text(const std::string& prompt) override {
    // Hands over to the overload with hooks, so the request fails in the same way whichever of the
    // two the run calls.
    return generate_from_text(prompt, {});
  }
  std::string generate_from_text(const std::string& prompt, const ImageCallHooks& hooks) override {
    // The result is dropped on purpose: by now the service has accepted and finished the task. An
    // error of the real generator passes through unchanged and is not replaced by the one below.
    real_->generate_from_text(prompt, hooks);
    throw Error("图片处理失败：无法读取返回的图片");
  }
  std::string size() const override { return real_->size(); }

 private:
  std::unique_ptr<ImageGenerator> real_;
};

/// A text run whose one client talks to the fake image service on its own clock, which
/// moves only with the client's waits, so that no poll limit depends on the machine's speed.
struct ServiceTextRun {
  ServiceTextRun() {
    test_client::ServicesGuard::set_models(test_client::relay_models());
    // Works on a copy of the current services and changes only the key and the generation address
    // before putting it in place.
    BuiltinServices builtin = *builtin_services();
    builtin.builtin_api_key = "sk-test";
    builtin.builtin_generation_url = service.base_url();
    replace_builtin_services(builtin);
    // Replaces the harness's scripted factory. It reads `fail_after_answer` when the run creates
    // its generator, so a test may set the flag at any time before `start`.
    run.deps.make_generator = [this](const ImageClientSettings& client) {
      ImageClientSettings settings = client;
      settings.send_system = test_client::no_system_route;
      // Poll limits are measured on this clock and the pauses between rounds on the harness's
      // clock; the two do not affect each other.
      settings.clock = &client_clock;
      std::unique_ptr<ImageGenerator> real = make_client_image_generator(settings);
      if (!fail_after_answer) return real;
      return std::unique_ptr<ImageGenerator>(new FailingAfterTheAnswer(std::move(real)));
    };
  }

  // Declared before `run`, as are the service and the client clock, so all three outlive the
  // harness whose generators use them.
  test_client::ServicesGuard services;
  FakeImageService service{{.polls_until_done = 1}};
  FakeClock client_clock;
  /// The generator fails after every answer of the service (`FailingAfterTheAnswer`).
  bool fail_after_answer = false;
  TextHarness run{std::map<std::string, std::vector<Outcome>>{}};
};

// Once the service has accepted a task, neither a poll timeout nor an HTTP error while polling may
// lead to a second creation, which would ask for the same image twice.
TEST(TextRunThreads, APromptWhoseAcceptedTaskIsNotFetchedIsSentOnceAndNamedInTheWindow) {
  struct Case {
    const char* name;
    /// The service keeps every task unfinished (past the poll's time limit).
    bool unfinished;
    /// The first poll replies, before the service's own behaviour (finished at once).
    std::vector<FakeReply> polls;
    /// The run-log line of the prompt's end begins so.
    std::string run_line;
  };
  const FakeReply status =
      FakeReply::json(Json{{"id", "task_1"}, {"status", "in_progress"}, {"progress", "10%"}});
  const FakeReply gone = FakeReply::json(Json{{"error", "task not found"}}, 404);
  // Two endings are told apart: this one, where the task may still exist (timeout, 401, 403), and
  // `gone_line`, where the service answers that it does not (404, 410).
  const std::string kept =
      "文生图第 1 条的任务已被服务端受理但未取回结果；已保留原任务，停止重复提交：";
  const std::string gone_line =
      "文生图第 1 条的任务已被服务端受理，但服务端答复任务已不存在；停止重复提交：";
  // A 404 at the first poll settles the matter at once, while the 410 after a seen status has to
  // come three times in a row, as the "连续3次" in its expected line shows.
  const Case cases[] = {
      {"still processing at the poll's time limit",
       true,
       {},
       kept + "文生图异步任务轮询超时，task_id=task_1"},
      {"404 at its first poll",
       false,
       {gone},
       gone_line + "文生图异步轮询失败 HTTP 404，task_id=task_1: "},
      {"410 three times after a status",
       false,
       {status, FakeReply::text("gone", 410), FakeReply::text("gone", 410),
        FakeReply::text("gone", 410)},
       gone_line +
           "文生图已付费任务在服务端已不存在 HTTP 410、410、410（连续3次），task_id=task_1"},
      {"401 after a status",
       false,
       {status, FakeReply::text("no", 401)},
       kept + "文生图异步轮询失败 HTTP 401，task_id=task_1: "},
      {"403 at its first poll",
       false,
       {FakeReply::text("no", 403)},
       kept + "文生图异步轮询失败 HTTP 403，task_id=task_1: "},
  };
  for (const Case& c : cases) {
    // A new service for each row, so that its first task is again task_1, the id written into the
    // expected lines.
    ServiceTextRun fixture;
    TextHarness& run = fixture.run;
    fixture.service.keep_tasks_unfinished(c.unfinished);
    fixture.service.script(FakeImageEndpoint::poll, c.polls);
    run.settings["timeout"] = 30;  // a generation limit of 30 s on the client's clock

    ASSERT_TRUE(run.ended(run.start({"第一条"}, 1))) << c.name;
    EXPECT_EQ(fixture.service.tasks_created(), 1) << c.name << ": the prompt was sent once";
    // The window names the task id as well, so the user can identify the accepted task without
    // opening the run log.
    EXPECT_EQ(run.events->window_lines_starting("文生图第 1 条未出图：已受理的任务不再重新提交，"
                                                "task_id=task_1"),
              1)
        << c.name;
    EXPECT_EQ(run.events->run_lines_starting(c.run_line), 1) << c.name;
    EXPECT_EQ(run.events->run_lines_starting("文生图第 1 条普通故障"), 0) << c.name;
    EXPECT_EQ(run.events->progress_values().back(), 0) << c.name;
  }
}

// Compares tasks created with images saved. A completed reply without an image is only polled
// again, giving 1 creation and 1 image; an error after the answer gives 1 and 0; a task reported
// as failed counts as an ordinary failure and is created anew, giving 2 and 1.
TEST(TextRunThreads, AnAcceptedPromptIsSentAgainOnlyWhenTheServiceSaysItsTaskFailed) {
  struct Case {
    const char* name;
    /// The first poll replies, before the service's own behaviour (finished at once).
    std::vector<FakeReply> polls;
    /// The request fails on this side after the service's answer.
    bool fails_after_answer;
    int creations;
    /// Images saved.
    long long saved;
    /// A run-log line beginning so must be there.
    std::string run_line;
  };
  const FakeReply without_image =
      FakeReply::json(Json{{"id", "task_1"}, {"status", "completed"}, {"progress", "100%"}});
  // The one reply in the table that permits a new creation, because the service itself declares
  // the task over without a result.
  const FakeReply failed = FakeReply::json(
      Json{{"id", "task_1"}, {"status", "failed"}, {"error", {{"message", "boom"}}}});
  const Case cases[] = {
      {"finished without an image, then with one: asked again, never created again",
       {without_image},
       false,
       1,
       1,
       "成功：text2image_00001"},
      {"a failure on this side after the service's answer",
       {},
       true,
       1,
       0,
       "文生图第 1 条的任务已被服务端受理但未取回结果；已保留原任务，停止重复提交："},
      {"the service says the task failed: sent again",
       {failed},
       false,
       2,
       1,
       "文生图第 1 条普通故障未返图；准备第 1/5 次重试：OpenAI兼容模式全部尝试失败："
       "文生图异步任务失败，task_id=task_1"},
  };
  for (const Case& c : cases) {
    ServiceTextRun fixture;
    TextHarness& run = fixture.run;
    fixture.service.script(FakeImageEndpoint::poll, c.polls);
    // Has to be set before `start`, since the generator is wrapped, or not, at the moment it is
    // created.
    fixture.fail_after_answer = c.fails_after_answer;

    ASSERT_TRUE(run.ended(run.start({"第一条"}, 1))) << c.name;
    EXPECT_EQ(fixture.service.tasks_created(), c.creations) << c.name;
    EXPECT_EQ(run.events->progress_values().back(), c.saved) << c.name;
    EXPECT_EQ(run.events->run_lines_starting(c.run_line), 1) << c.name;
    // The folder must hold exactly the saved images: none after the failure on this side, and a
    // single file even where the prompt was created twice.
    EXPECT_EQ(images_in_folder(run.dir / "out"), static_cast<std::size_t>(c.saved)) << c.name;
    if (c.fails_after_answer) {
      EXPECT_EQ(run.events->window_lines_starting(
                    "文生图第 1 条未出图：已受理的任务不再重新提交，task_id=task_1"),
                1)
          << c.name;
    }
  }
}

}  // namespace
}  // namespace velmar::runs
