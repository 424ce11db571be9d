#pragma once

// The OpenAI-style half-price submission: every task of the plan becomes one line of a request
// file ("<job>_input.jsonl"), which is written with the manifest, uploaded through the files
// interface and turned into one batch job through the batches interface; the job record and
// the job memory follow. No image comes back now: the result query fetches them later.
//
// Worker thread (`_run_openai_batch_submit`); the builders are pure apart from reading the
// reference images.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "batch_mode/environment.h"
#include "batch_mode/host.h"
#include "run_options/batch_run_options.h"

namespace velmar::batch {

/// The request line's "url" for a task with reference images, and without.
inline constexpr std::string_view OPENAI_EDITS_URL = "/v1/images/edits";
inline constexpr std::string_view OPENAI_GENERATIONS_URL = "/v1/images/generations";

/// One line of the request file.
struct BatchRequestLine {
  /// "<product>_<index>_<milliseconds>_<running number>".
  std::string custom_id;
  std::string method = "POST";
  /// OPENAI_EDITS_URL or OPENAI_GENERATIONS_URL.
  std::string url;
  /// The task's `OpenAIBatchBody` (`_openai_request_for_batch`).
  Json body;
};

/// The line as the request file holds it: compact JSON with ", " and ": ", members in the
/// order custom_id, method, url, body, non-ASCII kept, followed by one LF.
std::string request_line_text(const BatchRequestLine& line);

/// The `OpenAIBatchBody` of one task: "model", "prompt" (with the forced transparent-output
/// sentence when `background` normalises to "transparent"), "size" (the pixel-size rule),
/// "quality" ("high" when empty), "output_format" (the service's name; "png" when
/// transparent), "background" ("opaque", "auto" or "transparent"), "n" 1, and "images" (one
/// {"image_url": data URL} per reference image, read now) when there are any. Throws Error when
/// an image cannot be read.
Json _openai_request_for_batch(const std::vector<std::filesystem::path>& image_paths,
                               std::string_view prompt, std::string_view model,
                               std::string_view size, std::string_view quality,
                               std::string_view output_format, const Json& background);

/// The batch creation body: "input_file_id", "endpoint" (the edits URL when the first line's
/// url is that, else the generations URL), "completion_window" "24h" and "metadata" {"app"
/// "Velmar_Suite", "display_name" the job name, "model"}.
Json openai_batch_body(std::string_view input_file_id, std::string_view first_line_url,
                       std::string_view job_name, const Json& model);

/// The job record: the batch creation reply (a record) with "provider" "OpenAI",
/// "input_file_id", "manifest_file" and "input_jsonl_file" set (a member of that name keeps
/// its place and takes the new value).
Json openai_job_record(Json batch_reply, std::string_view input_file_id,
                       const std::filesystem::path& manifest_file,
                       const std::filesystem::path& request_file);

/// One whole OpenAI-style submission of `options` on the calling worker thread. Never
/// throws: every outcome is a log line ("半价任务提交失败：…" for a failure, the key never in
/// it), and the three buttons are restored by a posted call at the end in every case.
void _run_openai_batch_submit(const BatchRunOptions& options, BatchWorkerLink& link,
                              const BatchEnvironment& environment);

}  // namespace velmar::batch
