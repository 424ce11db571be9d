/*
 * Starts child processes through posix_spawn and waits for them. spawn_process() builds the
 * environment with child_environment(), turns arguments and environment into null-ended pointer
 * arrays, prepares descriptors, folder and signals in a SpawnSetup, and starts the program. The
 * child must then be waited for, either through wait_process() or by the thread that
 * spawn_detached_process() starts, but not by both, because an exit status can be collected just
 * once.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/program_thread.h"
#include "platform/process.h"

extern char** environ;

namespace velmar::platform {
namespace {

// The name is compared whole: "VELM_CHAT_API_KEY=abc" matches, "VELM_CHAT_API_KEY_2=abc" does not.
// Without a '=', find() gives npos and the whole text counts as the name.
bool is_credential_entry(std::string_view entry) {
  std::string_view name = entry.substr(0, entry.find('='));
  return std::find(kRuntimeCredentialVariables.begin(), kRuntimeCredentialVariables.end(), name) !=
         kRuntimeCredentialVariables.end();
}

std::string_view entry_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The pointers lead into the strings' own buffers, so `texts` must stay alive and unchanged while
// they are in use.
std::vector<char*> c_pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

/// Owns posix_spawn's attribute and file-action objects for one start.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  // A copy would destroy the same spawn objects twice.
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

[[noreturn]] void spawn_failed(const std::string& program, int code) {
  throw ProcessError("无法启动程序 " + program + "：" + std::strerror(code));
}

}  // namespace

std::vector<std::string> child_environment(const SpawnOptions& options) {
  std::vector<std::string> base;
  if (options.environment) {
    base = *options.environment;
  } else {
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
      base.emplace_back(*entry);
  }
  std::vector<std::string> env;
  for (const std::string& entry : base) {
    std::string_view text(entry);
    if (is_credential_entry(text)) continue;
    // A base entry that extra_environment sets again is dropped here, so the child does not get
    // the old value beside the new one.
    bool overridden =
        std::any_of(options.extra_environment.begin(), options.extra_environment.end(),
                    [&](const auto& extra) { return extra.first == entry_name(text); });
    if (!overridden) env.emplace_back(text);
  }
  for (const auto& [name, value] : options.extra_environment) {
    // The finished text is checked rather than `name`, so a name that itself contains '=' is
    // judged by the part before it, as the child would read it.
    std::string entry = name + "=" + value;
    if (!is_credential_entry(entry)) env.push_back(std::move(entry));
  }
  return env;
}

int spawn_process(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                  const SpawnOptions& options) {
  if (argv.empty() || argv.front().empty()) throw ProcessError("无法启动程序：没有给出程序名。");
  // Copied because posix_spawnp() takes non-const pointers; `args` and `env` must outlive that
  // call.
  std::vector<std::string> args = argv;
  std::vector<std::string> env = child_environment(options);
  std::vector<char*> arg_pointers = c_pointers(args);
  std::vector<char*> env_pointers = c_pointers(env);

  SpawnSetup setup;
  // Nothing beyond standard input, output and error reaches the child, whatever
  // descriptors this process holds without close-on-exec.
  int rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  // The change of folder happens in the child before the program starts, so an argv[0] such as
  // "./tool" is resolved from `cwd`. From here on `rc` keeps the first error and the later steps
  // are skipped.
  if (rc == 0 && !cwd.empty())
    rc = posix_spawn_file_actions_addchdir_np(&setup.actions, cwd.c_str());
  // The signal mask and the default signals set below take effect through these flags.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.new_session) flags |= POSIX_SPAWN_SETSID;
  sigset_t empty_mask;
  sigset_t default_signals;
  sigemptyset(&empty_mask);
  sigemptyset(&default_signals);
  // Blocked and ignored signals stay so across exec. Resetting these four and emptying the mask
  // keeps such settings of this process from reaching the child.
  sigaddset(&default_signals, SIGPIPE);
  sigaddset(&default_signals, SIGINT);
  sigaddset(&default_signals, SIGTERM);
  sigaddset(&default_signals, SIGCHLD);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.attributes, &empty_mask);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attributes, &default_signals);
  if (rc == 0) rc = posix_spawnattr_setflags(&setup.attributes, flags);
  if (rc != 0) spawn_failed(argv.front(), rc);

  pid_t pid = 0;
  // PATH is searched as this process has it, not as `env` gives it.
  rc = posix_spawnp(&pid, args.front().c_str(), &setup.actions, &setup.attributes,
                    arg_pointers.data(), env_pointers.data());
  if (rc != 0) spawn_failed(argv.front(), rc);
  return static_cast<int>(pid);
}

namespace {

/// Waits for `pid` to end, retrying after signals; the status is dropped.
void reap(pid_t pid) noexcept {
  int status = 0;
  // An error other than EINTR ends the loop, for instance when the child was already collected.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

int spawn_detached_process(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                           const SpawnOptions& options) {
  const int pid = spawn_process(argv, cwd, options);
  try {
    // `pid` is captured by value because the thread can outlive this call.
    start_program_thread("child-reaper", [pid] { reap(static_cast<pid_t>(pid)); });
  } catch (const std::system_error&) {
    // No thread could be made: the child runs all the same and is collected when this
    // process ends; the caller must not hear of a failure for a child that started.
  }
  return pid;
}

int wait_process(int pid) {
  int status = 0;
  pid_t rc;
  do {
    rc = ::waitpid(static_cast<pid_t>(pid), &status, 0);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) throw ProcessError("无法等待子进程结束：" + std::string(std::strerror(errno)));
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // SIGKILL, number 9, gives 137; a child that itself exits with 137 gives the same value.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace velmar::platform
