/*
 * Keeps one process-wide set of lower-cased path texts behind one mutex and lets reservation
 * objects own its entries. reserve_output_name picks a free name and hands it out as an object,
 * whose release or destructor takes the entry out again. rename_no_replace moves a finished file
 * to the reserved name and, when that name is taken on disk, swaps the reservation for another and
 * tries again.
 */
#include "records/output_names.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/errors.h"
#include "base/text.h"
#include "records/file_names.h"

namespace velmar {

namespace fs = std::filesystem;

namespace {

std::mutex& names_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The lower-cased texts of the names held; read and changed under names_mutex().
ReservedPaths& held_names() {
  static ReservedPaths names;
  return names;
}

// Has to give the same text as the entries next_available_output_path adds to the set, or release
// would erase nothing and the name would stay held.
std::string name_key(const fs::path& path) { return to_lower(path_text(path)); }

/// Moves `from` to `to` unless `to` exists; returns 0 or the errno of the failure
/// (EEXIST when `to` exists).
int move_without_replacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int error = errno;
  // These three codes mean that the flag or the call is not supported, so the hard link is tried;
  // another error, EEXIST included, is the answer itself.
  if (error != EINVAL && error != ENOSYS && error != ENOTSUP) return error;
  // The file system cannot rename without replacing: a hard link fails on an existing
  // name just the same.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

OutputNameReservation::~OutputNameReservation() { release(); }

OutputNameReservation::OutputNameReservation(OutputNameReservation&& other) noexcept
    : path_(std::move(other.path_)) {
  // A moved-from path has an unspecified value; left uncleared, the old object's destructor could
  // give back a name the new one holds.
  other.path_.clear();
}

OutputNameReservation& OutputNameReservation::operator=(OutputNameReservation&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

void OutputNameReservation::release() {
  if (path_.empty()) return;
  const std::string key = name_key(path_);
  {
    std::lock_guard lock(names_mutex());
    held_names().erase(key);
  }
  path_.clear();
}

OutputNameReservation reserve_output_name(const fs::path& wanted) {
  OutputNameReservation reservation;
  std::lock_guard lock(names_mutex());
  // The search and the entry in the set happen under one lock, so two threads cannot settle on the
  // same name.
  reservation.path_ = next_available_output_path(wanted, &held_names());
  return reservation;
}

bool is_output_name_reserved(const fs::path& path) {
  const std::string key = name_key(path);
  std::lock_guard lock(names_mutex());
  return held_names().count(key) > 0;
}

fs::path rename_no_replace(const fs::path& temp, OutputNameReservation& reservation,
                           const OutputNameClash& on_clash) {
  if (reservation.empty()) throw Error("没有为文件预留保存名称：" + path_text(temp.filename()));
  for (;;) {
    const fs::path target = reservation.path();
    const int error = move_without_replacing(temp, target);
    if (error == 0) return target;
    if (error != EEXIST) {
      throw Error("无法保存文件：" + path_text(target) + "（" + std::strerror(error) + "）");
    }
    // The new name is reserved while the old one is still held; the move assignment below then
    // releases the old one.
    OutputNameReservation next = reserve_output_name(target);
    reservation = std::move(next);
    if (on_clash) on_clash(target, reservation.path());
  }
}

}  // namespace velmar
