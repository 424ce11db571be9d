#pragma once

// The hand-off of a newer program release to the separate updater program: the program never
// installs a release of itself. The updater "VelmarAI自动更新.exe" ships in the program folder;
// a copy of it in the per-user updater folder is started as a child process with a command
// line of 22 fixed positions naming the package (a patch for exactly this version, else the
// full package), its SHA-256, the versions, the full package as fallback, the program folder
// and the program to start again. The program does not wait for it; its caller ends.
//
// Runs on the update check's thread. The child gets an argument vector (no shell), no
// descriptor beyond standard input, output and error, none of the credential variables, and a
// session of its own; a reaper collects it when it ends.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/update_manifest.h"

namespace velmar {

/// File name of the updater, in the program folder and in the per-user updater folder.
inline constexpr std::string_view UPDATER_FILE_NAME = "VelmarAI自动更新.exe";

/// The error when the program folder holds no updater.
inline constexpr std::string_view MISSING_UPDATER_TEXT =
    "缺少VelmarAI自动更新.exe，无法安装完整版本。";

/// The error of a release whose packages lack a valid SHA-256 or a secure address.
inline constexpr std::string_view INVALID_RELEASE_PACKAGE_TEXT =
    "更新包缺少有效的SHA-256或下载地址，已拒绝自动更新。";

/// The error of a release whose "version" is not a version text of this program's form.
inline constexpr std::string_view INVALID_RELEASE_VERSION_TEXT =
    "更新清单中的版本号无效，已拒绝自动更新。";

/// The longest version text handed to the updater, in bytes.
inline constexpr std::size_t RELEASE_VERSION_MAX_BYTES = 32;

/// The updater's command line: 22 texts at fixed positions (the program, "--apply", then
/// option and value pairs), every value an element of its own, also when empty.
using UpdaterLaunchArgs = std::vector<std::string>;

/// What `_launch_client_updater` hands to the child start.
struct UpdaterStart {
  /// The command line; its first element is the updater copy.
  UpdaterLaunchArgs argv;
  /// The working folder: the per-user updater folder.
  std::filesystem::path folder;
  /// The child's whole environment ("NAME=value"), without the credential variables.
  std::vector<std::string> environment;
};

/// Starts the updater and returns its process id; throws when it cannot be started. The real
/// one is `start_updater_process`.
using UpdaterSpawner = std::function<int(const UpdaterStart& start)>;

/// The real start: platform::spawn_detached_process with the start's environment in a session
/// of its own. Never waits; throws platform::ProcessError.
int start_updater_process(const UpdaterStart& start);

/// The values of one hand-off, as the manifest and the running program give them.
struct UpdaterPlan {
  bool use_patch = false;
  std::string url;
  std::string sha256;
  std::string target_version;
  std::string fallback_url;
  std::string fallback_sha256;
};

/// The hand-off `manifest` asks for, or nullopt when there is nothing to hand off: no "client"
/// record (a missing or falsy value counts as none), a release whose version key is not above
/// CLIENT_VERSION's, or one without "url". Patch mode when the top-level "patch" has
/// "from_version" (trimmed) equal to CLIENT_VERSION character for character, a "version" of
/// the release's key, and a "url"; its "sha256" plays no part in the choice. URLs are resolved
/// against `base_url`; values are the manifest's texts unchanged (numbers in decimal, missing
/// ones empty). Raises Error for a "client" or "patch" that is present but no record.
std::optional<UpdaterPlan> plan_updater_handoff(const UpdateManifest& manifest,
                                                const std::string& base_url);

/// Whether the plan may be handed on: every SHA-256 it passes is 64 hexadecimal digits and
/// every URL is https or plain http to this machine.
bool updater_plan_is_valid(const UpdaterPlan& plan);

/// Whether `version` is a version text of this program's own form ("2026v03.10", "2026.4.1"):
/// 1 to RELEASE_VERSION_MAX_BYTES bytes of ASCII letters, digits, ".", "-" and "_", at least
/// one of them a digit, the first a letter or a digit (a leading "-" would reach the updater as
/// an option). A text with blanks, line ends or anything else is none.
bool is_release_version_text(std::string_view version);

/// The 22 texts: `updater`, "--apply", "--parent-pid" `parent_pid`, "--url", "--sha256",
/// "--mode" ("patch" or "full"), "--installed-version" CLIENT_VERSION, "--target-version",
/// "--fallback-url", "--fallback-sha256", "--target" `program_folder`, "--restart" `restart`.
UpdaterLaunchArgs build_updater_launch_args(const UpdaterPlan& plan,
                                            const std::filesystem::path& updater, int parent_pid,
                                            const std::filesystem::path& program_folder,
                                            const std::filesystem::path& restart);

/// Hands a newer release of `manifest` to the updater. Returns false, touching nothing, when
/// `plan_updater_handoff` finds nothing to hand off. Otherwise raises
/// INVALID_RELEASE_PACKAGE_TEXT unless `updater_plan_is_valid`, INVALID_RELEASE_VERSION_TEXT
/// unless the target version `is_release_version_text`, MISSING_UPDATER_TEXT unless the
/// program folder holds the updater as a regular file, the file system's error when the
/// updater folder or the copy cannot be made (the copy keeps content, permission bits and
/// times, replacing an earlier one), and the start's error; returns true once the copy has
/// been started (by the runtime seams' spawner when set, else `start_updater_process`), in the
/// updater folder, with this process's id, the program folder and the running executable.
bool _launch_client_updater(const UpdateManifest& manifest, const std::string& base_url);

}  // namespace velmar
