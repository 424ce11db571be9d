/*
 * Tests the crash log from the exception to the bytes on disk: file name, line ends, choice of
 * folder, masking of keys and the layout of the report. The fixture redirects the program folder,
 * the per-user state folder and the credential store to its own copies. Some tests call the writer
 * directly, while others install `_thread_exception` as the thread hook, let a worker fail and
 * join it before looking at the folder.
 */
#include "launch/crash_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <regex>
#include <stdexcept>
#include <thread>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/program_thread.h"
#include "base/text.h"
#include "platform/program_dir.h"
#include "platform/scoped_env_for_test.h"
#include "runtime/credential_store.h"
#include "runtime/runtime_seams.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

/// Lists the files of `folder` (none when it is missing).
std::vector<std::filesystem::path> files_in(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  // With an error_code a missing folder gives an empty iteration instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    found.push_back(entry.path());
  return found;
}

/// A program folder, a per-user state folder and a credential store of its own for each test.
class CrashLog : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_program_dir_for_testing(dir_.path());
    RuntimeSeams seams;
    // The seams hold a pointer to `store_`, which is declared before `seams_` and so outlives it;
    // keys a test sets later are seen by the scrubber.
    seams.credentials = &store_;
    seams_.emplace(seams);
  }
  void TearDown() override {
    // Write permission has to come back before `dir_` is destroyed, or a read-only folder could
    // not be emptied.
    std::filesystem::permissions(dir_.path(), std::filesystem::perms(0755));
    platform::set_program_dir_for_testing(std::nullopt);
    // The hook is not tied to the fixture, so it is taken out here to keep it from serving later
    // tests.
    set_thread_error_hook({});
  }

  std::vector<std::filesystem::path> logs() const { return files_in(dir_ / "日志"); }
  std::filesystem::path user_log_folder() const { return state_ / "VelmarAI" / "日志"; }

  /// The program folder cannot take the log: read-only (and, for root, who writes anyway,
  /// "日志" blocked by a file).
  void make_program_folder_read_only() {
    if (::geteuid() == 0) write_file_bytes(dir_ / "日志", "in the way");
    std::filesystem::permissions(dir_.path(), std::filesystem::perms(0555));
  }
  /// Neither the program folder nor the per-user folder can take a log.
  void block_every_log_folder() {
    write_file_bytes(dir_ / "日志", "a file in the way");
    // `state_` is the parent of the per-user log folder; as a plain file it lets no folder be
    // created beneath it.
    write_file_bytes(state_, "a file in the way");
  }

  TempDir dir_;
  TempDir user_;
  // Only a path, not yet created. It must be declared after `user_` and before `state_env_`, since
  // members are initialised in that order and each uses the one before.
  std::filesystem::path state_ = user_ / "state";
  platform::ScopedEnv state_env_{"XDG_STATE_HOME", state_.string()};
  CredentialStore store_;
  std::optional<ScopedRuntimeSeams> seams_;
};

TEST_F(CrashLog, NameStampContentAndCrLfLineEnds) {
  // 2026-03-10 14:05:09.042117 local time.
  std::tm parts{};
  // std::tm counts years from 1900 and months from 0, so 2 means March; tm_isdst of -1 lets mktime
  // work out daylight saving for the local zone.
  parts.tm_year = 2026 - 1900;
  parts.tm_mon = 2;
  parts.tm_mday = 10;
  parts.tm_hour = 14;
  parts.tm_min = 5;
  parts.tm_sec = 9;
  parts.tm_isdst = -1;
  // The fraction 0.042117 s becomes the last part of the name, 042117 microseconds padded to six
  // digits.
  FakeClock clock(static_cast<double>(std::mktime(&parts)) + 0.042117);
  const std::filesystem::path path =
      _write_crash_log("后台线程异常：worker", "第一行\n第二行\r\nvelmar::Error: x\n", clock);
  EXPECT_EQ(path, dir_ / "日志" / "崩溃日志_2026-03-10_14-05-09_042117.txt");
  EXPECT_TRUE(path.is_absolute());
  EXPECT_EQ(read_file_bytes(path),
            "后台线程异常：worker\r\n\r\n第一行\r\n第二行\r\nvelmar::Error: x\r\n");
  // A log of the same name is replaced.
  _write_crash_log("主程序异常", "y", clock);
  // The detail "y" has no line break at its end, and the writer adds none.
  EXPECT_EQ(read_file_bytes(path), "主程序异常\r\n\r\ny");
  EXPECT_EQ(logs().size(), 1u);
}

TEST_F(CrashLog, ReadOnlyProgramFolderSendsTheLogToThePerUserFolder) {
  make_program_folder_read_only();
  const std::filesystem::path path = _write_crash_log("主程序异常", "velmar::Error: x\n");
  EXPECT_EQ(path.parent_path(), user_log_folder());
  EXPECT_EQ(read_file_bytes(path), "主程序异常\r\n\r\nvelmar::Error: x\r\n");
}

TEST_F(CrashLog, NoWritableFolderRaises) {
  block_every_log_folder();
  EXPECT_THROW(_write_crash_log("主程序异常", "x"), Error);
}

TEST_F(CrashLog, NoCredentialValueReachesACrashLogLine) {
  store_.set("VELM_IMAGE_API_KEY", "sk-image-0123456789");
  // This key begins with the image key, so the test also covers the order of replacement: masking
  // the shorter one first would leave "-chat" in the log.
  store_.set("VELM_CHAT_API_KEY", "sk-image-0123456789-chat");
  store_.set("VELM_TITLE_VOLCENGINE_API_KEY", "volc-key-42");
  // A service echoed the key into its error body, which a cause holds.
  std::exception_ptr echoed = std::make_exception_ptr(std::runtime_error(
      "HTTP 401 {\"error\": \"invalid key sk-image-0123456789\"}\nkey volc-key-42"));
  std::exception_ptr failure =
      std::make_exception_ptr(Error("图片服务拒绝了请求（sk-image-0123456789-chat）", echoed));
  set_thread_error_hook(&_thread_exception);
  std::thread worker =
      make_program_thread("worker", [failure] { std::rethrow_exception(failure); });
  // The hook runs as part of the worker, so after the join the log is complete.
  worker.join();
  const auto found = logs();
  ASSERT_EQ(found.size(), 1u);
  const std::string log = read_file_bytes(found[0]);
  // The chat key needs no entry of its own: it contains the image key, whose absence rules it out
  // as well.
  for (const char* key : {"sk-image-0123456789", "volc-key-42"}) {
    EXPECT_THAT(log, ::testing::Not(HasSubstr(key)));
  }
  EXPECT_THAT(log, HasSubstr("invalid key ***"));
  EXPECT_THAT(log, HasSubstr("velmar::Error: 图片服务拒绝了请求（***）"));
  // The writer itself scrubs too, whatever it is handed.
  const std::filesystem::path direct = _write_crash_log("主程序异常", "key volc-key-42");
  EXPECT_EQ(read_file_bytes(direct), "主程序异常\r\n\r\nkey ***");
}

TEST_F(CrashLog, ReportEndsWithKindAndMessageAndNamesTheCauses) {
  std::exception_ptr inner = std::make_exception_ptr(std::runtime_error("connection reset"));
  std::exception_ptr middle = std::make_exception_ptr(Error("下载失败\n第二行", inner));
  // Three levels deep: the outer error goes on the last line, and its two causes are listed above
  // it from the innermost outwards, with the line break in the middle message turned into a blank.
  const std::string report = error_report(std::make_exception_ptr(Error("启动失败", middle)));
  EXPECT_THAT(
      splitlines(report),
      ElementsAre("错误原因（由内到外）：", "  std::runtime_error: connection reset",
                  "  velmar::Error: 下载失败 第二行", "由此引发：", "velmar::Error: 启动失败"));
  // Checked separately, because splitting into lines hides whether the final line break is there.
  EXPECT_TRUE(report.ends_with("\n"));
  // An error without causes gives the single line alone, with no heading.
  EXPECT_EQ(error_report(std::make_exception_ptr(std::logic_error("a\nb"))),
            "std::logic_error: a b\n");
  EXPECT_EQ(exception_kind(std::make_exception_ptr(42)), "int");
}

TEST_F(CrashLog, ThreadHookWritesALogTitledWithTheThreadName) {
  set_thread_error_hook(&_thread_exception);
  std::thread worker =
      make_program_thread("MainVideoGenerationWorker", [] { throw Error("视频任务失败"); });
  worker.join();
  const auto found = logs();
  ASSERT_EQ(found.size(), 1u);
  // The hook uses the real clock, so only the shape of the name can be checked, not its value.
  EXPECT_TRUE(std::regex_match(
      found[0].filename().string(),
      std::regex("崩溃日志_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}_\\d{6}\\.txt")))
      << found[0];
  EXPECT_EQ(read_file_bytes(found[0]),
            "后台线程异常：MainVideoGenerationWorker\r\n\r\nvelmar::Error: 视频任务失败\r\n");
}

TEST_F(CrashLog, ThreadHookSwallowsAnUnwritableFolderSilently) {
  block_every_log_folder();
  set_thread_error_hook(&_thread_exception);
  ::testing::internal::CaptureStderr();
  std::thread worker = make_program_thread("worker", [] { throw Error("失败"); });
  worker.join();
  // An empty capture shows the failed write was not reported on standard error; the blocking file
  // checked next must also be left as it was.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(read_file_bytes(dir_ / "日志"), "a file in the way");
}

}  // namespace
}  // namespace velmar
