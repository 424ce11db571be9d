#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/private_dir.h"
#include "platform/process.h"
#include "platform/scoped_env_for_test.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace velmar::platform {
namespace {

constexpr const char* kName = "Local\\Velmar_Suite_Single_Instance_V1";

/// A private runtime folder for the test, named by XDG_RUNTIME_DIR.
class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override { ensure_private_dir(runtime_path_); }

  TempDir temp_;
  std::filesystem::path runtime_path_ = temp_ / "run";
  ScopedEnv runtime_{"XDG_RUNTIME_DIR", runtime_path_.string()};
};

/// Whether another process, the util-linux flock tool, can lock `file` right now.
bool other_process_can_lock(const std::filesystem::path& file) {
  int pid =
      spawn_process({"flock", "--nonblock", "--conflict-exit-code", "7", file.string(), "true"});
  int code = wait_process(pid);
  EXPECT_TRUE(code == 0 || code == 7) << "flock exit " << code;
  return code == 0;
}

TEST(InstanceLockName, IsSanitisedIntoAFileName) {
  EXPECT_EQ(instance_lock_file_name(kName), "Local_Velmar_Suite_Single_Instance_V1.lock");
  EXPECT_EQ(instance_lock_file_name("a/../b c"), "a_.._b_c.lock");
}

TEST_F(InstanceLockTest, FirstAcquiresAndSecondFindsItInUse) {
  InstanceLock first = InstanceLock::acquire(kName);
  ASSERT_EQ(first.result(), LockResult::acquired) << first.error_text();
  EXPECT_EQ(first.path(), runtime_path_ / "Local_Velmar_Suite_Single_Instance_V1.lock");

  InstanceLock second = InstanceLock::acquire(kName);
  EXPECT_EQ(second.result(), LockResult::already_exists);
  EXPECT_FALSE(other_process_can_lock(first.path()));

  InstanceLock other_name = InstanceLock::acquire("Another_Lock");
  EXPECT_EQ(other_name.result(), LockResult::acquired);
}

TEST_F(InstanceLockTest, ReleasedWhenTheObjectEnds) {
  {
    InstanceLock held = InstanceLock::acquire(kName);
    ASSERT_TRUE(held.held());
  }
  InstanceLock again = InstanceLock::acquire(kName);
  EXPECT_TRUE(again.held());
}

TEST_F(InstanceLockTest, MovedLockStaysHeld) {
  InstanceLock first = InstanceLock::acquire(kName);
  InstanceLock moved = std::move(first);
  EXPECT_TRUE(moved.held());
  EXPECT_EQ(InstanceLock::acquire(kName).result(), LockResult::already_exists);
}

TEST_F(InstanceLockTest, FreedWhenTheHolderIsKilled) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::close(ready[0]);
    InstanceLock lock = InstanceLock::acquire(kName);
    char state = lock.held() ? 'y' : 'n';
    if (::write(ready[1], &state, 1) != 1) ::_exit(2);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char state = 0;
  ASSERT_EQ(::read(ready[0], &state, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(state, 'y');

  EXPECT_EQ(InstanceLock::acquire(kName).result(), LockResult::already_exists);

  ::kill(holder, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  // The lock file is still there, yet nobody holds it any more.
  InstanceLock after = InstanceLock::acquire(kName);
  EXPECT_TRUE(std::filesystem::exists(after.path()));
  EXPECT_EQ(after.result(), LockResult::acquired);
}

TEST_F(InstanceLockTest, ChildProcessesDoNotInheritTheLock) {
  std::filesystem::path path;
  pid_t child = 0;
  {
    InstanceLock lock = InstanceLock::acquire(kName);
    ASSERT_TRUE(lock.held());
    path = lock.path();
    // A plain posix_spawn without any descriptor clean-up: only close-on-exec protects.
    char sleep_arg[] = "sleep";
    char seconds[] = "60";
    char* argv[] = {sleep_arg, seconds, nullptr};
    ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(child) + "/fd")) {
      std::error_code ignored;
      EXPECT_NE(std::filesystem::read_symlink(entry.path(), ignored), path);
    }
  }
  // The parent let go; had the child inherited the descriptor, it would still hold it.
  InstanceLock again = InstanceLock::acquire(kName);
  EXPECT_EQ(again.result(), LockResult::acquired);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST_F(InstanceLockTest, RefusesALinkInPlaceOfTheLockFile) {
  std::filesystem::path target = temp_ / "elsewhere";
  std::filesystem::create_symlink(target, runtime_path_ / instance_lock_file_name(kName));
  InstanceLock lock = InstanceLock::acquire(kName);
  EXPECT_EQ(lock.result(), LockResult::failed);
  EXPECT_EQ(lock.error_code(), ELOOP);
  EXPECT_FALSE(lock.error_text().empty());
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(InstanceLockTest, FailsWhenTheLockFileIsNoFile) {
  std::filesystem::create_directory(runtime_path_ / instance_lock_file_name(kName));
  InstanceLock lock = InstanceLock::acquire(kName);
  EXPECT_EQ(lock.result(), LockResult::failed);
  EXPECT_NE(lock.error_code(), 0);
  EXPECT_EQ(InstanceLock::acquire("").result(), LockResult::failed);
}

TEST(InstanceLockDir, UsesAPrivateRuntimeFolderOnly) {
  TempDir temp;
  std::filesystem::path fallback = "/tmp/velmar-" + std::to_string(::geteuid());

  std::filesystem::path good = temp / "good";
  ensure_private_dir(good);
  {
    ScopedEnv env("XDG_RUNTIME_DIR", good.string());
    EXPECT_EQ(instance_lock_dir(), good);
  }
  std::filesystem::path open = temp / "open";
  std::filesystem::create_directory(open);
  std::filesystem::permissions(open, std::filesystem::perms(0755));
  for (std::optional<std::string> value :
       {std::optional<std::string>(open.string()), std::optional<std::string>("relative/dir"),
        std::optional<std::string>()}) {
    ScopedEnv env("XDG_RUNTIME_DIR", value);
    EXPECT_EQ(instance_lock_dir(), fallback);
    EXPECT_TRUE(is_private_dir(fallback));
  }
}

}  // namespace
}  // namespace velmar::platform
