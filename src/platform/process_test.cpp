/*
 * Runs real children, mostly small sh scripts, and checks what reaches them and what comes back.
 * The scripts write their environment, arguments, folder or session id to files in a temporary
 * folder, which the test reads once wait_process() has returned. Detached children cannot be
 * waited for that way, so their tests poll /proc until the process is gone. The scripts rely on
 * sh, on an env that knows -0, and on a Linux /proc.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/scoped_env_for_test.h"
#include "testing/temp_dir.h"

namespace velmar::platform {
namespace {

// A file that cannot be opened reads as empty text; process_state() relies on this for a process
// that is gone.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A piece counts when a NUL ends it: "a\0\0" gives "a" and an empty text, and anything after the
// last NUL is dropped.
std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  return parts;
}

/// Runs `script` with sh (no other arguments) and returns its exit code.
int run_sh(const std::string& script, const std::filesystem::path& cwd = {},
           const SpawnOptions& options = {}) {
  return wait_process(spawn_process({"sh", "-c", script}, cwd, options));
}

TEST(Process, ChildEnvironmentHasNoCredentials) {
  TempDir temp;
  std::vector<std::unique_ptr<ScopedEnv>> env;
  for (std::string_view name : kRuntimeCredentialVariables) {
    // The marker is in the value, so the search below also finds a key that arrives under another
    // variable name.
    env.push_back(std::make_unique<ScopedEnv>(std::string(name), "secret-" + std::string(name)));
  }
  ScopedEnv plain("VELMAR_TEST_PLAIN", "kept value");
  ScopedEnv replaced("VELMAR_TEST_REPLACED", "old");
  SpawnOptions options;
  // One new variable, one that replaces a value of the parent, and one credential that must be
  // left out although it is given explicitly.
  options.extra_environment = {{"VELMAR_TEST_EXTRA", "added"},
                               {"VELMAR_TEST_REPLACED", "new"},
                               {"VELM_CHAT_API_KEY", "smuggled"}};
  std::filesystem::path out = temp / "env.txt";
  // The second "sh" fills $0, so the output path arrives as $1 and needs no quoting inside the
  // script. env -0 ends each entry with a NUL, which keeps values with line breaks whole.
  ASSERT_EQ(
      wait_process(spawn_process({"sh", "-c", "env -0 > \"$1\"", "sh", out.string()}, {}, options)),
      0);

  std::vector<std::string> lines = split_nul(read_file(out));
  auto has = [&](const std::string& entry) {
    return std::find(lines.begin(), lines.end(), entry) != lines.end();
  };
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("secret-"), std::string::npos) << line;
    EXPECT_EQ(line.find("smuggled"), std::string::npos) << line;
  }
  EXPECT_TRUE(has("VELMAR_TEST_PLAIN=kept value"));
  EXPECT_TRUE(has("VELMAR_TEST_EXTRA=added"));
  EXPECT_TRUE(has("VELMAR_TEST_REPLACED=new"));
  EXPECT_FALSE(has("VELMAR_TEST_REPLACED=old"));
  // The parent's own environment is untouched.
  EXPECT_STREQ(std::getenv("VELM_IMAGE_API_KEY"), "secret-VELM_IMAGE_API_KEY");
}

TEST(Process, ArgumentsArriveVerbatim) {
  TempDir temp;
  std::filesystem::path out = temp / "argv.bin";
  // Each of these would change, vanish or run something if a shell parsed it on the way.
  const std::vector<std::string> args = {"with space",
                                         "\"double\" 'single'",
                                         "a;b && c | d",
                                         "$(touch pwned)",
                                         "`id`",
                                         "line\nbreak",
                                         "",
                                         "*"};
  // The output path takes the place of $0, so "$@" holds exactly the arguments under test. printf
  // repeats its format for each one, and the NUL after each keeps the empty argument visible.
  std::vector<std::string> argv = {"sh", "-c", "printf '%s\\0' \"$@\" > \"$0\"", out.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  // Started in the temporary folder, so a touch that did run would leave "pwned" where the last
  // check looks.
  ASSERT_EQ(wait_process(spawn_process(argv, temp.path())), 0);
  EXPECT_EQ(split_nul(read_file(out)), args);
  EXPECT_FALSE(std::filesystem::exists(temp / "pwned"));
}

TEST(Process, RunsInTheGivenFolder) {
  TempDir temp;
  ASSERT_EQ(run_sh("pwd -P > where.txt", temp.path()), 0);
  // pwd -P prints the path with links resolved, so the expected path must be resolved as well.
  EXPECT_EQ(read_file(temp / "where.txt"), std::filesystem::canonical(temp.path()).string() + "\n");
}

TEST(Process, ExitCodesAndSignals) {
  EXPECT_EQ(run_sh("exit 0"), 0);
  EXPECT_EQ(run_sh("exit 3"), 3);
  // The shell kills itself, so there is a signal and no exit code: 128 + 9 = 137.
  EXPECT_EQ(run_sh("kill -9 $$"), 128 + 9);
}

TEST(Process, OnlyStandardDescriptorsAreInherited) {
  int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  // Below 3 it would take the place of a standard descriptor, which the child is meant to inherit.
  ASSERT_GE(leaked, 3);
  // The child exits with 1 if the descriptor exists in its own table, else with 0.
  std::string script = "test -e /proc/self/fd/" + std::to_string(leaked) + " && exit 1; exit 0";
  EXPECT_EQ(run_sh(script), 0);
  ::close(leaked);
}

TEST(Process, NewSessionDetachesTheChild) {
  TempDir temp;
  // Field 6 of /proc/PID/stat is the session id; a session leader's equals its pid.
  const std::string script = "echo $$ > pid; cut -d' ' -f6 /proc/$$/stat > sid";
  SpawnOptions detached;
  detached.new_session = true;
  ASSERT_EQ(run_sh(script, temp.path(), detached), 0);
  // Both files end in a line break, so their texts can be compared as they are.
  EXPECT_EQ(read_file(temp / "sid"), read_file(temp / "pid"));

  ASSERT_EQ(run_sh(script, temp.path()), 0);
  // Without new_session the child stays in the session of this process.
  EXPECT_EQ(read_file(temp / "sid"), std::to_string(::getsid(0)) + "\n");
}

TEST(Process, GivenEnvironmentReplacesTheCurrentOneWithoutCredentials) {
  TempDir temp;
  ScopedEnv current("VELMAR_TEST_CURRENT", "from the parent");
  SpawnOptions options;
  // PATH is included because the shell in the child needs it to find env; sh itself is looked up
  // with the parent's PATH.
  options.environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "VELMAR_TEST_GIVEN=given",
                                                 "VELM_IMAGE_API_KEY=smuggled"};
  options.extra_environment = {{"VELMAR_TEST_EXTRA", "added"}};
  std::filesystem::path out = temp / "env.txt";
  ASSERT_EQ(
      wait_process(spawn_process({"sh", "-c", "env -0 > \"$1\"", "sh", out.string()}, {}, options)),
      0);
  std::vector<std::string> lines = split_nul(read_file(out));
  auto has = [&](const std::string& entry) {
    return std::find(lines.begin(), lines.end(), entry) != lines.end();
  };
  EXPECT_TRUE(has("VELMAR_TEST_GIVEN=given"));
  EXPECT_TRUE(has("VELMAR_TEST_EXTRA=added"));
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("VELMAR_TEST_CURRENT"), std::string::npos) << line;
    EXPECT_EQ(line.find("smuggled"), std::string::npos) << line;
  }
}

/// The state letter of process `pid` from /proc ('Z' for a zombie), or 0 when it is gone.
char process_state(int pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The program name stands in parentheses and may itself hold spaces or ')', so the search starts
  // from the end: in "12 (a) b) S 1" the state is two characters after the last ')'.
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

/// Waits up to 20 s for `pid` to disappear from the process table; its last state otherwise.
char wait_until_gone(int pid) {
  char state = process_state(pid);
  // 2000 rounds of 10 ms make the 20 s; the loop ends early once the state is 0.
  for (int i = 0; i < 2000 && state != 0; ++i) {
    ::usleep(10'000);
    state = process_state(pid);
  }
  return state;
}

TEST(Process, DetachedChildNeverBlocksAndLeavesNoZombie) {
  TempDir temp;
  // The child waits for a file that only appears after the start returned: a start that
  // waited for the child would never return.
  const std::string script = "while [ ! -e go ]; do sleep 0.02; done; exit 7";
  const int pid = spawn_detached_process({"sh", "-c", script}, temp.path());
  ASSERT_GT(pid, 0);
  // The child cannot have ended yet, as "go" does not exist.
  EXPECT_NE(process_state(pid), 0);
  std::ofstream(temp / "go").put('x');
  // An ended child that nobody waited for would stay in the table with the state 'Z', and the poll
  // would return that letter.
  EXPECT_EQ(wait_until_gone(pid), 0) << "the ended child was not collected";
}

TEST(Process, DetachedChildThatFailsAtOnceIsCollectedToo) {
  const int pid = spawn_detached_process({"sh", "-c", "kill -9 $$"});
  EXPECT_EQ(wait_until_gone(pid), 0);
  // The start itself fails here, so the error reaches the caller before a reaper thread is made.
  EXPECT_THROW(spawn_detached_process({"velmar-no-such-program"}), ProcessError);
}

TEST(Process, FailuresRaise) {
  EXPECT_THROW(spawn_process({"velmar-no-such-program"}), ProcessError);
  EXPECT_THROW(spawn_process({}), ProcessError);
  TempDir temp;
  // The program exists, so the missing folder is what makes the start fail.
  EXPECT_THROW(spawn_process({"true"}, temp / "missing"), ProcessError);
  // A process is not its own child, so waitpid() fails at once instead of blocking.
  EXPECT_THROW(wait_process(::getpid()), ProcessError);
}

}  // namespace
}  // namespace velmar::platform
