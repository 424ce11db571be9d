#include "records/reserved_output_names.h"

#include <algorithm>
#include <system_error>

#include "base/atomic_file.h"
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

std::string name_key(const fs::path& path) { return to_lower(path_text(absolute_path(path))); }

}  // namespace

fs::path ReservedOutputNames::reserve(const fs::path& wanted) {
  std::lock_guard lock(mutex_);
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
  for (const fs::path& path : held_) names_.release(path);
}

fs::path OutputNameLease::reserve(const fs::path& wanted) {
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
  if (found == held_.end()) return;
  names_.release(*found);
  held_.erase(found);
}

std::size_t OutputNameLease::held() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

fs::path save_new_output_bytes(const fs::path& path, std::string_view data, OutputNameLease& lease,
                               const OutputNameClash& on_clash, long long attempts, Clock& clock) {
  const long long total = attempts < 1 ? 1 : attempts;
  AtomicWriteOptions options;
  // Listings skip files that end in ".part" until they are renamed into place.
  options.temp_prefix = path_text(path.filename()) + "." + std::to_string(current_thread_ident());
  options.temp_suffix = ".part";
  options.create_parents = true;
  options.sync = false;
  const auto next_free = [&](const fs::path& taken) {
    fs::path instead = lease.reserve(taken);
    if (on_clash) on_clash(path, instead);
    return instead;
  };
  std::string last_failure;
  for (long long attempt = 0; attempt < total; ++attempt) {
    try {
      return atomic_create_new(path, data, next_free, options);
    } catch (const std::exception& error) {
      last_failure = error.what();
    }
    if (attempt + 1 < total) clock.sleep(1.0);
  }
  throw GeneratedImageSaveError(std::string(GENERATED_IMAGE_SAVE_FAILED_PREFIX) + last_failure);
}

}  // namespace velmar
