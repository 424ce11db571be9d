#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors.h"

namespace velmar::platform {

/// The environment variables that carry the built-in services' keys at run time. They are
/// never handed on to a child process.
inline constexpr std::array<std::string_view, 7> kRuntimeCredentialVariables = {
    "VELM_IMAGE_API_KEY",
    "VELM_FREEIMAGE_API_KEY",
    "VELM_KEIK_VIDEO_API_KEY",
    "VELM_YMAN_VIDEO_API_KEY",
    "VELM_CHAT_API_KEY",
    "VELM_TITLE_OPENAI_API_KEY",
    "VELM_TITLE_VOLCENGINE_API_KEY",
};

/// A child process could not be started or waited for.
class ProcessError : public Error {
 public:
  using Error::Error;
};

/// How a child process is started.
struct SpawnOptions {
  /// Variables set in the child's environment on top of the scrubbed current one
  /// (a credential variable given here is still left out).
  std::vector<std::pair<std::string, std::string>> extra_environment{};
  /// The child's whole environment as "NAME=value" texts, in place of the current process
  /// environment (a credential variable given here is still left out); extra_environment
  /// applies on top of it.
  std::optional<std::vector<std::string>> environment{};
  /// Start the child in a session of its own, so it outlives this process's terminal
  /// and process group (for the updater, which replaces this program).
  bool new_session = false;
};

/// The environment a child gets: `environment` when given, else the current process
/// environment, plus `extra_environment`, without any of kRuntimeCredentialVariables.
/// "NAME=value" texts.
std::vector<std::string> child_environment(const SpawnOptions& options = {});

/// Starts `argv[0]` (looked up in PATH when it has no '/') with the argument vector
/// `argv`, in the folder `cwd` (the current one when empty), with child_environment().
/// No shell is involved. The child inherits only standard input, output and error.
/// Returns the child's process id; throws ProcessError when it cannot be started.
int spawn_process(const std::vector<std::string>& argv, const std::filesystem::path& cwd = {},
                  const SpawnOptions& options = {});

/// Starts the child as spawn_process does and never waits for it: a detached thread
/// ("child-reaper") collects its exit status when it ends, so it never stays behind as a
/// zombie and the caller never blocks. The caller keeps nothing of the child but its
/// process id (returned) and must not wait for it itself. Throws ProcessError when it
/// cannot be started.
int spawn_detached_process(const std::vector<std::string>& argv,
                           const std::filesystem::path& cwd = {}, const SpawnOptions& options = {});

/// Waits for the child `pid` to end and returns its exit code, or 128 plus the signal
/// number when a signal ended it. Throws ProcessError when `pid` is not a child.
int wait_process(int pid);

}  // namespace velmar::platform
