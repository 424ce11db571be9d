/*
 * Checks the start-up sequence and the crash path through `run_entry_point` and `crash_path`,
 * without opening a window. `StartUp` fills a `LaunchSteps` with lambdas that append their names
 * to a shared list, so a test sets failure switches, runs the entry point and compares the order
 * of calls, the exit code and the recorded messages. `CrashRepairCheck` instead takes the real
 * steps and feeds only the crash path, with a fake HTTP service answering the update check. Both
 * fixtures register their own message recorder in `SetUp` and remove it in `TearDown`, because it
 * is reached through a process-wide pointer. The last test calls the text builder directly.
 */
#include "launch/launch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "launch/crash_log.h"
#include "platform/message_box.h"
#include "platform/program_dir.h"
#include "platform/scoped_env_for_test.h"
#include "runtime/credential_store.h"
#include "runtime/runtime_seams.h"
#include "runtime/test_support.h"
#include "runtime/updater_launch.h"
#include "testing/fake_service.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

using platform::PreWindowMessageKind;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

/// Start-up steps that record their calls, with a message recorder in place.
class StartUp : public ::testing::Test {
 protected:
  // The lambdas capture `this` and read the switches when they are called, so a test may change a
  // member after `SetUp` and still affect the run. Calling it again puts every step back to its
  // recording form but clears none of the recorded data.
  void SetUp() override {
    platform::set_pre_window_messages(&messages_);
    steps_.configure_bundled_runtime = [this] { calls_.push_back("environment"); };
    steps_.acquire_single_instance = [this] {
      calls_.push_back("guard");
      return guard_;
    };
    steps_.server_enabled = [this] {
      calls_.push_back("server_enabled");
      return server_enabled_;
    };
    // Runs on the fetch's own thread; the wait for the thread orders its record before the
    // main thread's next one.
    steps_.install_runtime_credentials = [this](bool force) {
      // No lock guards `calls_`: the main thread adds nothing between starting the fetch and
      // having waited for it. A step recorded in that span would race with this line.
      calls_.push_back(force ? "credentials(force)" : "credentials");
      if (during_fetch_) during_fetch_();
      // An injected error is thrown after the call was recorded and before `image_key_` is read,
      // so it takes precedence over the key flag.
      if (credential_error_) std::rethrow_exception(credential_error_);
      return image_key_;
    };
    steps_.install_thread_hook = [this] { calls_.push_back("thread_hook"); };
    steps_.set_up_main_module = [this] { calls_.push_back("set_up"); };
    // Models the toolkit step in three stages: a failure before `ready` is asked, an orderly
    // return when it answers false, and a failure of the application after it answered true.
    // `during_toolkit_` runs first, while the fetch may still be under way.
    steps_.run_application = [this](const std::function<bool()>& ready) {
      if (during_toolkit_) during_toolkit_();
      if (toolkit_error_) std::rethrow_exception(toolkit_error_);
      ready_answers_.push_back(ready());
      if (!ready_answers_.back()) return;
      calls_.push_back("application");
      if (application_error_) std::rethrow_exception(application_error_);
    };
    // The flag is part of the recorded name, so a plain "repair" in an expected list also proves
    // that the check was asked to leave entry bundles out.
    steps_.check_startup_updates = [this](bool include_entry) {
      calls_.push_back(include_entry ? "repair(entry)" : "repair");
      if (repair_error_) std::rethrow_exception(repair_error_);
      return repair_status_;
    };
    steps_.write_crash_log = [this](const std::string& title, const std::string& detail) {
      calls_.push_back("crash_log");
      crash_title_ = title;
      crash_detail_ = detail;
      // Thrown after the call and its arguments were recorded, so a test can still see that
      // writing was attempted.
      if (log_fails_) throw Error("磁盘已满");
      return std::filesystem::path("/程序/日志/崩溃日志_2026-03-10_14-05-09_042117.txt");
    };
  }
  // `messages_` dies with the fixture, so the global pointer to it has to go first.
  void TearDown() override { platform::set_pre_window_messages(nullptr); }

  LaunchSteps steps_;
  platform::RecordingPreWindowMessages messages_;
  std::vector<std::string> calls_;
  SingleInstance guard_ = SingleInstance::acquired;
  bool server_enabled_ = true;
  bool image_key_ = true;
  std::exception_ptr credential_error_;
  std::exception_ptr toolkit_error_;
  std::exception_ptr application_error_;
  std::exception_ptr repair_error_;
  /// Called inside the fetch and inside the toolkit's set-up, on their threads.
  std::function<void()> during_fetch_;
  std::function<void()> during_toolkit_;
  /// What the toolkit step's `ready` gave, call by call.
  std::vector<bool> ready_answers_;
  // Tests overwrite single keys of this status; whatever they leave alone keeps its initial value.
  UpdateCheckStatus repair_status_ = initial_update_check_status();
  bool log_fails_ = false;
  std::string crash_title_;
  std::string crash_detail_;
};

// The switches keep their defaults here, which makes this list the reference order that the other
// tests shorten or extend. It also pins that the fetch is asked for with a forced refresh.
TEST_F(StartUp, CleanCloseRunsEveryStepInOrderAndEndsWithZero) {
  EXPECT_EQ(run_entry_point(steps_), 0);
  EXPECT_THAT(calls_, ElementsAre("environment", "guard", "server_enabled", "credentials(force)",
                                  "thread_hook", "set_up", "application"));
  EXPECT_TRUE(messages_.shown.empty());
}

// Only the credential entry drops out of the list; the thread hook, set-up and application still
// follow.
TEST_F(StartUp, DisabledServiceSkipsTheCredentialFetchSilently) {
  server_enabled_ = false;
  EXPECT_EQ(run_entry_point(steps_), 0);
  EXPECT_THAT(calls_, ElementsAre("environment", "guard", "server_enabled", "thread_hook", "set_up",
                                  "application"));
  EXPECT_TRUE(messages_.shown.empty());
}

// The list ends at the guard: not even the question whether the service is enabled is asked, so no
// fetch can have begun.
TEST_F(StartUp, RefusedSecondInstanceEndsWithZeroBeforeAnyRequest) {
  guard_ = SingleInstance::refused;
  EXPECT_EQ(run_entry_point(steps_), 0);
  EXPECT_THAT(calls_, ElementsAre("environment", "guard"));
}

TEST_F(StartUp, LockFailureEndsWithNonZeroCodeBeforeAnyRequest) {
  guard_ = SingleInstance::failed;
  // Unlike a refused start, a start that could not tell whether another instance runs fails.
  EXPECT_NE(run_entry_point(steps_), 0);
  EXPECT_THAT(calls_, ElementsAre("environment", "guard"));
}

TEST_F(StartUp, CredentialFailuresShowTheirReasonAndEndWithZeroWithoutWindowOrLog) {
  // One way for the fetch to fail. `image_key` stays true in the rows with an error, so the
  // exception alone causes the failure there; the first row has no exception and fails through the
  // flag alone.
  struct Case {
    const char* name;
    bool image_key;
    std::exception_ptr error;
    std::string reason;
  };
  // The rows cover the possible sources of the reason: the fixed text for a missing key, the
  // message of a program error, the message of a standard exception, and a generic text for a
  // thrown `int`, which carries no message.
  const std::vector<Case> cases = {
      {"no image key", false, nullptr, "服务器没有返回图片API凭证。"},
      {"fetch error", true, std::make_exception_ptr(Error("服务器返回HTTP 502")),
       "服务器返回HTTP 502"},
      {"standard error", true,
       std::make_exception_ptr(std::runtime_error("ConnectionError: refused")),
       "ConnectionError: refused"},
      {"error of no standard type", true, std::make_exception_ptr(42), "未知错误"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is shared by all rows, so the records of the previous row must go before the
    // next run; otherwise the exact list and the count of one message would fail from the second
    // row on.
    calls_.clear();
    messages_.shown.clear();
    image_key_ = c.image_key;
    credential_error_ = c.error;
    EXPECT_EQ(run_entry_point(steps_), 0);
    EXPECT_THAT(calls_,
                ElementsAre("environment", "guard", "server_enabled", "credentials(force)"));
    // Exactly one false answer means the toolkit step did ask and was told to stop. An empty list
    // would mean it never asked, which a check for the missing "application" entry could not tell
    // apart.
    EXPECT_EQ(ready_answers_, std::vector<bool>{false}) << "the toolkit went on";
    ready_answers_.clear();
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0].kind, PreWindowMessageKind::error);
    EXPECT_EQ(messages_.shown[0].title, "VelmarAI");
    EXPECT_EQ(messages_.shown[0].text,
              "安全凭证获取失败：\n" + c.reason + "\n\n请检查网络或联系管理员。");
  }
}

// The fetch is a round trip to the client service: it runs while the toolkit starts. Each
// side waits here for the other to be under way, so a start that ran them one after the
// other would give up waiting and fail.
TEST_F(StartUp, TheCredentialFetchRunsWhileTheToolkitIsSetUp) {
  // A promise can be set once and its future taken once, so these hooks serve a single run of the
  // entry point.
  std::promise<void> fetch_started;
  std::promise<void> toolkit_started;
  bool toolkit_saw_fetch = false;
  bool fetch_saw_toolkit = false;
  // Each side announces itself before it waits, so two sides that overlap cannot block each other.
  // Run one after the other, the first would wait its 10 seconds in vain and leave its flag false,
  // which fails the test instead of hanging it.
  during_fetch_ = [&] {
    fetch_started.set_value();
    fetch_saw_toolkit = toolkit_started.get_future().wait_for(std::chrono::seconds(10)) ==
                        std::future_status::ready;
  };
  during_toolkit_ = [&] {
    toolkit_started.set_value();
    toolkit_saw_fetch =
        fetch_started.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  };
  EXPECT_EQ(run_entry_point(steps_), 0);
  EXPECT_TRUE(toolkit_saw_fetch);
  EXPECT_TRUE(fetch_saw_toolkit);
  EXPECT_EQ(ready_answers_, std::vector<bool>{true});
  EXPECT_THAT(calls_, ElementsAre("environment", "guard", "server_enabled", "credentials(force)",
                                  "thread_hook", "set_up", "application"));
}

// A toolkit that cannot start (no display) after a failed fetch: the fetch's message, as when
// the fetch ran first, and no crash log; with a good fetch the failure is a crash.
TEST_F(StartUp, AToolkitThatCannotStartGivesWayToAFailedFetch) {
  // The toolkit step throws before it calls `ready`, so the outcome of the fetch has to be
  // collected on this error path as well.
  toolkit_error_ = std::make_exception_ptr(Error("Tk 初始化失败：no display name"));
  image_key_ = false;
  EXPECT_EQ(run_entry_point(steps_), 0);
  EXPECT_THAT(calls_, ElementsAre("environment", "guard", "server_enabled", "credentials(force)"));
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].text,
            "安全凭证获取失败：\n服务器没有返回图片API凭证。\n\n请检查网络或联系管理员。");

  calls_.clear();
  messages_.shown.clear();
  // The same toolkit error, now with a good fetch. The thread hook still appears before the crash
  // log although `ready` was never asked, while the module set-up does not.
  image_key_ = true;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run_entry_point(steps_), 1);
  ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(calls_, ElementsAre("environment", "guard", "server_enabled", "credentials(force)",
                                  "thread_hook", "crash_log", "repair"));
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_THAT(messages_.shown[0].text, HasSubstr("错误摘要：velmar::Error: Tk 初始化失败"));
}

// The full crash path with the default repair status: the log comes first, then the repair check,
// then one message that names the log and holds the summary.
TEST_F(StartUp, CrashWithoutRepairWritesTheLogShowsTheSummaryAndEndsWithOne) {
  application_error_ = std::make_exception_ptr(Error("窗口创建失败"));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run_entry_point(steps_), 1);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(calls_, ElementsAre("environment", "guard", "server_enabled", "credentials(force)",
                                  "thread_hook", "set_up", "application", "crash_log", "repair"));
  EXPECT_EQ(crash_title_, "主程序异常");
  EXPECT_THAT(crash_detail_, HasSubstr("velmar::Error: 窗口创建失败"));
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].kind, PreWindowMessageKind::error);
  EXPECT_EQ(messages_.shown[0].title, "VelmarAI");
  EXPECT_EQ(messages_.shown[0].text,
            "软件发生异常，已保存日志：\n/程序/日志/崩溃日志_2026-03-10_14-05-09_042117.txt\n\n"
            "错误摘要：velmar::Error: "
            "窗口创建失败\n\n服务器暂无更高版本可用于自动修复。\n\n请把日志发给作者。");
  // The error stream gets the text of the box plus one line end, so the report is not lost where
  // no box can be seen.
  EXPECT_EQ(printed, messages_.shown[0].text + "\n") << "the message also goes to standard error";
}

// Injects a failure into each of the three steps that take no arguments and return nothing, which
// is why one pointer type can walk over them.
TEST_F(StartUp, CrashInEveryUnguardedStepReachesTheCrashPath) {
  for (auto* step : {&steps_.configure_bundled_runtime, &steps_.install_thread_hook,
                     &steps_.set_up_main_module}) {
    // Puts the recording lambda back into the step that the previous round replaced; without it
    // the earlier step would throw first and the later ones would never be reached. The pointers
    // stay valid because the members of `steps_` are assigned in place.
    SetUp();
    *step = [] { throw std::logic_error("坏了"); };
    EXPECT_EQ(run_entry_point(steps_), 1);
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_THAT(messages_.shown[0].text, HasSubstr("错误摘要：std::logic_error: 坏了"));
    // Only the messages need clearing, since this test does not look at the other records.
    messages_.shown.clear();
  }
}

// A started update turns the same application error into exit code 0 and an information message
// under its own title, with no error summary in it.
TEST_F(StartUp, CrashWithStartedRepairTellsTheUserAndEndsWithZero) {
  application_error_ = std::make_exception_ptr(Error("窗口创建失败"));
  repair_status_["checked"] = true;
  repair_status_["full_update_started"] = true;
  EXPECT_EQ(run_entry_point(steps_), 0);
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].kind, PreWindowMessageKind::info);
  EXPECT_EQ(messages_.shown[0].title, "VelmarAI自动修复");
  EXPECT_EQ(
      messages_.shown[0].text,
      "主程序启动失败，但检测到可修复的新版本。\n\n自动更新窗口已经打开，旧版本将退出并完成修复。");
}

TEST_F(StartUp, RepairCheckErrorsAppearInTheHint) {
  application_error_ = std::make_exception_ptr(Error("窗口创建失败"));
  // `error_value` is what the check reports in its status, `raised` what it throws instead of
  // returning; the expected hint shows how each is worded.
  struct Case {
    const char* name;
    Json error_value;
    std::exception_ptr raised;
    std::string hint;
  };
  // Surrounding blanks are cut from a reported error but kept in a raised one: " 检查失败 " still has
  // both its spaces in the hint. A JSON null must be read like an empty text rather than fail as a
  // value that is no string.
  const std::vector<Case> cases = {
      {"reported error is trimmed", " \t更新服务器返回内容无效。\n", nullptr,
       "自动修复检查：更新服务器返回内容无效。"},
      {"raised error is kept whole", "", std::make_exception_ptr(Error(" 检查失败 ")),
       "自动修复检查： 检查失败 "},
      {"null error counts as empty", nullptr, nullptr, "服务器暂无更高版本可用于自动修复。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages_.shown.clear();
    // Both sources are assigned in every round, so an exception from one row cannot leak into the
    // next.
    repair_status_["error"] = c.error_value;
    repair_error_ = c.raised;
    EXPECT_EQ(run_entry_point(steps_), 1);
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_THAT(messages_.shown[0].text, HasSubstr("\n\n" + c.hint + "\n\n请把日志发给作者。"));
  }
}

// The reason for the failed log stands in brackets and the original error still follows it, so
// neither failure hides the other.
TEST_F(StartUp, UnwritableCrashLogEndsWithOneWithoutRepairOrBoxButTellsTheErrorStream) {
  application_error_ = std::make_exception_ptr(Error("窗口创建失败"));
  log_fails_ = true;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run_entry_point(steps_), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "软件发生异常，日志无法保存（磁盘已满）。\n\n错误摘要：velmar::Error: 窗口创建失败\n");
  // The log attempt is the last recorded call, which proves that the repair check did not run
  // after it.
  EXPECT_EQ(calls_.back(), "crash_log");
  EXPECT_TRUE(messages_.shown.empty());
}

// Uses the real log writer to show its fallback: when the program folder refuses the log, it lands
// under the user's state folder, and the message must name that place.
TEST_F(StartUp, ReadOnlyProgramFolderStillGetsItsCrashLogAndMessage) {
  TempDir program;
  TempDir user;
  platform::set_program_dir_for_testing(program.path());
  platform::ScopedEnv state("XDG_STATE_HOME", (user / "state").string());
  // Root is not bound by the permission bits set below. A plain file with the name of the log
  // folder stops it as well, because no directory can be made or entered at that path.
  if (::geteuid() == 0) write_file_bytes(program / "日志", "root writes anyway: block it");
  std::filesystem::permissions(program.path(), std::filesystem::perms(0555));
  steps_.write_crash_log = [](const std::string& title, const std::string& detail) {
    return _write_crash_log(title, detail);
  };
  application_error_ = std::make_exception_ptr(Error("窗口创建失败"));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run_entry_point(steps_), 1);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  // Removing entries from a folder needs write permission on it, so the mode is restored before
  // the temporary folder goes out of scope.
  std::filesystem::permissions(program.path(), std::filesystem::perms(0755));
  // Drops the override, so that later tests in this process do not resolve paths against this
  // test's folder.
  platform::set_program_dir_for_testing(std::nullopt);

  std::vector<std::filesystem::path> logs;
  for (const auto& entry :
       std::filesystem::directory_iterator(user / "state" / "VelmarAI" / "日志"))
    logs.push_back(entry.path());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(read_file_bytes(logs[0]).starts_with("主程序异常\r\n\r\n"));
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_THAT(messages_.shown[0].text, HasSubstr("已保存日志：\n" + logs[0].string() + "\n"));
  EXPECT_THAT(printed, HasSubstr("已保存日志：\n" + logs[0].string() + "\n"));
}

// The key is placed in both the outer error and its nested cause, so scrubbing only the top
// message would not pass. The three outputs checked are the log detail, the message box and the
// error stream.
TEST_F(StartUp, NoCredentialValueReachesTheCrashMessageOrLog) {
  // The seams hold a plain pointer to this store. It is declared before them and so outlives the
  // scope that puts them in force.
  CredentialStore store(CredentialSnapshot{{"VELM_IMAGE_API_KEY", "sk-image-0123456789"}});
  RuntimeSeams seams;
  seams.credentials = &store;
  ScopedRuntimeSeams scoped(seams);
  application_error_ = std::make_exception_ptr(
      Error("服务拒绝了密钥 sk-image-0123456789",
            std::make_exception_ptr(std::runtime_error("401 echo sk-image-0123456789"))));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run_entry_point(steps_), 1);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(crash_detail_, ::testing::Not(HasSubstr("sk-image-0123456789")));
  EXPECT_THAT(crash_detail_, HasSubstr("401 echo ***"));
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_THAT(messages_.shown[0].text, HasSubstr("错误摘要：velmar::Error: 服务拒绝了密钥 ***"));
  EXPECT_THAT(printed, ::testing::Not(HasSubstr("sk-image-0123456789")));
}

/// The crash path with the real log writer and repair check, against a fake client service.
class CrashRepairCheck : public RuntimeFixture {
 protected:
  // The base fixture is set up first and torn down last, so its environment surrounds everything
  // this class adds.
  void SetUp() override {
    RuntimeFixture::SetUp();
    platform::set_pre_window_messages(&messages_);
    // The tests call only `crash_path` on these steps, so the real toolkit, guard and fetch are
    // never started.
    steps_ = real_launch_steps();
  }
  void TearDown() override {
    platform::set_pre_window_messages(nullptr);
    RuntimeFixture::TearDown();
  }

  LaunchSteps steps_;
  platform::RecordingPreWindowMessages messages_;
  FakeService service_;
};

TEST_F(CrashRepairCheck, ANewerReleaseWithoutPackageIsNamedInsteadOfDenied) {
  // The address consists of two blanks, which has to count as no package. The release is still
  // newer, so the hint names its version and asks for a manual download instead of saying that
  // there is none.
  service_.on("GET", "/api/v1/client/update-manifest",
              FakeReply::json({{"client", {{"version", "2026v04.01"}, {"url", "  "}}}}));
  enable_service(service_.base_url());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(crash_path(steps_, std::make_exception_ptr(Error("窗口创建失败"))), 1);
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_THAT(messages_.shown[0].text,
              HasSubstr("\n\n自动修复检查：服务器已有新版本 2026v04.01，但当前版本还不能自动安装，"
                        "请手动下载安装新版本。\n\n请把日志发给作者。"));
  EXPECT_THAT(messages_.shown[0].text, ::testing::Not(HasSubstr("服务器暂无更高版本")));
  EXPECT_EQ(service_.count("GET", "/api/v1/client/update-manifest"), 1u);
}

TEST_F(CrashRepairCheck, ANewerReleaseIsHandedToTheUpdaterAndTheStartEnds) {
  service_.on(
      "GET", "/api/v1/client/update-manifest",
      FakeReply::json(
          {{"client",
            {{"version", "2026v04.01"}, {"url", "/full.zip"}, {"sha256", std::string(64, 'a')}}}}));
  enable_service(service_.base_url());
  // The updater has to exist beside the program for the hand-over to happen; the second half of
  // the test removes it to show the difference.
  write_file_bytes(program_dir() / UPDATER_FILE_NAME, "#!/bin/sh\n");
  std::vector<UpdaterLaunchArgs> started;
  // Begins with the seams already in force and replaces only the spawning, so the rest of the
  // fixture's set-up stays effective.
  RuntimeSeams seams = runtime_seams();
  // Records the argument list instead of starting a process.
  seams.spawn_updater = [&](const UpdaterStart& start) {
    started.push_back(start.argv);
    return 4242;
  };
  ScopedRuntimeSeams recording(seams);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(crash_path(steps_, std::make_exception_ptr(Error("窗口创建失败"))), 0);
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(started.size(), 1u);
  // The manifest gives the path "/full.zip"; the updater must receive it as a full address on the
  // service.
  EXPECT_EQ(started[0].at(5), service_.url("/full.zip"));
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].text, REPAIR_STARTED_TEXT);

  // Without the updater the check says why, and the start ends as a crash.
  std::filesystem::remove(program_dir() / UPDATER_FILE_NAME);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(crash_path(steps_, std::make_exception_ptr(Error("窗口创建失败"))), 1);
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(messages_.shown.size(), 2u);
  EXPECT_THAT(messages_.shown[1].text,
              HasSubstr("\n\n自动修复检查：缺少VelmarAI自动更新.exe，无法安装完整版本。\n\n"));
  // The count is still the one from the first crash, so the second run did not try to start an
  // updater.
  EXPECT_EQ(started.size(), 1u);
}

// The service answers with a valid version that does not count as newer, so the check finishes
// without an error and the standard hint is used.
TEST_F(CrashRepairCheck, NoNewerReleaseKeepsTheNoReleaseHint) {
  service_.on("GET", "/api/v1/client/update-manifest",
              FakeReply::json({{"client", {{"version", "2026v3.10"}}}}));
  enable_service(service_.base_url());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(crash_path(steps_, std::make_exception_ptr(Error("窗口创建失败"))), 1);
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_THAT(messages_.shown[0].text,
              HasSubstr("\n\n服务器暂无更高版本可用于自动修复。\n\n请把日志发给作者。"));
}

// The report ends with a line feed, so its last line is the text before that, not an empty string.
// The empty repair text brings in the hint about no newer release.
TEST(CrashMessage, SummaryIsTheReportsLastLineCutTo500Characters) {
  const std::string long_line = "velmar::Error: " + std::string(600, 'x');
  std::string cut;
  // "velmar::Error: " takes 15 of the 500 characters, which leaves 485 of the 600 x's; the prefix
  // counts towards the limit.
  for (int i = 0; i < 500 - 15; ++i) cut += "x";
  const std::string text =
      crash_message_text("/p/a.txt", "错误原因（由内到外）：\n  inner\n" + long_line + "\n", "");
  EXPECT_THAT(text, HasSubstr("错误摘要：velmar::Error: " + cut + "\n\n服务器暂无"));
  std::string chinese;
  // The limit counts characters, not bytes: 错 takes three bytes in UTF-8, so 500 of them are 1500
  // bytes. A cut at 500 bytes would keep 166 characters and split the next one.
  for (int i = 0; i < 600; ++i) chinese += "错";
  std::string chinese_cut;
  for (int i = 0; i < 500; ++i) chinese_cut += "错";
  EXPECT_THAT(crash_message_text("/p/a.txt", chinese + "\n", ""),
              HasSubstr("错误摘要：" + chinese_cut + "\n\n"));
}

}  // namespace
}  // namespace velmar
