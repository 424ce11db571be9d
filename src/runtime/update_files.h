#pragma once

// File steps of the automatic update that the standard library does not give as such: copies
// that keep a file's times and permission bits and never write through a link, the atomic
// rename over a live file, and a working folder that is removed with its content.

#include <filesystem>
#include <string>

namespace velmar {

/// Copies `source` byte for byte to exactly `target`, with its permission bits and its access
/// and modification times, synced to the storage device. Whatever is at `target` first (a
/// leftover file or a link; never a folder) is removed, and the new file is created anew, so
/// nothing is written through a link. Raises Error naming the file and the system's reason; a
/// partial `target` may stay then.
void copy_file_keeping_times(const std::filesystem::path& source,
                             const std::filesystem::path& target);

/// Replaces `target` by a copy of `source` (content, permission bits, times): copied under a
/// fresh name beside `target` first, then renamed over it, so `target` is the old file or the
/// new one, whole (also for a program that is running from it). Not synced: for many small
/// files. Raises Error; `target` is then unchanged and the fresh copy removed.
void replace_with_copy(const std::filesystem::path& source, const std::filesystem::path& target);

/// Renames `from` over `to` in one step (same folder) and syncs the folder. Raises Error.
void rename_over(const std::filesystem::path& from, const std::filesystem::path& to);

/// A new folder "<prefix>XXXXXX" (random part) in the system's temporary folder (TMPDIR, else
/// /tmp), made private to the user, removed with everything in it when the object ends.
class WorkingFolder {
 public:
  /// Raises Error when the folder cannot be made.
  explicit WorkingFolder(const std::string& prefix);
  ~WorkingFolder();
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace velmar
