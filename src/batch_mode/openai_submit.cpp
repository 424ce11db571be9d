/*
 * Turns a planned set of image tasks into one OpenAI batch job. The entry point at the end runs
 * the submission as a logged worker: it walks the plan, writes one JSON request line per task and
 * collects a matching manifest entry, then uploads the request file and creates a batch from the
 * returned file id. The request file and manifest are on disk before the first network call, and
 * the job record follows once the batch exists. The custom id ties each request line to its
 * manifest entry, which holds the output path.
 */
#include "batch_mode/openai_submit.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <utility>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/path_text.h"
#include "base/values.h"
#include "batch_mode/batch_plan.h"
#include "batch_mode/batch_route.h"
#include "batch_mode/job_files.h"
#include "batch_mode/reply_text.h"
#include "batch_mode/request_file.h"
#include "batch_mode/submission.h"
#include "image_client/endpoints.h"
#include "image_client/image_client.h"
#include "images/format.h"
#include "images/request_size.h"
#include "images/upload.h"

namespace velmar::batch {

namespace fs = std::filesystem;

// Each record must stay on one physical line, as the upload is JSONL. The newline added here is
// the only raw one, because JSON escapes line breaks inside strings such as the prompt.
std::string request_line_text(const BatchRequestLine& line) {
  Json record = Json::object();
  record["custom_id"] = line.custom_id;
  record["method"] = line.method;
  record["url"] = line.url;
  record["body"] = line.body;
  return json_compact(record, ", ", ": ") + "\n";
}

Json _openai_request_for_batch(const std::vector<fs::path>& image_paths, std::string_view prompt,
                               std::string_view model, std::string_view size,
                               std::string_view quality, std::string_view output_format,
                               const Json& background) {
  const std::string mode = normalize_image_background_value(background);
  const bool transparent = mode == "transparent";
  Json body = Json::object();
  body["model"] = model;
  // Transparent mode changes two things together: the prompt is rewritten, and the requested
  // format gives way to "png". A task asking for "jpeg" with a transparent background is therefore
  // sent with the API name for png.
  body["prompt"] = transparent ? _transparent_background_prompt(prompt) : std::string(prompt);
  body["size"] = normalize_openai_image_size(size);
  body["quality"] = std::string(quality.empty() ? BATCH_DEFAULT_QUALITY : quality);
  body["output_format"] = ui_format_to_api_and_ext(transparent ? "png" : output_format).first;
  body["background"] = mode;
  // One image per request line, because each manifest entry holds a single output path for its
  // custom id.
  body["n"] = 1;
  if (!image_paths.empty()) {
    Json images = Json::array();
    // The images travel inside the request line itself as data URLs, so a line grows with its
    // images and no separate image upload is needed. Without images the "images" key is left out
    // altogether.
    for (const fs::path& path : image_paths) {
      images.push_back(Json{{"image_url", image_to_data_url(path)}});
    }
    body["images"] = std::move(images);
  }
  return body;
}

Json openai_batch_body(std::string_view input_file_id, std::string_view first_line_url,
                       std::string_view job_name, const Json& model) {
  Json metadata = Json::object();
  metadata["app"] = "Velmar_Suite";
  metadata["display_name"] = job_name;
  metadata["model"] = model;
  Json body = Json::object();
  body["input_file_id"] = input_file_id;
  // A batch has one endpoint for its whole input file, and the first line's url decides it. Any
  // url other than the edits one selects generations.
  body["endpoint"] = first_line_url == OPENAI_EDITS_URL ? OPENAI_EDITS_URL : OPENAI_GENERATIONS_URL;
  body["completion_window"] = "24h";
  body["metadata"] = std::move(metadata);
  return body;
}

// Builds on the service's own reply, so its id and status fields stay in the record; a reply key
// with one of the four names set here is overwritten. The reply must be a JSON object, which
// create_batch checks.
Json openai_job_record(Json batch_reply, std::string_view input_file_id,
                       const fs::path& manifest_file, const fs::path& request_file) {
  batch_reply["provider"] = batch_route_provider(BatchRoute::openai);
  batch_reply["input_file_id"] = input_file_id;
  batch_reply["manifest_file"] = path_text(manifest_file);
  batch_reply["input_jsonl_file"] = path_text(request_file);
  return batch_reply;
}

namespace {

/// The values of the options that every task's body and the two calls use.
struct OpenAiValues {
  std::string model;
  std::string size;
  std::string quality;
  std::string api_key;
  std::string root;
  double timeout = 0;
};

/// Throws Error for a missing "model", "api_key" or "timeout" (the first in that order) or a
/// time-out that is no whole number.
OpenAiValues openai_values(const BatchRunOptions& options) {
  OpenAiValues values;
  values.model = options.connection.model.get();
  values.size = options.size;
  values.quality = options.quality;
  values.api_key = options.connection.api_key.get();
  values.root = openai_batch_root(options.connection.base_url.value_or(""));
  values.timeout = static_cast<double>(options.timeout_seconds.get());
  return values;
}

/// A keyed request to the batch service: the bearer key, the time-out for connecting and
/// reading, and only https (plain http to this machine) on every hop.
HttpRequest keyed_request(const OpenAiValues& values, std::string url, HttpBody body) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = {{"Authorization", "Bearer " + values.api_key}};
  request.body = std::move(body);
  request.connect_timeout = values.timeout;
  request.read_timeout = values.timeout;
  request.hops = HopRule::secure;
  return request;
}

/// Uploads the request file; returns the input file id.
std::string upload_request_file(const OpenAiValues& values, const fs::path& request_file,
                                const BatchEnvironment& environment) {
  MultipartFile file;
  file.field = "file";
  // Only the last path component is sent as the file name, so local folder names stay out of the
  // request.
  file.file_name = path_text(request_file.filename());
  file.content_type = "application/jsonl";
  file.path = request_file;
  const HttpResponse response = environment.request(keyed_request(
      values, values.root + "/files", HttpBody::multipart({{"purpose", "batch"}}, {file})));
  if (response.status >= 400) {
    throw Error(http_failure_text("OpenAI 上传半价任务文件失败 HTTP ", response));
  }
  const Json reply = parse_json(response.body);
  const Json id = get_value(reply, "id");
  // A successful status is not enough: without an id the batch could not name its input, so the
  // run stops before create_batch.
  if (!is_truthy(id)) {
    throw Error("OpenAI 上传半价任务文件成功，但没有返回 file id: " + json_text(reply));
  }
  return text_form(id);
}

/// Creates the batch; returns the reply, a record.
Json create_batch(const OpenAiValues& values, const Json& body,
                  const BatchEnvironment& environment) {
  HttpRequest request = keyed_request(values, values.root + "/batches", HttpBody::json(body));
  const HttpResponse response = environment.request(request);
  if (response.status >= 400) {
    throw Error(http_failure_text("OpenAI 半价任务提交失败 HTTP ", response));
  }
  Json job = parse_json(response.body);
  if (!job.is_object()) {
    throw Error("OpenAI 半价任务提交成功，但返回的不是任务对象: " +
                first_chars_scrubbed(json_text(job), 1000, values.api_key));
  }
  return job;
}

// Runs the whole submission in order. Errors are thrown to the caller; a walk that stops early or
// a plan without tasks returns before anything is uploaded.
void submit(const BatchRunOptions& options, BatchWorkerLink& link,
            const BatchEnvironment& environment, const WorkerLog& log) {
  const PreparedSubmission prepared = prepare_submission(options, BatchRoute::openai, link, log);
  const BatchPreparation& preparation = prepared.preparation;
  const OpenAiValues values = openai_values(options);

  const fs::path jobs_folder = batch_jobs_folder(preparation.output_dir);
  PendingRequestFile request_file(jobs_folder);
  std::string first_url;
  const std::string provider(batch_route_provider(BatchRoute::openai));
  Json manifest = Json::array();
  const bool walked = walk_batch_plan(
      prepared.plan, link,
      [&](const PlannedGroup& group, const PlannedTask& task, const fs::path& output_path,
          int number) {
        BatchRequestLine line;
        line.body = _openai_request_for_batch(group.images, task.prompt, values.model, values.size,
                                              values.quality, preparation.request_format,
                                              preparation.background);
        // Wall time in whole milliseconds, rounded down: 1700000000.1239 seconds gives
        // 1700000000123.
        const auto milliseconds =
            static_cast<std::int64_t>(std::floor(environment.wall().now() * 1000));
        // Product "A12", task index 3 and number 7 at that time give "A12_3_1700000000123_7". The
        // trailing number tells apart tasks handled within the same millisecond.
        line.custom_id = group.product + "_" + std::to_string(task.index) + "_" +
                         std::to_string(milliseconds) + "_" + std::to_string(number);
        line.url = group.images.empty() ? OPENAI_GENERATIONS_URL : OPENAI_EDITS_URL;
        // Must run before the append, while the line count is still zero; afterwards the first url
        // would never be stored.
        if (request_file.lines() == 0) first_url = line.url;
        request_file.append(request_line_text(line));
        // Uses the same custom id as the request line just appended. Batch results may come back
        // in another order, so the id, not the position, leads to the output path.
        manifest.push_back(ManifestEntry{line.custom_id, path_text(output_path), group.product,
                                         task.index, preparation.extension, preparation.background,
                                         provider}
                               .to_json());
      });
  if (!walked) return;
  if (request_file.lines() == 0) {
    log(NO_TASKS_TEXT);
    return;
  }

  const std::string job_name = batch_job_name(BatchRoute::openai, environment.wall().now());
  make_folder(jobs_folder);
  const BatchJobFiles files = batch_job_files(jobs_folder, job_name);
  // The upload below reads the file from this final path, so it has to be in place first.
  request_file.keep_as(files.request_file);
  // Written before the upload, so a failure to save the manifest stops the run while no batch has
  // been created.
  write_job_file(files.manifest_file, manifest);

  log("正在上传 OpenAI 半价任务文件...");
  const std::string file_id = upload_request_file(values, files.request_file, environment);

  const Json body = openai_batch_body(file_id, first_url, job_name, options.model_value);
  log("正在提交 OpenAI 半价省钱任务。提交后不会马上返回图片。");
  Json job = create_batch(values, body, environment);

  // The batch is paid for from here on: it is named in the log before its record is written,
  // so a record that cannot be written never leaves a paid batch nobody can find.
  const std::string job_id = get_text(job, "id", "未知任务ID");
  log("OpenAI 半价任务已提交：" + job_id);
  log("输入文件ID：" + file_id);
  write_job_file(files.job_file, openai_job_record(std::move(job), file_id, files.manifest_file,
                                                   files.request_file));
  // Posted only after the job record is written; if that write throws, this step is skipped.
  post_job_recorded(link, files, preparation.output_dir);
  log("任务文件已自动记录：" + display_path_text(files.job_file));
  log(SUBMITTED_HINT);
}

}  // namespace

void _run_openai_batch_submit(const BatchRunOptions& options, BatchWorkerLink& link,
                              const BatchEnvironment& environment) {
  // A missing key becomes an empty string here, so the error for it is raised inside the worker
  // callback, by openai_values, rather than while these arguments are built.
  run_logged_worker(
      options.connection.api_key.value_or(""), link, SUBMIT_FAILED_PREFIX,
      [&](const WorkerLog& log) { submit(options, link, environment, log); }, post_submission_end);
}

}  // namespace velmar::batch
