#include "runs/leftover_temporaries.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include "base/path_text.h"
#include "base/values.h"
#include "records/file_names.h"
#include "records/interrupted_writes.h"
#include "runs/confinement.h"

namespace velmar::runs {

namespace fs = std::filesystem;

namespace {

/// Folders to look in, each with the target names whose temporaries go.
using Targets = std::map<fs::path, std::set<std::string>>;

/// Whether `name` is `planned` or `planned` with "_<n>" before its suffix (the name taken
/// instead when `planned` was taken).
bool is_output_name_of(const std::string& name, const std::string& planned) {
  if (name == planned) return true;
  const std::string stem = file_name_stem(planned);
  const std::string suffix = file_name_suffix(planned);
  const std::string start = stem + "_";
  if (name.size() <= start.size() + suffix.size() || !name.starts_with(start) ||
      !name.ends_with(suffix)) {
    return false;
  }
  const std::string counter = name.substr(start.size(), name.size() - start.size() - suffix.size());
  for (char c : counter) {
    if (c < '0' || c > '9') return false;
  }
  return counter.front() != '0';
}

/// Whether `entry` in `folder` is a regular file of this user (not a link) last changed
/// before `run_start`.
bool is_own_old_file(const fs::directory_entry& entry, fs::file_time_type run_start) {
  struct stat info {};
  if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_uid != ::geteuid()) {
    return false;
  }
  std::error_code error;
  const fs::file_time_type changed = fs::last_write_time(entry.path(), error);
  return !error && changed < run_start;
}

/// Removes the files in `folder` for which `target_of` gives a name `wanted` accepts.
std::size_t remove_in(const fs::path& folder,
                      const std::function<std::optional<std::string>(std::string_view)>& target_of,
                      const std::function<bool(const std::string&)>& wanted,
                      fs::file_time_type run_start) {
  std::size_t removed = 0;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::optional<std::string> target = target_of(path_text(it->path().filename()));
    if (!target || !wanted(*target)) {
      // Earlier versions named a temporary by its target's text, so the escapes of a name
      // that is no UTF-8 (GBK) landed on disk as they are.
      target = target_of(it->path().filename().string());
    }
    if (!target || !wanted(*target) || !is_own_old_file(*it, run_start)) continue;
    std::error_code ignored;
    if (fs::remove(it->path(), ignored)) ++removed;
  }
  return removed;
}

}  // namespace

std::size_t remove_leftover_temporaries(const ResumeBatch& batch, const OutputNaming& naming,
                                        fs::file_time_type run_start) {
  std::size_t removed = 0;
  // The records: the batch record (or the legacy file) and the index.
  Targets records;
  records[batch.resume_file().parent_path()].insert(path_text(batch.resume_file().filename()));
  records[batch.paths().index_file.parent_path()].insert(
      path_text(batch.paths().index_file.filename()));
  for (const auto& [folder, names] : records) {
    removed += remove_in(
        folder, tmp_file_target, [&](const std::string& name) { return names.count(name) > 0; },
        run_start);
  }

  // The images: the planned names of every task of the batch in its output folder.
  Targets images;
  for (const GenerationTask& task : batch.all_tasks()) {
    const auto [name, twin] = task_output_names(task, naming);
    std::set<std::string>& names = images[resolved_path(task_output_folder(task, naming))];
    names.insert(name);
    names.insert(twin);
  }
  // And the names the record holds, where they lie in one of those folders.
  const Json& record = batch.resume_data();
  const auto add_recorded = [&](const Json& item) {
    const std::string stored = get_text(item, "output_path", "");
    if (stored.empty()) return;
    const fs::path path = path_from_text(stored);
    const auto folder = images.find(resolved_path(path.parent_path()));
    if (folder != images.end()) folder->second.insert(path_text(path.filename()));
  };
  if (const Json* completed = find_member(record, "completed");
      completed != nullptr && completed->is_object()) {
    for (const auto& entry : completed->items()) {
      if (entry.value().is_object()) add_recorded(entry.value());
    }
  }
  for (const Json& item : get_list(record, "accepted_tasks")) {
    if (item.is_object()) add_recorded(item);
  }
  for (const auto& [folder, names] : images) {
    removed += remove_in(
        folder, part_file_target,
        [&](const std::string& target) {
          if (names.count(target) > 0) return true;
          for (const std::string& planned : names) {
            if (is_output_name_of(target, planned)) return true;
          }
          return false;
        },
        run_start);
  }
  return removed;
}

}  // namespace velmar::runs
