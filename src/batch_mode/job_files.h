#pragma once

// The job folder of the half-price mode and everything in it: the folder "_batch_jobs" of the
// output folder, the job name, the names of a job's files (as a submission writes them and as
// a result query derives them from the job record's path), the two records a submission
// writes (`BatchManifest` of `ManifestEntry`, `BatchJobRecord`), the text form of job files,
// the job memory and the search for the latest job.
//
// Job files are written directly (no temporary file), replacing a file of the same name.
// Nothing here deletes a job's files or clears the job memory. Pure functions and file-system
// queries; the job memory belongs to the event-loop thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "batch_mode/batch_route.h"
#include "run_options/batch_run_options.h"
#include "settings/settings_record.h"

namespace velmar::batch {

/// The job folder's name inside the output folder.
inline constexpr std::string_view BATCH_JOBS_FOLDER = "_batch_jobs";
/// Job names: prefix, then the local time in JOB_STAMP_FORMAT.
inline constexpr std::string_view OPENAI_JOB_PREFIX = "Velmar_Suite_OpenAI_";
inline constexpr std::string_view GEMINI_JOB_PREFIX = "Velmar_Suite_";
inline constexpr std::string_view JOB_STAMP_FORMAT = "%Y%m%d_%H%M%S";

/// "_batch_jobs" in `output_dir`.
std::filesystem::path batch_jobs_folder(const std::filesystem::path& output_dir);

/// Creates `folder` with its missing parents; an existing folder is fine. Throws Error
/// "无法创建文件夹：<path>（<reason>）".
void make_folder(const std::filesystem::path& folder);

/// The job name of a submission on `route` at `epoch_seconds` (local time):
/// "Velmar_Suite_OpenAI_20260310_140509" or "Velmar_Suite_20260310_140509".
std::string batch_job_name(BatchRoute route, double epoch_seconds);

/// The files a submission writes in the job folder under a job name J.
struct BatchJobFiles {
  /// J + "_input.jsonl" (OpenAI-style route only).
  std::filesystem::path request_file;
  /// J + "_manifest.json".
  std::filesystem::path manifest_file;
  /// J + "_job.json".
  std::filesystem::path job_file;
};

/// The files of job `job_name` in `jobs_folder`.
BatchJobFiles batch_job_files(const std::filesystem::path& jobs_folder, std::string_view job_name);

/// The files a result query derives from the job record's path, all in the record's folder,
/// from the record's stem S (its name without the last suffix).
struct DerivedJobFiles {
  /// S + "_latest.json".
  std::filesystem::path snapshot;
  /// S with every "_job" replaced by "_manifest", + ".json".
  std::filesystem::path manifest;
  /// S with every "_job" replaced by "_output", + ".jsonl".
  std::filesystem::path output;
  /// S with every "_job" replaced by "_errors", + ".jsonl".
  std::filesystem::path errors;
};

/// The derived files of the job record at `job_file` (the stored paths inside the record are
/// never used for this).
DerivedJobFiles derived_job_files(const std::filesystem::path& job_file);

/// One `ManifestEntry`: the request's planned result.
struct ManifestEntry {
  /// The request line's custom id; absent on the Gemini route.
  std::optional<std::string> custom_id;
  /// The reserved output path as text (lossless, base/path_text.h).
  std::string output_path;
  /// The product's file-name-safe name, also its output folder's name.
  std::string product;
  /// The prompt's number, from 1.
  int index = 0;
  /// The output file's extension without its dot.
  std::string format;
  /// The `background` of the collected settings as stored ("正常" when absent).
  Json background = std::string(DEFAULT_BACKGROUND);
  /// "OpenAI" or "Gemini".
  std::string provider;

  /// The entry as a record, members in the order custom_id (when present), output_path,
  /// product, index, format, background, provider.
  Json to_json() const;
};

/// The text of a job file: JSON with an indent of 2, "," at line ends and ": " after keys,
/// non-ASCII kept, LF line ends (the platform's), no line end after the last bracket.
std::string job_file_text(const Json& value);

/// Writes `job_file_text(value)` to `path` directly, replacing a file of that name. Throws Error.
void write_job_file(const std::filesystem::path& path, const Json& value);

/// Reads a manifest leniently: its records (elements that are no record are dropped); a
/// missing file, or one that cannot be read or is no JSON list, gives an empty list.
std::vector<Json> read_manifest(const std::filesystem::path& path);

/// The job memory of the application object beside its `Settings` keys. Event-loop thread.
struct BatchJobMemory {
  /// The job record of the last successful submission in this process (`current_batch_job_file`).
  std::optional<std::filesystem::path> current_batch_job_file;
};

/// A successful submission in the job memory: `current_batch_job_file` becomes the job
/// record, and `app_settings` gets the three keys as path texts (the caller sets them in the
/// application's record through the host's member save).
void remember_batch_job(BatchJobMemory& memory, Settings& app_settings, const BatchJobFiles& files,
                        const std::filesystem::path& output_dir);

/// The job record the result query uses for `output_dir` (`_latest_batch_job_file`): the
/// current job when its file exists, else `saved_job_file` (the application's record's
/// `last_batch_job_file`, `parse_last_batch_job_file`) when set and its file exists, else the
/// newest "*_job.json" file directly in the output folder's job folder (equal times in listing
/// order); nullopt without any. The first two need not lie in `output_dir`. Reads only; never fails
/// (an entry whose time cannot be read is passed over).
std::optional<std::filesystem::path> _latest_batch_job_file(
    const BatchJobMemory& memory, const std::filesystem::path& saved_job_file,
    const std::filesystem::path& output_dir);

}  // namespace velmar::batch
