/*
 * Hands out output names that no other run in the process has chosen, and puts finished files
 * under them without replacing existing ones. A lease records which names of the shared set belong
 * to one run and returns the rest when it is destroyed. Both writers start from a reserved name,
 * and when a file has appeared there meanwhile, they reserve another through the lease, report it
 * and go on. Locks are taken in the order lease, then set; the set never calls back into a lease.
 */
#include "records/reserved_output_names.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/path_text.h"
#include "base/text.h"
#include "records/atomic_writes.h"
#include "records/failures.h"

namespace velmar {

namespace fs = std::filesystem;

namespace {

fs::path absolute_path(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  return error ? path : absolute;
}

// Relative and absolute spellings, and different letter cases, give the same key, so "A.png" and
// "a.png" in one folder count as one name.
std::string name_key(const fs::path& path) { return to_lower(path_text(absolute_path(path))); }

/// Moves `from` to `to` unless `to` exists; returns 0 or the errno of the failure
/// (EEXIST when `to` exists).
int move_without_replacing(const fs::path& from, const fs::path& to) {
  // The existence test and the rename are one system call, so no file can slip in between them.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int error = errno;
  if (error != EINVAL && error != ENOSYS && error != ENOTSUP) return error;
  // The file system cannot rename without replacing: a hard link fails on an existing
  // name just the same.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

fs::path ReservedOutputNames::reserve(const fs::path& wanted) {
  std::lock_guard lock(mutex_);
  // The lock spans both the search and the insertion; otherwise two threads could pick the same
  // free name.
  return next_available_output_path(absolute_path(wanted), &names_);
}

void ReservedOutputNames::release(const fs::path& path) {
  std::lock_guard lock(mutex_);
  names_.erase(name_key(path));
}

bool ReservedOutputNames::is_reserved(const fs::path& path) const {
  std::lock_guard lock(mutex_);
  return names_.count(name_key(path)) > 0;
}

std::size_t ReservedOutputNames::size() const {
  std::lock_guard lock(mutex_);
  return names_.size();
}

ReservedOutputNames& reserved_output_names() {
  static ReservedOutputNames names;
  return names;
}

OutputNameLease::OutputNameLease(ReservedOutputNames& names) : names_(names) {}

OutputNameLease::~OutputNameLease() {
  std::lock_guard lock(mutex_);
  // Only the reservations end here; the files written under these names stay.
  for (const fs::path& path : held_) names_.release(path);
}

fs::path OutputNameLease::reserve(const fs::path& wanted) {
  // The name is chosen before this lease's lock is taken, so the search on disk does not block its
  // other calls.
  fs::path chosen = names_.reserve(wanted);
  std::lock_guard lock(mutex_);
  held_.push_back(chosen);
  return chosen;
}

void OutputNameLease::release(const fs::path& path) {
  const std::string key = name_key(path);
  std::lock_guard lock(mutex_);
  const auto found = std::find_if(held_.begin(), held_.end(),
                                  [&](const fs::path& held) { return name_key(held) == key; });
  // A name this lease does not hold is left alone, so one run cannot give back another run's
  // reservation.
  if (found == held_.end()) return;
  names_.release(*found);
  held_.erase(found);
}

std::size_t OutputNameLease::held() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

bool OutputNameLease::holds(const fs::path& path) const {
  const std::string key = name_key(path);
  std::lock_guard lock(mutex_);
  return std::any_of(held_.begin(), held_.end(),
                     [&](const fs::path& held) { return name_key(held) == key; });
}

fs::path save_new_output_bytes(const fs::path& path, std::string_view data, OutputNameLease& lease,
                               const OutputNameClash& on_clash, long long attempts, Clock& clock,
                               const std::function<void(const fs::path&)>& before_rename) {
  const long long total = attempts < 1 ? 1 : attempts;
  AtomicWriteOptions options;
  // Listings skip files that end in ".part" until they are renamed into place.
  options.temp_prefix = image_write_temp_prefix(path);
  options.temp_suffix = ".part";
  options.create_parents = true;
  options.sync = false;
  options.before_rename = before_rename;
  // The taken name stays held by the lease, and on_clash is given the originally wanted path even
  // after several clashes.
  const auto next_free = [&](const fs::path& taken) {
    fs::path instead = lease.reserve(taken);
    if (on_clash) on_clash(path, instead);
    return instead;
  };
  std::string last_failure;
  for (long long attempt = 0; attempt < total; ++attempt) {
    try {
      // Each attempt starts again from the original path, not from a substitute chosen by an
      // earlier one.
      return atomic_create_new(path, data, next_free, options);
    } catch (const std::exception& error) {
      last_failure = error.what();
    }
    // No wait follows the last attempt: 3 attempts sleep twice, 2 s in all.
    if (attempt + 1 < total) clock.sleep(1.0);
  }
  throw GeneratedImageSaveError(std::string(GENERATED_IMAGE_SAVE_FAILED_PREFIX) + last_failure);
}

fs::path move_new_output_file(const fs::path& temp, const fs::path& path, OutputNameLease& lease,
                              const OutputNameClash& on_clash) {
  // Checked before the file is touched, so a refusal leaves temp in place.
  if (!lease.holds(path)) throw Error("没有为文件预留保存名称：" + display_path_text(temp.filename()));
  fs::path target = path;
  for (;;) {
    const int error = move_without_replacing(temp, target);
    if (error == 0) return target;
    // Only an existing target leads to another round; any other error ends the loop at once.
    if (error != EEXIST) {
      throw Error("无法保存文件：" + display_path_text(target) + "（" + std::strerror(error) + "）");
    }
    // The new name is reserved before the old one is released, so if the reservation throws, the
    // lease still holds the old name.
    const fs::path next = lease.reserve(target);
    lease.release(target);
    if (on_clash) on_clash(target, next);
    target = next;
  }
}

}  // namespace velmar
