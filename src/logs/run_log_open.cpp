/*
 * Picks a run log, checks it and hands it to an opener. The pick falls from the writer's current
 * file to the newest match in the folder and then to a newly begun one. Each of them must pass the
 * same check, as a current file is tested for existence alone when it is picked.
 */
#include "logs/run_log_open.h"

#include <optional>

#include "base/text.h"
#include "platform/shell_open.h"

namespace velmar::logs {

namespace fs = std::filesystem;

namespace {

bool has_run_log_name(const fs::path& path) {
  const std::string name = path.filename().string();
  // What stands between prefix and suffix is not checked: "运行日志_a.txt" passes without a stamp.
  return name.size() >= RUN_LOG_PREFIX.size() + RUN_LOG_SUFFIX.size() &&
         starts_with(name, RUN_LOG_PREFIX) && ends_with(name, RUN_LOG_SUFFIX);
}

bool is_plain_file(const fs::path& path) {
  std::error_code error;
  // `symlink_status` does not follow links, so a link to a regular file is refused; a missing file
  // is no regular file either.
  return fs::symlink_status(path, error).type() == fs::file_type::regular;
}

// The newest run log of the folder, or nothing.
std::optional<fs::path> newest_run_log(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return std::nullopt;
  std::optional<fs::path> newest;
  fs::file_time_type newest_time{};
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    if (!has_run_log_name(entry.path()) || !is_plain_file(entry.path())) continue;
    const fs::file_time_type time = fs::last_write_time(entry.path(), error);
    // A file whose time cannot be read, for instance one deleted since it was listed, is passed
    // over.
    if (error) continue;
    // With equal times the one listed first stays, and the listing has no fixed order.
    if (!newest || time > newest_time) {
      newest = entry.path();
      newest_time = time;
    }
  }
  return newest;
}

}  // namespace

bool is_openable_run_log(const fs::path& path, const fs::path& log_folder) {
  if (!has_run_log_name(path) || !is_plain_file(path)) return false;
  std::error_code error;
  // The parent is resolved rather than the file, so "sub/../运行日志_a.txt" counts as lying in the
  // folder.
  const fs::path parent = fs::canonical(fs::absolute(path, error).parent_path(), error);
  if (error) return false;
  const fs::path folder = fs::canonical(log_folder, error);
  return !error && parent == folder;
}

fs::path run_log_to_open(RunLogWriter& writer) {
  std::error_code error;
  if (const std::optional<fs::path> current = writer.current_run_log_file();
      current && fs::exists(*current, error)) {
    return *current;
  }
  if (std::optional<fs::path> newest = newest_run_log(writer.log_folder())) return *newest;
  return writer._new_run_log_file("手动打开");
}

RunLogOpening open_run_log_file(RunLogWriter& writer, const ShellOpener& opener) {
  RunLogOpening opening;
  opening.path = run_log_to_open(writer);
  if (!is_openable_run_log(opening.path, writer.log_folder())) {
    opening.error = "不是日志文件夹中的运行日志：" + opening.path.filename().string();
    return opening;
  }
  opening.opened = opener ? opener(opening.path) : platform::shell_open(opening.path);
  if (!opening.opened) opening.error = "没有能打开文本文件的程序";
  return opening;
}

}  // namespace velmar::logs
