/*
 * Runs the guard on real locks under a temporary root, with its messages recorded instead of
 * shown. Repeated calls in one process play several starts, and a forked child plays a holder in
 * another process. The lock slot and the message sink are process-wide, so the fixture resets both
 * after each test.
 */
#include "launch/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/instance_lock.h"
#include "platform/message_box.h"
#include "platform/private_dir.h"
#include "platform/scoped_env_for_test.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

using platform::PreWindowMessageKind;

/// A temporary root in place of the system's and a message recorder for each test.
class SingleInstanceGuard : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_pre_window_messages(&messages_); }
  void TearDown() override {
    // An acquired lock sits in the process-wide slot and would outlive the test. It is dropped
    // while temp_root_ still exists, as members are destroyed after TearDown.
    release_single_instance_for_testing();
    platform::set_pre_window_messages(nullptr);
  }

  std::filesystem::path lock_file() const {
    return platform::instance_lock_dir(temp_root_.path()) /
           platform::instance_lock_file_name(SINGLE_INSTANCE_NAME);
  }

  TempDir temp_root_;
  platform::RecordingPreWindowMessages messages_;
};

TEST_F(SingleInstanceGuard, FirstStartHoldsTheLockAndASecondIsRefusedWithTheMessage) {
  EXPECT_EQ(acquire_single_instance(temp_root_.path()), SingleInstance::acquired);
  EXPECT_TRUE(messages_.shown.empty());
  EXPECT_TRUE(std::filesystem::exists(lock_file()));

  // Another holder of the same name (another process would see the same).
  EXPECT_EQ(platform::InstanceLock::acquire(SINGLE_INSTANCE_NAME, temp_root_.path()).result(),
            platform::LockResult::already_exists);
  // The refused call does not touch the slot, so the first lock stays held. The direct acquire
  // above bypasses the guard and records nothing, hence one message in total.
  EXPECT_EQ(acquire_single_instance(temp_root_.path()), SingleInstance::refused);
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].kind, PreWindowMessageKind::info);
  EXPECT_EQ(messages_.shown[0].title, "VelmarAI");
  EXPECT_EQ(messages_.shown[0].text, "软件已经在运行，请勿重复打开。");
}

TEST_F(SingleInstanceGuard, SecondStartWithAnotherRuntimeFolderIsRefused) {
  TempDir runtime_a;
  TempDir runtime_b;
  // The pipe makes the parent wait until the child has made its attempt; otherwise the parent
  // could take the lock first.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t first = ::fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    ::close(ready[0]);
    ::setenv("XDG_RUNTIME_DIR", runtime_a.path().c_str(), 1);
    platform::RecordingPreWindowMessages quiet;
    platform::set_pre_window_messages(&quiet);
    // One byte, 1 or 0, tells the parent how the attempt went. If the child dies before writing,
    // the parent's read meets the end of the pipe and returns 0, which fails the check there.
    const char state = acquire_single_instance(temp_root_.path()) == SingleInstance::acquired;
    if (::write(ready[1], &state, 1) != 1) ::_exit(2);
    // Keeps the lock held until the parent kills the child. The loop must not end, or the child
    // would return into the test runner and go on as a second copy of it.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char state = 0;
  ASSERT_EQ(::read(ready[0], &state, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(state, 1) << "the first start did not get the lock";

  // Two further starts, one with another runtime folder and one with the variable unset. Both use
  // the child's temp_root_, so a refusal shows that the lock does not follow XDG_RUNTIME_DIR.
  for (std::optional<std::string> second :
       {std::optional<std::string>(runtime_b.path().string()), std::optional<std::string>()}) {
    platform::ScopedEnv env("XDG_RUNTIME_DIR", second);
    EXPECT_EQ(acquire_single_instance(temp_root_.path()), SingleInstance::refused)
        << second.value_or("(unset)");
  }
  ::kill(first, SIGKILL);
  ::waitpid(first, nullptr, 0);
  // waitpid has returned, so the holder is gone; SIGKILL left it no chance to release anything
  // itself.
  EXPECT_EQ(acquire_single_instance(temp_root_.path()), SingleInstance::acquired)
      << "the lock dies with its holder";
}

TEST_F(SingleInstanceGuard, StartAfterTheFirstHolderEndedSucceeds) {
  {
    // This handle never enters the guard's slot, so the end of the scope is what frees the lock.
    platform::InstanceLock earlier =
        platform::InstanceLock::acquire(SINGLE_INSTANCE_NAME, temp_root_.path());
  }
  EXPECT_EQ(acquire_single_instance(temp_root_.path()), SingleInstance::acquired);
}

TEST_F(SingleInstanceGuard, LockThatCannotBeCreatedIsReportedNotSilent) {
  // A folder at the lock file's own path makes creation fail without relying on permissions, which
  // root would bypass.
  std::filesystem::create_directories(lock_file());
  EXPECT_EQ(acquire_single_instance(temp_root_.path()), SingleInstance::failed);
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].kind, PreWindowMessageKind::error);
  EXPECT_EQ(messages_.shown[0].title, "VelmarAI");
  EXPECT_TRUE(messages_.shown[0].text.starts_with("无法确认软件是否已经在运行（单实例锁创建失败："))
      << messages_.shown[0].text;
}

}  // namespace
}  // namespace velmar
