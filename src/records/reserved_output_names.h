#pragma once

// The output names that the program's runs have chosen but not yet written: one set for the
// whole process, shared by every kind of run (image batches, text-to-image, video, the
// separate windows), so that two runs writing into one folder at the same time (a new run
// started while a stopped one is still finishing) never choose the same name. A run holds
// its names through an `OutputNameLease`, which gives back what it still holds when the run
// ends. The final write of a generated file never replaces a file the run did not write: it
// renames with no-replace and, on a clash, takes the next free name.
//
// Thread rule: everything here may be used from any thread.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "records/file_names.h"

namespace velmar {

/// The process's reserved output names (lower-cased texts of absolute paths).
class ReservedOutputNames {
 public:
  /// The first of `wanted`, then "<stem>_2<suffix>", "<stem>_3<suffix>", ... (made absolute)
  /// that exists neither on disk nor among the names reserved in the process, now reserved.
  /// The test and the reservation are one step. A file-system error of the test is raised.
  std::filesystem::path reserve(const std::filesystem::path& wanted);
  /// Gives `path` back (nothing when it is not reserved).
  void release(const std::filesystem::path& path);
  /// Whether `path` (letter case ignored) is reserved.
  bool is_reserved(const std::filesystem::path& path) const;
  /// The number of names reserved.
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  /// Guarded by `mutex_`.
  ReservedPaths names_;
};

/// The set of the whole process.
ReservedOutputNames& reserved_output_names();

/// The names one run reserved; what it still holds goes back when the lease ends.
class OutputNameLease {
 public:
  explicit OutputNameLease(ReservedOutputNames& names = reserved_output_names());
  ~OutputNameLease();
  OutputNameLease(const OutputNameLease&) = delete;
  OutputNameLease& operator=(const OutputNameLease&) = delete;

  /// `ReservedOutputNames::reserve`, held by this lease.
  std::filesystem::path reserve(const std::filesystem::path& wanted);
  /// Gives one name of this lease back early (once its file is written, or given up).
  void release(const std::filesystem::path& path);
  /// The names this lease still holds.
  std::size_t held() const;
  /// Whether this lease holds `path` (letter case ignored).
  bool holds(const std::filesystem::path& path) const;

 private:
  ReservedOutputNames& names_;
  mutable std::mutex mutex_;
  /// Guarded by `mutex_`.
  std::vector<std::filesystem::path> held_;
};

/// Tells that the name `reserved` was taken by another file when the image came to be
/// written, and `written` was used instead.
using OutputNameClash = std::function<void(const std::filesystem::path& reserved,
                                           const std::filesystem::path& written)>;

/// Writes the bytes of a generated image as a new file at `path` (a name reserved through
/// `lease`): "<name>.<thread id>.<random>.part" in the folder (created with its parents),
/// then a no-replace rename. When a file of that name appeared meanwhile, the next free name
/// is reserved through `lease`, used, and reported to `on_clash`. max(1, `attempts`)
/// attempts, 1 s apart on `clock`; no part file stays behind. Returns the path written.
/// Throws GeneratedImageSaveError ("图片已生成，但本地保存失败；…" and the last failure's
/// text) when every attempt failed. `before_rename` is told each final name right before
/// the no-replace rename to it (so that the name can be noted first).
std::filesystem::path save_new_output_bytes(
    const std::filesystem::path& path, std::string_view data, OutputNameLease& lease,
    const OutputNameClash& on_clash = {}, long long attempts = 3, Clock& clock = real_clock(),
    const std::function<void(const std::filesystem::path&)>& before_rename = {});

/// Moves the finished file `temp` to `path` (a name reserved through `lease`) in one rename
/// that never replaces an existing file (renameat2 with RENAME_NOREPLACE; on a file system
/// without it, a hard link and the removal of `temp`). When a file of that name has appeared
/// meanwhile, the next free name is reserved through `lease`, `path` is given back to it,
/// `on_clash` is told and the move is tried again. Returns the path the file now has (still
/// held by `lease`). Throws Error with the system's reason on any other failure, and when
/// `lease` does not hold `path`; `temp` then stays where it was.
std::filesystem::path move_new_output_file(const std::filesystem::path& temp,
                                           const std::filesystem::path& path,
                                           OutputNameLease& lease,
                                           const OutputNameClash& on_clash = {});

}  // namespace velmar
