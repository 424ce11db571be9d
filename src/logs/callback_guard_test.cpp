/*
 * Feeds captured exceptions to the guard and checks its two outputs separately: the run log in a
 * temporary folder and the line given to the log callback. The cases cover an error with a cause,
 * errors without text, a callback that fails inside the guard, and a run log that cannot be begun.
 */
#include "logs/callback_guard.h"

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "runtime/credential_store.h"
#include "testing/temp_dir.h"

namespace velmar::logs {
namespace {

namespace fs = std::filesystem;

// Turns a throwing callback into the exception_ptr the guard takes; null when nothing was thrown.
std::exception_ptr error_of(const std::function<void()>& callback) {
  try {
    callback();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

class CallbackGuard : public ::testing::Test {
 protected:
  std::size_t run_log_count() const {
    std::size_t count = 0;
    std::error_code error;
    // With an error_code a missing folder gives an empty range instead of a throw, so the count is
    // 0.
    for (const auto& entry : fs::directory_iterator(temp / "日志", error)) {
      (void)entry;
      ++count;
    }
    return count;
  }

  // The order counts: writer is built from temp, clock and credentials, and guard from writer, so
  // each must come after what it uses.
  TempDir temp;
  RealClock clock;
  CredentialStore credentials;
  RunLogWriter writer{temp / "日志", clock, &credentials};
  std::vector<std::string> lines;
  CallbackErrorGuard guard{writer, [this](const std::string& line) { lines.push_back(line); }};
};

TEST_F(CallbackGuard, AFailingCallbackGivesANewRunLogAndOneLogLine) {
  guard.report_callback_exception(error_of([] {
    try {
      throw std::runtime_error("磁盘已满");
    } catch (...) {
      // The caught error becomes the cause. The run log shows both texts, the log line just the
      // outer one.
      throw Error("保存按钮失败", std::current_exception());
    }
  }));
  EXPECT_EQ(lines, std::vector<std::string>{"界面异常已拦截，软件继续运行：保存按钮失败"});
  const std::optional<fs::path> current = writer.current_run_log_file();
  ASSERT_TRUE(current.has_value());
  const std::string content = read_file_bytes(*current);
  EXPECT_NE(content.find("开始运行，模式：界面异常\r\n"), std::string::npos);
  EXPECT_NE(content.find("界面回调异常：velmar::Error: 保存按钮失败\r\n原因：磁盘已满\r\n"),
            std::string::npos)
      << content;
  EXPECT_FALSE(guard.active());
}

TEST_F(CallbackGuard, AnErrorWithoutTextGivesThePrefixAlone) {
  guard.report_callback_exception(error_of([] { throw std::runtime_error(""); }));
  // An int is no std::exception, so error_text falls through to an empty string, as the empty
  // what() above also gives.
  guard.report_callback_exception(error_of([] { throw 7; }));
  EXPECT_EQ(lines, (std::vector<std::string>{"界面异常已拦截，软件继续运行：",
                                             "界面异常已拦截，软件继续运行："}));
}

TEST_F(CallbackGuard, AnErrorWhileTheGuardRunsIsDropped) {
  int reports = 0;
  // The callback has to reach the guard that owns it, which is not built yet, so the pointer is
  // filled in afterwards.
  CallbackErrorGuard* self = nullptr;
  CallbackErrorGuard reentrant(writer, [&](const std::string&) {
    ++reports;
    // Returns at once because the flag is set: no second run log and no nested call of this
    // callback. The guard swallows the throw that follows and still clears the flag.
    self->report_callback_exception(error_of([] { throw std::runtime_error("second"); }));
    throw std::runtime_error("the log failed too");
  });
  self = &reentrant;
  reentrant.report_callback_exception(error_of([] { throw std::runtime_error("first"); }));
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(run_log_count(), 1u);
  EXPECT_FALSE(reentrant.active()) << "the flag is cleared for the next error";
  reentrant.report_callback_exception(error_of([] { throw std::runtime_error("third"); }));
  EXPECT_EQ(reports, 2);
}

TEST_F(CallbackGuard, ARunLogThatCannotBeBegunStillGivesTheLine) {
  // A plain file takes the folder's name, so beginning the run log throws. The guard catches that
  // apart from the log line, which still goes out.
  temp.write("日志", "a file where the folder should be");
  guard.report_callback_exception(error_of([] { throw std::runtime_error("x"); }));
  EXPECT_EQ(lines, std::vector<std::string>{"界面异常已拦截，软件继续运行：x"});
}

}  // namespace
}  // namespace velmar::logs
