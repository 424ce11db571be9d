/*
 * Drives the separate video window against a fake video service and clock, with real widgets and a
 * temporary folder tree. Tests open a window from the fixture's host, fill its variables, and
 * either start a run or call a close, open-folder or log function directly. Calls posted to the
 * window wait in the fixture's queue until the test thread pumps them, so a test decides whether
 * they arrive before or after the window goes. Errors of such calls land in `main_log`, while the
 * run's own lines land in `run_log`, and comparing the two shows what a closed window loses and
 * what it keeps.
 */
#include "video_window/video_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/task_threads.h"
#include "base/text.h"
#include "records/reserved_output_names.h"
#include "records/settings_file.h"
#include "separate_window/test_support.h"
#include "settings/test_support.h"
#include "testing/held_gate.h"
#include "testing/temp_dir.h"
#include "tk/test_interp.h"
#include "tk/ui_queue.h"
#include "video/test_support.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

class VideoWindowTest : public ::testing::Test {
 protected:
  // Builds the host a window is opened with. Its callbacks capture the fixture, so a run that may
  // still call them has to end before the fixture is torn down; that is why tests that close
  // mid-run wait for the run's threads.
  VideoWindowHost host() {
    VideoWindowHost host;
    host.main_window = &interp_.root();
    host.ui_poster = queue_.poster();
    host.settings = settings_member_access(settings_);
    host.main_output_dir = [this] { return (dir_ / "videos").string(); };
    // One paragraph per non-blank line, trimmed: "海边\n森林\n城市" gives three, and so three tasks in
    // text mode.
    host.parse_paragraphs = [](std::string_view text) {
      std::vector<std::string> out;
      for (const std::string& line : splitlines(text))
        if (!strip(line).empty()) out.push_back(strip(line));
      return out;
    };
    host.new_run_log_file = [this](std::string_view mode) {
      // The flag is read at the moment of the call, and the throw comes before a line is recorded,
      // so a test can make a start fail at its log file.
      if (fail_run_log) throw Error("日志文件夹不可写");
      write_run_log(dir_ / "run.log", "开始运行，模式：" + std::string(mode));
      return dir_ / "run.log";
    };
    // The path is ignored: lines for whichever file end up in the one `run_log` vector.
    host.write_run_log = [this](const fs::path&, std::string_view line) {
      write_run_log({}, line);
    };
    host.shell_open = [this](const fs::path& path) {
      opened.push_back(path);
      return true;
    };
    host.dialogs = &dialogs_;
    host.seams = video_test::seams_for(fake_, clock_);
    return host;
  }
  // Takes the same lock as `run_log_has`, so a run's thread may add a line while the test thread
  // searches.
  void write_run_log(const fs::path&, std::string_view line) {
    std::lock_guard lock(mutex_);
    run_log.emplace_back(line);
  }
  // Serves the queued window calls on the test thread until `done` holds. The result has to be
  // checked where the rest of a test depends on the condition.
  bool pump_until(const std::function<bool()>& done) {
    return testing::pump_window_calls(interp_, queue_, main_log, done);
  }
  std::string state_of(tk::Widget* widget) { return widget->cget("-state").str(); }
  // Matches a part of a line, so the tests can leave out the variable rest, such as the path after
  // "完成并保存：".
  bool run_log_has(const std::string& part) {
    std::lock_guard lock(mutex_);
    for (const std::string& line : run_log)
      if (contains(line, part)) return true;
    return false;
  }

  // A reference to a shared interpreter, not one owned by the fixture; a window left open would
  // outlast its test, so the tests destroy or close theirs.
  tk::Interp& interp_ = tk::testing::shared_interp();
  TempDir dir_;
  // Built from `dir_`, so it must stay declared after it; destruction in reverse order then also
  // ends it before the folder goes.
  ScopedProgramFolders folders_{dir_ / "program", dir_ / "appdata"};
  tk::UiQueue queue_;
  tk::RecordingDialogs dialogs_;
  Json settings_ = Json::object();
  FakeVideoService fake_;
  FakeClock clock_;
  // Guards `run_log`; `main_log` and `opened` are used here without it.
  std::mutex mutex_;
  std::vector<std::string> run_log;
  std::vector<std::string> main_log;
  std::vector<fs::path> opened;
  bool fail_run_log = false;
};

TEST_F(VideoWindowTest, ANewWindowOpensInTextModeAndTheModeRuleFollowsTheVariable) {
  auto s = open_video_generation_window(host());
  interp_.update();
  EXPECT_EQ(s->win->title(), "VelmarAI · 视频生成");
  EXPECT_EQ(interp_.call({"wm", "minsize", s->win->path()}).str(), "960 700");
  EXPECT_EQ(interp_.call({"wm", "transient", s->win->path()}).str(), interp_.root().path());
  EXPECT_EQ(s->mode_var->get(), "文生视频");
  EXPECT_EQ(s->model_var->get(), "seedance-2.0-fast");
  EXPECT_EQ(s->resolution_var->get(), "720p");
  EXPECT_EQ(s->output_dir_var->get(), (dir_ / "videos").string());
  EXPECT_TRUE(s->audio_var->get());
  EXPECT_EQ(state_of(s->image_entry), "disabled");
  EXPECT_EQ(s->prompt_info_var->get(), "文生视频：每段提示词生成1条视频");
  // Setting the variable is enough: the widgets and the hint follow it without a click on a mode
  // button.
  s->mode_var->set("图生视频");
  EXPECT_EQ(state_of(s->image_btn), "normal");
  EXPECT_EQ(s->prompt_info_var->get(), "图生视频：每张图片生成1条视频");
  // A text that is neither mode label leaves the image controls off, as text mode does.
  s->mode_var->set("别的模式");
  EXPECT_EQ(state_of(s->image_btn), "disabled");
  EXPECT_EQ(state_of(s->stop_btn), "disabled");
  s->win->destroy();
}

TEST_F(VideoWindowTest, ARunSavesEveryVideoLogsItAndEndsIdle) {
  auto s = open_video_generation_window(host());
  s->prompt_text->insert("1.0", "海边\n森林\n城市");
  s->concurrency_var->set("2");
  start_video(s);
  EXPECT_EQ(state_of(s->start_btn), "disabled");
  EXPECT_EQ(s->status_var->get(), "运行中：0/3");
  // The start button's return to "normal" serves as the sign that the run is over.
  ASSERT_TRUE(pump_until([&] { return state_of(s->start_btn) == "normal"; }));
  EXPECT_EQ(s->status_var->get(), "全部结束 · 成功3 · 失败0");
  EXPECT_EQ(s->video_progress->cget("-value").as_int(), 3);
  for (const char* name : {"text_video_00001.mp4", "text_video_00002.mp4", "text_video_00003.mp4"})
    EXPECT_EQ(read_file_bytes(dir_ / "videos" / name), fake_.video_bytes()) << name;
  // The log text is waited for separately from the button, so the test does not depend on which of
  // them is updated first.
  pump_until([&] { return contains(s->log_text->get(), "全部结束：成功 3，失败 0，未提交 0。"); });
  EXPECT_TRUE(contains(s->log_text->get(), "提交第 1 个任务：text_video_00001.mp4"));
  EXPECT_TRUE(run_log_has("开始运行，模式：文生视频"));
  EXPECT_TRUE(run_log_has("完成并保存："));
  const Json saved = parse_json(read_file_bytes(_settings_file()));
  EXPECT_EQ(saved["video_generation"].size(), 11u);
  // The variable held the text "2"; the saved member holds the number.
  EXPECT_EQ(saved["video_generation"]["concurrency"], 2);
  // The settings in memory and the file on disk have to agree after the save.
  EXPECT_EQ(settings_, saved);
  EXPECT_TRUE(main_log.empty());
  s->win->destroy();
}

TEST_F(VideoWindowTest, ClosingDuringARunKeepsTheRunLogAndItsLatePostsFailInTheMainLog) {
  // The first task's poll is held until the window is closed.
  HeldGate poll;
  fake_.http().on("GET", "/builtin/v1/videos/task_1", [&poll](const FakeRequest&) {
    poll.pass();
    return FakeReply::json({{"status", "completed"}});
  });
  auto s = open_video_generation_window(host());
  // Four prompts at the default concurrency of 1: with the first poll held, one task is in flight
  // and three are unsubmitted, which gives the counts 1, 0 and 3 below.
  s->prompt_text->insert("1.0", "一\n二\n三\n四");
  start_video(s);
  // Closing before the service has a task could stop the run with nothing submitted, and the
  // expected counts would not hold.
  ASSERT_TRUE(pump_until([&] { return !fake_.tasks().empty(); }));
  close_video_window(*s);
  poll.release();
  EXPECT_FALSE(s->win->alive());
  EXPECT_TRUE(s->stop_event->is_set());
  ASSERT_TRUE(pump_until([&] { return run_log_has("已停止新任务："); }));
  pump_until([&] { return main_log.size() >= 3; });
  // The progress value of the one task in flight and the two buttons; status texts only
  // change a variable and log lines after the close are dropped.
  EXPECT_EQ(main_log.size(), 3u) << ::testing::PrintToString(main_log);
  EXPECT_TRUE(run_log_has("已停止新任务：成功 1，失败 0，未提交 3。"));
  EXPECT_TRUE(fs::exists(dir_ / "videos" / "text_video_00001.mp4"));
  for (const std::string& line : main_log)
    EXPECT_TRUE(starts_with(line, "界面更新失败，已忽略：")) << line;
  // The poll handler refers to the local gate, so the run must end before this function returns.
  s->runs.wait_all();
}

TEST_F(VideoWindowTest, ALogLineAfterTheWindowIsGoneIsDroppedByItsClosedRoad) {
  auto s = open_video_generation_window(host());
  // No run is started here, so the log file is set by hand before the emitter is used.
  s->run_log_file->set(dir_ / "run.log");
  const auto emit = video_window_emit(s);
  emit("窗口还在");
  ASSERT_TRUE(pump_until([&] { return contains(s->log_text->get(), "窗口还在"); }));
  EXPECT_FALSE(s->log_road->closed());
  // Queued but not pumped before the window goes, so its turn comes when the log widget no longer
  // exists.
  emit("排队时窗口关闭");
  // Gone through the toolkit, as with the main window's end: no close call of the window's.
  s->win->destroy();
  EXPECT_TRUE(s->log_road->closed());
  EXPECT_FALSE(s->road->closed()) << "the run's other calls still reach the state";
  emit("窗口已不在");
  // An empty queue means both late lines have had their turn; an error from them would already be
  // in `main_log`.
  ASSERT_TRUE(pump_until([&] { return queue_.size() == 0; }));
  EXPECT_TRUE(main_log.empty()) << ::testing::PrintToString(main_log);
  EXPECT_TRUE(run_log_has("排队时窗口关闭"));
  EXPECT_TRUE(run_log_has("窗口已不在"));
}

TEST_F(VideoWindowTest, AStateDestroyedDuringARunLeavesNoCallOnItAndTheRunEndsOnItsOwn) {
  // The first task's poll is held until the window's state is gone.
  HeldGate poll;
  fake_.http().on("GET", "/builtin/v1/videos/task_1", [&poll](const FakeRequest&) {
    poll.pass();
    return FakeReply::json({{"status", "completed"}});
  });
  auto s = open_video_generation_window(host());
  s->prompt_text->insert("1.0", "一\n二\n三\n四");
  start_video(s);
  ASSERT_TRUE(pump_until([&] { return !fake_.tasks().empty(); }));
  EXPECT_EQ(s->runs.running(), 1u);
  close_video_window(*s);
  // A handle on the same count, kept past the state.
  const TaskThreads runs = s->runs;
  s.reset();
  poll.release();
  // This blocks the thread that serves the queue, so the run has to finish without waiting for its
  // posted calls.
  runs.wait_all();
  ASSERT_TRUE(pump_until([&] { return queue_.size() == 0; }));
  // Every call the run posted for the state was lost on its closed road, none ran on it.
  EXPECT_FALSE(main_log.empty());
  // The whole line is compared, unlike in the test that keeps the state alive: there the calls
  // still run and fail on dead widgets, here the closed road turns them away first.
  for (const std::string& line : main_log) EXPECT_EQ(line, "界面更新失败，已忽略：视频窗口已关闭");
  EXPECT_TRUE(run_log_has("已停止新任务：成功 1，失败 0，未提交 3。"));
  EXPECT_TRUE(fs::exists(dir_ / "videos" / "text_video_00001.mp4"));
}

TEST_F(VideoWindowTest, AFailedStartGivesItsNamesBackAndRestoresTheButtons) {
  fail_run_log = true;
  auto s = open_video_generation_window(host());
  s->prompt_text->insert("1.0", "一");
  EXPECT_THROW(start_video(s), Error);
  EXPECT_EQ(state_of(s->start_btn), "normal");
  EXPECT_EQ(state_of(s->stop_btn), "disabled");
  // This is the name the single prompt would have reserved; left in the process-wide set, it would
  // push a later start to "_2".
  EXPECT_FALSE(reserved_output_names().is_reserved(dir_ / "videos" / "text_video_00001.mp4"));
  s->win->destroy();
}

TEST_F(VideoWindowTest, OpenOutputOpensOnlyAnExistingFolder) {
  auto s = open_video_generation_window(host());
  s->output_dir_var->set("");
  open_video_output(*s);
  // A blank folder text is passed over silently, while a missing folder gets a message box.
  EXPECT_TRUE(dialogs_.calls.empty());
  s->output_dir_var->set((dir_ / "missing").string());
  open_video_output(*s);
  ASSERT_EQ(dialogs_.calls.size(), 1u);
  EXPECT_EQ(dialogs_.calls[0].text, "文件夹不存在");
  EXPECT_TRUE(opened.empty());
  fs::create_directories(dir_ / "present");
  s->output_dir_var->set((dir_ / "present").string());
  open_video_output(*s);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0].is_absolute());
  s->win->destroy();
}

TEST_F(VideoWindowTest, OpeningAndClosingMidRunTwentyTimesLeavesNoRunAndNoCrash) {
  // Each round's state goes out of scope, so the handles are kept here to wait on at the end.
  std::vector<TaskThreads> runs;
  for (int round = 0; round < 20; ++round) {
    auto s = open_video_generation_window(host());
    s->prompt_text->insert("1.0", "一\n二\n三");
    s->concurrency_var->set("2");
    start_video(s);
    close_video_window(*s);
    runs.push_back(s->runs);
  }
  // The name set is shared by the process, so it reaches zero when all the rounds' runs have given
  // their names back.
  ASSERT_TRUE(pump_until([&] { return reserved_output_names().size() == 0; }));
  pump_until([&] { return main_log.size() >= 60; });
  EXPECT_GE(main_log.size(), 60u) << "three end calls of each of the 20 runs";
  for (const std::string& line : main_log)
    EXPECT_TRUE(starts_with(line, "界面更新失败，已忽略：")) << line;
  for (const TaskThreads& run : runs) run.wait_all();
}

}  // namespace
}  // namespace velmar
