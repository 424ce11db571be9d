/*
 * Checks how queued window calls, log lines and counter commands reach the main window, and how
 * run logs and escaped errors are recorded. Tests that drain by hand fill the application's
 * queues, call _drain_log_queue for one immediate pass and then read the log view or the returned
 * PumpPass; the timer test turns the event loop instead. Each test builds its own
 * MainWindowFixture, so only steps within one test share queues and view.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "app/main_window_log_pump.h"
#include "app/main_window_test_support.h"
#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/text.h"
#include "logs/callback_guard.h"
#include "logs/queue_pump.h"
#include "logs/run_log.h"
#include "tk/ui_queue.h"

namespace velmar {
namespace {

using testing::MainWindowFixture;

std::vector<std::string> log_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (const std::string& line : splitlines(text)) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The message of a log line, without its time.
std::string message_of(const std::string& line) {
  // Cuts at the first bracket and space, so "[t] a] b" gives "a] b"; a line without them comes
  // back whole.
  const std::size_t end = line.find("] ");
  return end == std::string::npos ? line : line.substr(end + 2);
}

TEST(MainWindowLog, OnePassRunsTheWindowCallsFirstThenShowsTheLines) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  f.logged();  // the start-up lines
  // The view must be empty here, since the messages are later compared as an exact list.
  app.main_window().panels().prompt_source().log_text().erase("1.0", "end");
  std::vector<std::string> order;
  app.log("第一行");
  app.window_ui_queue().poster().post([&] { order.push_back("call 1"); });
  app.window_ui_queue().poster().post([] { throw Error("按钮已不存在"); });
  app.window_ui_queue().poster().post([&] {
    order.push_back("call 3");
    // A call queued by a call runs in the same pass.
    app.window_ui_queue().poster().post([&] { order.push_back("call 4"); });
  });
  // Joining before the pass fixes the worker's line as the second in the queue, whatever the
  // thread timing.
  std::thread worker([&app] { app.log("  来自 工作线程   "); });
  worker.join();

  const logs::PumpPass pass = app._drain_log_queue();
  // The second call throws, yet the third and the one it posts still run: one failure does not end
  // the batch.
  EXPECT_EQ(order, (std::vector<std::string>{"call 1", "call 3", "call 4"}));
  EXPECT_EQ(pass.calls_failed, 1U);
  std::vector<std::string> messages;
  for (const std::string& line :
       log_lines(app.main_window().panels().prompt_source().log_text().get()))
    messages.push_back(message_of(line));
  // The padding around the worker's text is gone but its inner space stays. The failure's line
  // comes last because the other two were already queued when the calls ran.
  EXPECT_EQ(messages, (std::vector<std::string>{"第一行", "来自 工作线程",
                                                "界面更新失败，已忽略：按钮已不存在"}));
  EXPECT_TRUE(app.log_pump_armed());
}

TEST(MainWindowLog, CounterCommandsChangeTheBackgroundWaitingCount) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Json>> commands;
    std::string shown;
  };
  // The cases share one window, so the count carries over, and a case that needs a known start
  // sets it with bgset first. The first case relies on a start value of 0: 1 + 1 - 1 gives 1.
  // Going down from 0 stays at 0, and 2.9 counts as 2.
  const Case cases[] = {
      {"two up, one down", {{"bgdelta", 1}, {"bgdelta", 1}, {"bgdelta", -1}}, "后台等待：1"},
      {"never below 0", {{"bgset", 0}, {"bgdelta", -1}}, "后台等待：0"},
      {"set", {{"bgset", 4}}, "后台等待：4"},
      {"a fraction is cut", {{"bgset", 0}, {"bgdelta", 2.9}}, "后台等待：2"},
      {"other kinds change nothing", {{"bgset", 3}, {"bgwhatever", 7}}, "后台等待：3"},
  };
  for (const Case& c : cases) {
    for (const auto& [kind, number] : c.commands)
      app.window_log_queue().put(logs::CounterCommand{kind, number});
    app._drain_log_queue();
    EXPECT_EQ(app.main_window().vars().background_waiting_var.get(), c.shown) << c.name;
  }
  // A malformed command is dropped with a line; the pump goes on.
  app.window_log_queue().put(logs::CounterCommand{"bgdelta", "x"});
  // Queued behind the malformed command, so its appearance in the view proves that the pass went
  // on beyond the bad entry.
  app.log("之后");
  EXPECT_TRUE(should_rearm(app._drain_log_queue()));
  const std::string log = app.main_window().panels().prompt_source().log_text().get();
  EXPECT_TRUE(contains(log, std::string(logs::COUNTER_MALFORMED))) << log;
  EXPECT_TRUE(contains(log, "之后")) << log;
}

TEST(MainWindowLog, ThePumpRunsOnItsOwnEvery150Ms) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  EXPECT_TRUE(app.log_pump_armed());
  app.log("由泵显示");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!contains(app.main_window().panels().prompt_source().log_text().get(), "由泵显示") &&
         std::chrono::steady_clock::now() < until) {
    // Timers fire only while the event loop runs, so the test turns it by hand and leaves the pass
    // itself to the pump.
    f.interp->update();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(contains(app.main_window().panels().prompt_source().log_text().get(), "由泵显示"));
  EXPECT_TRUE(app.log_pump_armed());
}

TEST(MainWindowLog, NoPassIsArmedOnceTheMainWindowIsGone) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  ASSERT_TRUE(app.log_pump_armed());
  bool ran = false;
  // Posted while the window still exists, so it is the pass, not the poster, that has to refuse
  // it.
  app.window_ui_queue().poster().post([&] { ran = true; });
  f.interp->call({"destroy", "."});
  const logs::PumpPass pass = app._drain_log_queue();
  EXPECT_TRUE(pass.window_gone);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(app.log_pump_armed());
}

TEST(MainWindowLog, AWindowCallThatClosesTheWindowEndsThePump) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  bool later = false;
  // Both calls are queued before the pass. The first destroys the window, so the second must be
  // skipped although it waits in the same queue; a check at the start of the pass alone would let
  // it run.
  app.window_ui_queue().poster().post([&] { f.interp->call({"destroy", "."}); });
  app.window_ui_queue().poster().post([&] { later = true; });
  EXPECT_TRUE(app._drain_log_queue().window_gone);
  EXPECT_FALSE(later);
  EXPECT_FALSE(app.log_pump_armed());
}

TEST(MainWindowLog, AWindowCallPostedAfterTheApplicationClosedItsQueueIsDropped) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  // Taken before the close, as a worker would; it stays usable afterwards and reports a refusal by
  // returning false.
  const tk::UiPoster poster = app.window_ui_queue().poster();
  bool before = false;
  bool after = false;
  EXPECT_TRUE(poster.post([&] { before = true; }));
  // As the application's end does first; a worker may still hold the poster then.
  app.window_ui_queue().close();
  EXPECT_FALSE(poster.post([&] { after = true; }));
  EXPECT_TRUE(poster.closed());
  app._drain_log_queue();
  EXPECT_FALSE(before) << "a call queued before the close is dropped with the queue";
  EXPECT_FALSE(after);
}

TEST(MainWindowLog, TheLogViewKeepsItsLastLines) {
  // The index names the first line kept, which is lines minus cap plus one: 5001 - 5000 + 1 gives
  // "2.0", and 3 - 1 + 1 gives "3.0".
  EXPECT_EQ(log_view_cut_index(5000, 5000), "");
  EXPECT_EQ(log_view_cut_index(5001, 5000), "2.0");
  EXPECT_EQ(log_view_cut_index(3, 1), "3.0");

  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  // With 25 lines over the cap, the first message kept is number 26; any start-up lines are older
  // and fall out too.
  const int total = ProductImageApp::LOG_VIEW_LINE_CAP + 25;
  for (int i = 1; i <= total; ++i) app.log("行 " + std::to_string(i));
  app._drain_log_queue();
  const std::vector<std::string> lines =
      log_lines(app.main_window().panels().prompt_source().log_text().get());
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(ProductImageApp::LOG_VIEW_LINE_CAP));
  EXPECT_EQ(message_of(lines.back()), "行 " + std::to_string(total));
  EXPECT_EQ(message_of(lines.front()), "行 " + std::to_string(total - lines.size() + 1));
}

TEST(MainWindowLog, RunLogsGoToTheLogFolderAndOpenThroughTheOpener) {
  std::vector<std::filesystem::path> opened;
  bool opener_works = false;
  AppEnvironment environment;
  environment.shell_open = [&](const std::filesystem::path& path) {
    opened.push_back(path);
    return opener_works;
  };
  MainWindowFixture f(std::nullopt, {}, environment);
  ProductImageApp& app = *f.app;
  EXPECT_EQ(app.run_log_folder(), f.dir_.path() / "日志");
  EXPECT_FALSE(app.current_run_log_file());

  const std::filesystem::path log = app._new_run_log_file("图生图");
  app._write_run_log(log, "第二条");
  EXPECT_EQ(app.current_run_log_file(), log);
  EXPECT_EQ(log.parent_path(), app.run_log_folder());
  EXPECT_TRUE(starts_with(log.filename().string(), "运行日志_"));
  const std::string written = read_file_bytes(log);
  // Creating the file already wrote the opening line with the mode, hence two lines after a single
  // _write_run_log.
  EXPECT_EQ(log_lines(written).size(), 2U) << written;
  EXPECT_TRUE(contains(written, "] 开始运行，模式：图生图\r\n[")) << written;
  EXPECT_TRUE(ends_with(written, "] 第二条\r\n")) << written;

  app.open_run_log_file();
  ASSERT_EQ(opened.size(), 1U);
  EXPECT_EQ(opened[0], log);
  ASSERT_EQ(f.dialogs.calls.size(), 1U);
  EXPECT_EQ(f.dialogs.calls[0].kind, tk::MessageKind::error);
  EXPECT_EQ(f.dialogs.calls[0].title, "打开失败");
  EXPECT_TRUE(starts_with(f.dialogs.calls[0].text, "无法打开运行日志："))
      << f.dialogs.calls[0].text;
  EXPECT_EQ(f.dialogs.calls[0].parent, app.path());

  opener_works = true;
  app.open_run_log_file();
  EXPECT_EQ(opened.size(), 2U);
  // Still the one box from the failed attempt; a successful open adds none.
  EXPECT_EQ(f.dialogs.calls.size(), 1U);
}

// Every road by which the toolkit runs C++ or Tcl code of the window ends in the guard.
TEST(MainWindowLog, AnErrorEscapingAWindowCallbackIsLoggedAndTheWindowGoesOn) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  f.logged();
  struct Case {
    const char* name;
    std::function<void()> raise;
    std::string text;
  };
  tk::Widget& target = app.main_window().panels().parameters().quality_box();
  target.bind("<<Boom>>", [] { throw Error("绑定出错"); });
  ActionButton button(app, {{"-text", "x"}});
  button.set_action([] { throw Error("按钮出错"); });
  // Enabled first, because a disabled Tk button ignores invoke.
  button.configure({{"-state", "normal"}});
  const Case cases[] = {
      {"a binding", [&] { target.event_generate("<<Boom>>"); }, "绑定出错"},
      {"a button command", [&] { button.invoke(); }, "按钮出错"},
      {"a timer",
       [&] {
         // This only schedules the call; the error is raised inside update(), where no caller of
         // after() could catch it.
         app.after(0, [] { throw Error("定时出错"); });
         f.interp->update();
       },
       "定时出错"},
      {"a Tcl background error",
       [&] {
         // A failing script run by after has no calling script, so Tcl hands its error to the
         // background error handler.
         f.interp->call({"after", "0", "error 后台出错"});
         f.interp->update();
       },
       "后台出错"},
  };
  for (const Case& c : cases) {
    const std::optional<std::filesystem::path> before = app.current_run_log_file();
    EXPECT_NO_THROW(c.raise()) << c.name;
    const std::string log = f.logged();
    EXPECT_TRUE(contains(log, std::string(logs::CALLBACK_ERROR_LOG) + c.text)) << c.name << log;
    const std::optional<std::filesystem::path> report = app.current_run_log_file();
    ASSERT_TRUE(report) << c.name;
    EXPECT_NE(report, before) << c.name << ": a new run log for each error";
    const std::string written = read_file_bytes(*report);
    EXPECT_TRUE(contains(written, "开始运行，模式：界面异常")) << c.name;
    EXPECT_TRUE(contains(written, c.text)) << c.name << written;
    EXPECT_FALSE(app._callback_exception_active()) << c.name;
    // Cleared so that the next case can only match its own line.
    app.main_window().panels().prompt_source().log_text().erase("1.0", "end");
    // Run logs are named to the microsecond; the next one must not share the name.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The window keeps working.
  app.log("仍在运行");
  EXPECT_TRUE(contains(f.logged(), "仍在运行"));
}

TEST(MainWindowLog, TheInterpreterGetsItsOwnHandlerBackWithTheWindow) {
  MainWindowFixture f;
  // Only the application goes; the interpreter stays with the fixture and can still report errors.
  f.app.reset();
  // The guard is gone with the window: an error now reaches the interpreter's default
  // handler, never a freed guard.
  ::testing::internal::CaptureStderr();
  f.interp->report_callback_error(std::make_exception_ptr(Error("窗口之后的错误")));
  EXPECT_TRUE(contains(::testing::internal::GetCapturedStderr(), "窗口之后的错误"));
}

}  // namespace
}  // namespace velmar
