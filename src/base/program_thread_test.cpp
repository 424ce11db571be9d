/*
 * Starts real threads with bodies that throw, catch or finish, and checks what the hook received.
 * Hooks and bodies write to the test's locals by reference, without locks. This works because each
 * thread is joined before its results are read or another thread starts.
 */
#include "base/program_thread.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/errors.h"

namespace velmar {
namespace {

/// Installs a hook for one test and removes it afterwards.
class ProgramThreadTest : public ::testing::Test {
 protected:
  // The hook is process-wide and refers to locals of the finished test, so a later thread's error
  // must not reach it.
  void TearDown() override { set_thread_error_hook({}); }
};

TEST_F(ProgramThreadTest, EscapingErrorReachesHookWithThreadNameAndThreadEnds) {
  std::string seen_name;
  std::string seen_message;
  set_thread_error_hook([&](const std::string& name, std::exception_ptr error) {
    seen_name = name;
    seen_message = exception_message(error);
  });
  bool after_throw = false;
  // At 25 bytes the name exceeds the system's limit of 15, yet the hook must receive it whole.
  std::thread worker = make_program_thread("MainVideoGenerationWorker", [&] {
    throw Error("视频生成失败");
    after_throw = true;
  });
  worker.join();
  EXPECT_EQ(seen_name, "MainVideoGenerationWorker");
  EXPECT_EQ(seen_message, "视频生成失败");
  EXPECT_FALSE(after_throw);
}

TEST_F(ProgramThreadTest, ReportedErrorReachesHookAndTheThreadGoesOn) {
  std::vector<std::string> seen;
  set_thread_error_hook([&](const std::string& name, std::exception_ptr error) {
    seen.push_back(name + "|" + exception_message(error));
    // Thrown back into the report, which drops it; otherwise the worker would never reach the line
    // that sets `went_on`.
    throw Error("the hook fails as well");
  });
  bool went_on = false;
  std::thread worker = make_program_thread("visible-update-check", [&] {
    try {
      throw Error("检查失败");
    } catch (...) {
      report_thread_error(std::current_exception());
    }
    went_on = true;
  });
  worker.join();
  // Exactly one entry: an error reported by hand and caught is not reported again when the thread
  // ends.
  EXPECT_EQ(seen, std::vector<std::string>{"visible-update-check|检查失败"});
  EXPECT_TRUE(went_on);
}

TEST_F(ProgramThreadTest, ThreadKnowsItsNameWhileItRuns) {
  std::string inside;
  std::thread worker = make_program_thread("图生图任务", [&] { inside = current_thread_name(); });
  worker.join();
  EXPECT_EQ(inside, "图生图任务");
  // The name is kept per thread, so the worker's name never shows on the thread running the test.
  EXPECT_EQ(current_thread_name(), "MainThread");
}

TEST_F(ProgramThreadTest, UnnamedThreadsGetNumberedNames) {
  std::vector<std::string> names(2);
  for (std::string& name : names) {
    std::thread worker = make_program_thread("", [&name] { name = current_thread_name(); });
    worker.join();
  }
  // The counter is shared by the whole process, so exact numbers depend on which unnamed threads
  // ran earlier; only the prefix and the difference are checked.
  EXPECT_TRUE(names[0].starts_with("Thread-")) << names[0];
  EXPECT_TRUE(names[1].starts_with("Thread-")) << names[1];
  EXPECT_NE(names[0], names[1]);
}

TEST_F(ProgramThreadTest, FailingHookAndNonStandardErrorsAreSwallowed) {
  int calls = 0;
  set_thread_error_hook([&](const std::string&, std::exception_ptr) {
    ++calls;
    throw std::runtime_error("日志写入失败");
  });
  // An int has no standard exception base, so only a catch-all handler stops it from ending the
  // process.
  std::thread first = make_program_thread("a", [] { throw 42; });
  first.join();
  std::thread second = make_program_thread("b", [] { throw std::logic_error("x"); });
  second.join();
  EXPECT_EQ(calls, 2);
}

TEST_F(ProgramThreadTest, WithoutHookTheDefaultWritesToStandardError) {
  ::testing::internal::CaptureStderr();
  std::thread worker = make_program_thread("worker-x", [] { throw Error("坏了"); });
  worker.join();
  // Read after the join: the default handler flushes its line before the thread ends.
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("worker-x"), std::string::npos) << err;
  EXPECT_NE(err.find("坏了"), std::string::npos) << err;
}

}  // namespace
}  // namespace velmar
