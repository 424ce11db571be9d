/*
 * Checks the instance lock within one process, against the flock tool and against child processes.
 * Where a test needs a holder elsewhere, it forks a child that takes the lock, writes 'y' or 'n'
 * into a pipe and pauses until it is killed; the parent reads that byte before going on, so the
 * order does not depend on timing. The remaining tests cover file names, links and folders in the
 * lock's place, and the choice and rights of the lock folder.
 */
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

// POSIX leaves this declaration to the program; `posix_spawnp` below takes it as the child's
// environment.
extern char** environ;

namespace velmar::platform {
namespace {

// The backslash is outside the permitted characters, so the name also exercises the replacement by
// '_'.
constexpr const char* kName = "Local\\Velmar_Suite_Single_Instance_V1";

/// The user's lock folder name under a temporary root.
std::string user_folder_name() { return "velmar-" + std::to_string(::geteuid()); }

/// A temporary folder of the test in place of the system's, so that tests never meet the
/// locks of a running program.
class InstanceLockTest : public ::testing::Test {
 protected:
  InstanceLock acquire(std::string_view name) { return InstanceLock::acquire(name, temp_root_); }

  // The order of these three matters: each later member is initialised from the one before it.
  TempDir temp_;
  std::filesystem::path temp_root_ = temp_ / "tmp";
  std::filesystem::path lock_dir_ = temp_root_ / user_folder_name();
};

/// Whether another process, the util-linux flock tool, can lock `file` right now.
bool other_process_can_lock(const std::filesystem::path& file) {
  // The tool exits with 7 when the lock is taken; otherwise it runs `true` under the lock and
  // exits with 0. Another code means the tool itself failed, which the expectation below reports
  // instead of passing it off as a held lock.
  int pid =
      spawn_process({"flock", "--nonblock", "--conflict-exit-code", "7", file.string(), "true"});
  int code = wait_process(pid);
  EXPECT_TRUE(code == 0 || code == 7) << "flock exit " << code;
  return code == 0;
}

TEST(InstanceLockName, IsSanitisedIntoAFileName) {
  EXPECT_EQ(instance_lock_file_name(kName), "Local_Velmar_Suite_Single_Instance_V1.lock");
  // Both slashes and the blank become '_' while the dots stay, so no separator is left and the
  // result is a single path component.
  EXPECT_EQ(instance_lock_file_name("a/../b c"), "a_.._b_c.lock");
}

TEST_F(InstanceLockTest, FirstAcquiresAndSecondFindsItInUse) {
  InstanceLock first = acquire(kName);
  ASSERT_EQ(first.result(), LockResult::acquired) << first.error_text();
  EXPECT_EQ(first.path(), lock_dir_ / "Local_Velmar_Suite_Single_Instance_V1.lock");

  // flock belongs to the open file description, not to the process, so a second open here
  // conflicts just as one from another process would.
  InstanceLock second = acquire(kName);
  EXPECT_EQ(second.result(), LockResult::already_exists);
  EXPECT_FALSE(other_process_can_lock(first.path()));

  InstanceLock other_name = acquire("Another_Lock");
  EXPECT_EQ(other_name.result(), LockResult::acquired);
}

TEST_F(InstanceLockTest, ReleasedWhenTheObjectEnds) {
  {
    // The inner scope ends the lock's life before the next `acquire`; the file stays behind and is
    // locked again.
    InstanceLock held = acquire(kName);
    ASSERT_TRUE(held.held());
  }
  InstanceLock again = acquire(kName);
  EXPECT_TRUE(again.held());
}

TEST_F(InstanceLockTest, MovedLockStaysHeld) {
  InstanceLock first = acquire(kName);
  InstanceLock moved = std::move(first);
  EXPECT_TRUE(moved.held());
  // Were the descriptor closed by the move, or by the moved-from object, this attempt would get
  // the lock.
  EXPECT_EQ(acquire(kName).result(), LockResult::already_exists);
}

TEST_F(InstanceLockTest, FreedWhenTheHolderIsKilled) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // Forked before any lock is taken, so the parent has no copy of the descriptor that could keep
  // the lock alive after the kill.
  pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::close(ready[0]);
    InstanceLock lock = acquire(kName);
    char state = lock.held() ? 'y' : 'n';
    if (::write(ready[1], &state, 1) != 1) ::_exit(2);
    // Keeps the lock held until SIGKILL, which runs no destructor: only the system can free it.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char state = 0;
  // Waits for the child's report. With the parent's write end closed, a child that dies early
  // gives end of file here instead of a hang.
  ASSERT_EQ(::read(ready[0], &state, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(state, 'y');

  EXPECT_EQ(acquire(kName).result(), LockResult::already_exists);

  ::kill(holder, SIGKILL);
  int status = 0;
  // Once the child is reaped its descriptors are closed, so the next `acquire` cannot come too
  // early.
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  // The lock file is still there, yet nobody holds it any more.
  InstanceLock after = acquire(kName);
  EXPECT_TRUE(std::filesystem::exists(after.path()));
  EXPECT_EQ(after.result(), LockResult::acquired);
}

TEST_F(InstanceLockTest, ChildProcessesDoNotInheritTheLock) {
  std::filesystem::path path;
  pid_t child = 0;
  {
    InstanceLock lock = acquire(kName);
    ASSERT_TRUE(lock.held());
    path = lock.path();
    // A plain posix_spawn without any descriptor clean-up: only close-on-exec protects.
    char sleep_arg[] = "sleep";
    char seconds[] = "60";
    char* argv[] = {sleep_arg, seconds, nullptr};
    ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
    // Looks at the child's open descriptors while the parent still holds the lock; none may lead
    // to the lock file. The error code overload keeps an entry that cannot be read from throwing:
    // it gives an empty path, which differs from `path`.
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(child) + "/fd")) {
      std::error_code ignored;
      EXPECT_NE(std::filesystem::read_symlink(entry.path(), ignored), path);
    }
  }
  // The parent let go; had the child inherited the descriptor, it would still hold it.
  InstanceLock again = acquire(kName);
  EXPECT_EQ(again.result(), LockResult::acquired);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST_F(InstanceLockTest, RefusesALinkInPlaceOfTheLockFile) {
  std::filesystem::path target = temp_ / "elsewhere";
  ensure_private_dir(lock_dir_);
  // The target does not exist, so an open that followed the link would create it; its absence at
  // the end shows that the link was not followed.
  std::filesystem::create_symlink(target, lock_dir_ / instance_lock_file_name(kName));
  InstanceLock lock = acquire(kName);
  EXPECT_EQ(lock.result(), LockResult::failed);
  EXPECT_EQ(lock.error_code(), ELOOP);
  EXPECT_FALSE(lock.error_text().empty());
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(InstanceLockTest, FailsWhenTheLockFileIsNoFile) {
  ensure_private_dir(lock_dir_);
  // Opening a directory for writing fails, so the attempt ends with an error number and not with
  // `already_exists`.
  std::filesystem::create_directory(lock_dir_ / instance_lock_file_name(kName));
  InstanceLock lock = acquire(kName);
  EXPECT_EQ(lock.result(), LockResult::failed);
  EXPECT_NE(lock.error_code(), 0);
  // An empty name is refused before any folder is looked up.
  EXPECT_EQ(acquire("").result(), LockResult::failed);
}

/// A child process that holds a lock; killed when the holder goes.
struct LockHolder {
  pid_t pid = -1;
  ~LockHolder() {
    // A `kill` with pid -1 or 0 would reach a whole set of processes, so a holder that was never
    // started, or whose fork failed, must send nothing.
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

/// Starts a child that sets XDG_RUNTIME_DIR to `runtime_dir` (unset when empty), takes the
/// lock and reports whether it holds it.
bool hold_in_child(LockHolder& holder, const std::filesystem::path& temp_root,
                   const std::string& runtime_dir) {
  int ready[2];
  if (::pipe(ready) != 0) return false;
  holder.pid = ::fork();
  if (holder.pid == 0) {
    ::close(ready[0]);
    // Set after the fork, so the change stays in the child and the parent's environment is
    // untouched.
    if (runtime_dir.empty()) {
      ::unsetenv("XDG_RUNTIME_DIR");
    } else {
      ::setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
    }
    InstanceLock lock = InstanceLock::acquire(kName, temp_root);
    char state = lock.held() ? 'y' : 'n';
    if (::write(ready[1], &state, 1) != 1) ::_exit(2);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char state = 0;
  // A failed fork or a child that ended early gives end of file, hence false; the child, if any,
  // stays in `holder` and is cleaned up there.
  bool got = ::read(ready[0], &state, 1) == 1;
  ::close(ready[0]);
  return got && state == 'y';
}

TEST_F(InstanceLockTest, StartsWithDifferentRuntimeFoldersMeetTheSameLock) {
  const std::filesystem::path runtime_a = temp_ / "run-a";
  const std::filesystem::path runtime_b = temp_ / "run-b";
  ensure_private_dir(runtime_a);
  ensure_private_dir(runtime_b);
  struct Case {
    const char* name;
    std::string first, second;
  };
  const Case cases[] = {
      {"two private runtime folders", runtime_a.string(), runtime_b.string()},
      {"first with one, second without", runtime_a.string(), ""},
      {"first without, second with one", "", runtime_b.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one case: its destructor kills and reaps the child, so the next case starts with a
    // free lock.
    LockHolder first;
    ASSERT_TRUE(hold_in_child(first, temp_root_, c.first));
    // Gives this process the second start's environment, after the child has been forked with its
    // own.
    ScopedEnv second_env("XDG_RUNTIME_DIR",
                         c.second.empty() ? std::nullopt : std::optional<std::string>(c.second));
    EXPECT_EQ(acquire(kName).result(), LockResult::already_exists);
  }
}

TEST(InstanceLockDir, IsThePrivateUserFolderUnderTheTemporaryRootWhateverTheEnvironment) {
  TempDir temp;
  const std::filesystem::path expected = temp / user_folder_name();
  const std::filesystem::path runtime = temp / "run";
  ensure_private_dir(runtime);
  // An absolute folder, a relative one, an empty value and an unset variable, each given to both
  // variables, must all lead to the same folder.
  for (std::optional<std::string> value :
       {std::optional<std::string>(runtime.string()), std::optional<std::string>("relative/dir"),
        std::optional<std::string>(""), std::optional<std::string>()}) {
    ScopedEnv env("XDG_RUNTIME_DIR", value);
    ScopedEnv tmpdir("TMPDIR", value);
    EXPECT_EQ(instance_lock_dir(temp.path()), expected) << value.value_or("(unset)");
    EXPECT_TRUE(is_private_dir(expected));
  }
  // The default root is checked by path only; no lock is taken there.
  EXPECT_EQ(instance_lock_dir(), std::filesystem::path("/tmp") / user_folder_name());
}

TEST(InstanceLockDir, IsClosedToOthersAndRefusesALinkOrAnotherUsersFolder) {
  TempDir temp;
  const std::filesystem::path folder = temp / user_folder_name();
  std::filesystem::create_directory(folder);
  // Open to everyone at first; the call must close the existing folder, not merely accept it.
  std::filesystem::permissions(folder, std::filesystem::perms(0777));
  EXPECT_EQ(instance_lock_dir(temp.path()), folder);
  EXPECT_TRUE(is_private_dir(folder));

  // Someone else prepared the folder as a link to one of theirs: no lock is taken there.
  TempDir linked_root;
  ensure_private_dir(linked_root / "theirs");
  std::filesystem::create_directory_symlink(linked_root / "theirs",
                                            linked_root / user_folder_name());
  EXPECT_THROW(instance_lock_dir(linked_root.path()), PrivateDirError);
  // The same refusal reaches `acquire` as a result instead of an exception, and no lock file may
  // appear behind the link.
  InstanceLock lock = InstanceLock::acquire(kName, linked_root.path());
  EXPECT_EQ(lock.result(), LockResult::failed);
  EXPECT_FALSE(lock.error_text().empty());
  EXPECT_FALSE(std::filesystem::exists(linked_root / "theirs" / instance_lock_file_name(kName)));

  // Only root can give a folder to another user, so this part is left out for other users.
  if (::geteuid() == 0) {
    TempDir foreign_root;
    std::filesystem::create_directory(foreign_root / user_folder_name());
    ASSERT_EQ(::chown((foreign_root / user_folder_name()).c_str(), 65534, 65534), 0);
    EXPECT_THROW(instance_lock_dir(foreign_root.path()), PrivateDirError);
  }
}

}  // namespace
}  // namespace velmar::platform
