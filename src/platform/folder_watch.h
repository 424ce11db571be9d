#pragma once

// Change watches over folders, for callers that keep what they read of a folder tree until
// it changes (the output scan's cache). The interface lets a test stand in for the kernel;
// the real watch of this system is LinuxFolderWatch (folder_watch_linux.h).
// Thread rule: one thread at a time per watch.

#include <filesystem>

namespace velmar::platform {

/// Watches folders for changes of their entries: an entry made, removed, moved in or out,
/// rewritten or given new times or rights, and the folder itself removed or moved; a lost
/// report counts as a change.
class FolderWatch {
 public:
  virtual ~FolderWatch() = default;

  /// Drops every watch and every change reported so far and starts afresh; false when no
  /// watch can be set (`changed` then always holds).
  virtual bool reset() = 0;

  /// Watches the folder `folder`. With `follow_link`, a `folder` that is a link to a folder
  /// watches its target; otherwise a link is not followed and cannot be watched. False when
  /// the watch cannot be set.
  virtual bool watch(const std::filesystem::path& folder, bool follow_link) = 0;

  /// Whether a watched folder changed since the last `reset` or `changed` (the reports are
  /// taken); also true when the watch failed or could not be set up.
  virtual bool changed() = 0;
};

}  // namespace velmar::platform
