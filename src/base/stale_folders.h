#pragma once

// The system's temporary folder, the in-use marker of a working folder, and the sweep of
// working folders that a run ended mid-way (the process killed, the window closed) leaves
// behind in a temporary folder.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace velmar {

/// The system's temporary folder, where working folders are made: TMPDIR, else /tmp.
std::filesystem::path temporary_folder();

/// The name of the marker file a working folder holds while a process uses it.
inline constexpr std::string_view IN_USE_MARKER_NAME = ".in_use.lock";

/// The in-use marker of a working folder: a file `IN_USE_MARKER_NAME` in it that this
/// process holds locked (flock) for as long as the mark lives, so that a sweep in any process
/// (also one in another process-id namespace sharing the temporary folder) can tell a folder
/// in use from one whose process has ended. The marker appears under its name already
/// locked. A marker that cannot be made leaves the folder to the age rule; never throws.
class FolderInUseMark {
 public:
  /// Marks `folder`, a folder this process has just made.
  explicit FolderInUseMark(const std::filesystem::path& folder);
  /// Gives up the lock (the marker file itself goes with its folder).
  ~FolderInUseMark();
  FolderInUseMark(const FolderInUseMark&) = delete;
  FolderInUseMark& operator=(const FolderInUseMark&) = delete;
  /// Whether the marker was made and is held.
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

/// Removes, each with everything in it, the folders directly under `parent` (the system's
/// temporary folder, TMPDIR else /tmp, when empty) whose name begins with `prefix`, that this
/// user owns and that are left behind: either they hold an in-use marker (`FolderInUseMark`)
/// that no process holds locked any more, or they have no marker and nothing in them changed
/// for `max_age` (neither the folder's own modification time nor that of an entry directly
/// in it is more recent). A folder whose marker is held stays, however old. No link is
/// followed: each entry is opened as a folder without following a link and judged through
/// that open folder (its marker too), and links inside are removed as links. A link of such a
/// name, a plain file, a folder of another user and a folder still in use stay; an empty
/// `prefix` removes nothing. Returns how many folders were removed; failures are ignored,
/// never throws. Any thread.
std::size_t remove_stale_folders(const std::filesystem::path& parent, std::string_view prefix,
                                 std::chrono::seconds max_age);

}  // namespace velmar
