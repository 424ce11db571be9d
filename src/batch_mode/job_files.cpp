/*
 * Turns a job name or a job record's path into the paths of its files, writes and reads those
 * files, and picks the job that a query works on. A submission goes from `batch_job_name` through
 * `batch_job_files` to `remember_batch_job`; a query takes the path from `_latest_batch_job_file`
 * and passes it to `derived_job_files`. The two sides share the suffix spellings, so
 * "_manifest.json" and "_job.json" must change in step. `make_folder` reports failure as Error,
 * while `read_manifest` turns it into an empty list.
 */
#include "batch_mode/job_files.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/path_text.h"
#include "base/text.h"
#include "base/time_format.h"
#include "base/values.h"
#include "records/file_names.h"

namespace velmar::batch {

namespace fs = std::filesystem;

fs::path batch_jobs_folder(const fs::path& output_dir) {
  return output_dir / std::string(BATCH_JOBS_FOLDER);
}

void make_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  // The return value of `create_directories` is also false for a folder that already exists, so
  // only the error code tells a failure.
  if (error) {
    throw Error("无法创建文件夹：" + display_path_text(folder) + "（" + error.message() + "）");
  }
}

std::string batch_job_name(BatchRoute route, double epoch_seconds) {
  // The Gemini prefix is also the start of the OpenAI one, so telling routes apart by name needs
  // the longer prefix tested first.
  const std::string_view prefix =
      route == BatchRoute::openai ? OPENAI_JOB_PREFIX : GEMINI_JOB_PREFIX;
  return std::string(prefix) + format_time(epoch_seconds, std::string(JOB_STAMP_FORMAT));
}

BatchJobFiles batch_job_files(const fs::path& jobs_folder, std::string_view job_name) {
  const std::string name(job_name);
  // The request path is filled in for either route; naming it creates no file.
  return {jobs_folder / path_from_text(name + "_input.jsonl"),
          jobs_folder / path_from_text(name + "_manifest.json"),
          jobs_folder / path_from_text(name + "_job.json")};
}

DerivedJobFiles derived_job_files(const fs::path& job_file) {
  const fs::path folder = job_file.parent_path();
  const std::string stem = file_name_stem(path_text(job_file.filename()));
  // The stem must contain "_job": without it nothing is replaced, and the manifest path would
  // equal the record's own path.
  const auto renamed = [&](std::string_view to, std::string_view suffix) {
    return folder / path_from_text(replace_all(stem, "_job", to) + std::string(suffix));
  };
  // The snapshot keeps "_job" in its name: "X_job.json" gives "X_job_latest.json", which does not
  // end in "_job.json", so the folder search never takes it for a record.
  return {folder / path_from_text(stem + "_latest.json"), renamed("_manifest", ".json"),
          renamed("_output", ".jsonl"), renamed("_errors", ".jsonl")};
}

Json ManifestEntry::to_json() const {
  Json entry = Json::object();
  if (custom_id) entry["custom_id"] = *custom_id;
  entry["output_path"] = output_path;
  entry["product"] = product;
  entry["index"] = index;
  entry["format"] = format;
  entry["background"] = background;
  entry["provider"] = provider;
  return entry;
}

std::string job_file_text(const Json& value) {
  JsonFormat format;
  format.indent = 2;
  format.item_separator = ",";
  format.key_separator = ": ";
  format.newline = "\n";
  return json_dump(value, format);
}

void write_job_file(const fs::path& path, const Json& value) {
  write_file_bytes(path, job_file_text(value));
}

std::vector<Json> read_manifest(const fs::path& path) {
  std::vector<Json> entries;
  try {
    Json manifest = read_json_file(path);
    if (!manifest.is_array()) return entries;
    for (Json& element : manifest) {
      if (element.is_object()) entries.push_back(std::move(element));
    }
  } catch (const std::exception&) {
    // A missing or damaged manifest reads as an empty one: the query then counts each
    // result as one without a planned path.
    entries.clear();
  }
  return entries;
}

void remember_batch_job(BatchJobMemory& memory, Settings& app_settings, const BatchJobFiles& files,
                        const fs::path& output_dir) {
  // Changes only the values in memory; nothing is written to disk here.
  memory.current_batch_job_file = files.job_file;
  if (!app_settings.is_object()) app_settings = Json::object();
  app_settings[std::string(LAST_JOB_FILE_KEY)] = path_text(files.job_file);
  app_settings[std::string(LAST_MANIFEST_FILE_KEY)] = path_text(files.manifest_file);
  app_settings[std::string(LAST_OUTPUT_DIR_KEY)] = path_text(output_dir);
}

namespace {

bool is_file(const fs::path& path) {
  // With the error code, a path that cannot be examined counts as no file instead of throwing.
  std::error_code error;
  return fs::is_regular_file(path, error);
}

/// The "*_job.json" files directly in `folder`, newest first; equal times in listing order.
std::vector<fs::path> job_records_newest_first(const fs::path& folder) {
  std::vector<std::pair<fs::path, fs::file_time_type>> found;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  // A job folder that does not exist yet ends here with an empty list.
  if (error) return {};
  for (const fs::directory_entry& entry : entries) {
    if (!ends_with(path_text(entry.path().filename()), "_job.json")) continue;
    std::error_code entry_error;
    if (!entry.is_regular_file(entry_error)) continue;
    const fs::file_time_type time = fs::last_write_time(entry.path(), entry_error);
    // A file that vanished after it was listed has no readable time and is left out.
    if (entry_error) continue;
    found.emplace_back(entry.path(), time);
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<fs::path> paths;
  for (auto& [path, time] : found) paths.push_back(std::move(path));
  return paths;
}

}  // namespace

std::optional<fs::path> _latest_batch_job_file(const BatchJobMemory& memory,
                                               const fs::path& saved_job_file,
                                               const fs::path& output_dir) {
  // Existence is checked at each call, so a remembered record that was deleted since gives way to
  // the next source.
  if (memory.current_batch_job_file && is_file(*memory.current_batch_job_file)) {
    return memory.current_batch_job_file;
  }
  if (!saved_job_file.empty() && is_file(saved_job_file)) return saved_job_file;
  const std::vector<fs::path> records = job_records_newest_first(batch_jobs_folder(output_dir));
  if (!records.empty()) return records.front();
  return std::nullopt;
}

}  // namespace velmar::batch
