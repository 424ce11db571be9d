#pragma once

// Output names of this process: a run reserves the name of every file it is about to
// write, so that two runs (or two jobs of one run) never pick the same name, and moves
// each finished file into place without ever replacing a file it did not write.
// Thread rule: every function here may be called from any thread; the reservations are
// one process-wide set under one lock.

#include <filesystem>
#include <functional>
#include <string>

namespace velmar {

/// One reserved output name, held until the object ends or `release` is called. Move-only.
class OutputNameReservation {
 public:
  OutputNameReservation() = default;
  ~OutputNameReservation();
  OutputNameReservation(OutputNameReservation&& other) noexcept;
  OutputNameReservation& operator=(OutputNameReservation&& other) noexcept;
  OutputNameReservation(const OutputNameReservation&) = delete;
  OutputNameReservation& operator=(const OutputNameReservation&) = delete;

  /// The reserved path; empty when nothing is held.
  const std::filesystem::path& path() const { return path_; }
  bool empty() const { return path_.empty(); }
  /// Gives the name back (nothing happens when nothing is held).
  void release();

 private:
  friend OutputNameReservation reserve_output_name(const std::filesystem::path& wanted);
  std::filesystem::path path_{};
};

/// Reserves the first of `wanted`, "<stem>_2<suffix>", "<stem>_3<suffix>", ... in the same
/// folder that exists neither on disk (file, folder or link) nor among the names this
/// process holds (compared lower-cased). Creates nothing. A file-system error of the test
/// is raised.
OutputNameReservation reserve_output_name(const std::filesystem::path& wanted);

/// Whether this process holds a reservation of `path` (compared lower-cased).
bool is_output_name_reserved(const std::filesystem::path& path);

/// Called when the reserved name was taken on disk by someone else before the rename:
/// the name found taken and the free name the file gets instead.
using OutputNameClash =
    std::function<void(const std::filesystem::path& taken, const std::filesystem::path& chosen)>;

/// Moves the finished file `temp` to the reservation's path in one rename that never
/// replaces an existing file (renameat2 with RENAME_NOREPLACE; on a file system without
/// it, a hard link and the removal of `temp`). When a file of that name has appeared
/// meanwhile, the next free name is reserved in place of the old one, `on_clash` is told
/// and the move is tried again. Returns the path the file now has. Throws Error with the
/// system's reason on any other failure; `temp` then stays where it was.
std::filesystem::path rename_no_replace(const std::filesystem::path& temp,
                                        OutputNameReservation& reservation,
                                        const OutputNameClash& on_clash = {});

}  // namespace velmar
