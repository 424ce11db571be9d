/*
 * Turns a batch plan into one POST that carries each planned task inline, then records the
 * accepted job on disk. The builders nest: a content request is paired with its manifest entry,
 * and the array of those pairs becomes the body. `submit` fills that array while walking the plan,
 * sends it and writes the files; it reports failure by throwing, so it has to run inside
 * `run_logged_worker`, as the entry point at the end does.
 */
#include "batch_mode/gemini_submit.h"

#include <utility>

#include "base/errors.h"
#include "base/path_text.h"
#include "base/values.h"
#include "batch_mode/batch_ids.h"
#include "batch_mode/batch_plan.h"
#include "batch_mode/batch_route.h"
#include "batch_mode/job_files.h"
#include "batch_mode/reply_text.h"
#include "batch_mode/submission.h"
#include "images/upload.h"

namespace velmar::batch {

namespace fs = std::filesystem;

// The prompt is always part 0 and the images follow in the order given, so two images make three
// parts and an empty list leaves the text alone.
Json _gemini_request_for_batch(const std::vector<fs::path>& image_paths, std::string_view prompt) {
  Json parts = Json::array({Json{{"text", prompt}}});
  for (const fs::path& path : image_paths) {
    Json inline_data = Json::object();
    inline_data["mime_type"] = get_mime_type(path);
    inline_data["data"] = image_to_base64(path);
    parts.push_back(Json{{"inline_data", std::move(inline_data)}});
  }
  Json content = Json::object();
  content["role"] = "user";
  content["parts"] = std::move(parts);
  Json request = Json::object();
  request["contents"] = Json::array({std::move(content)});
  request["generationConfig"] = Json{{"responseModalities", Json::array({"TEXT", "IMAGE"})}};
  return request;
}

Json gemini_batch_request(Json request, Json metadata) {
  Json inline_request = Json::object();
  inline_request["request"] = std::move(request);
  inline_request["metadata"] = std::move(metadata);
  return inline_request;
}

Json gemini_batch_body(std::string_view job_name, Json requests) {
  Json batch = Json::object();
  batch["displayName"] = job_name;
  // The outer "requests" is an object and the inner one is the array; both levels are needed.
  batch["inputConfig"] = Json{{"requests", Json{{"requests", std::move(requests)}}}};
  return Json{{"batch", std::move(batch)}};
}

namespace {

void submit(const BatchRunOptions& options, BatchWorkerLink& link,
            const BatchEnvironment& environment, const WorkerLog& log) {
  const PreparedSubmission prepared = prepare_submission(options, BatchRoute::gemini, link, log);
  const BatchPreparation& preparation = prepared.preparation;
  const std::string& base_url = options.connection.base_url.get();
  const std::string& model = options.connection.model.get();
  const std::string& api_key = options.connection.api_key.get();
  const auto timeout = static_cast<double>(options.timeout_seconds.get());

  const std::string provider(batch_route_provider(BatchRoute::gemini));
  Json requests = Json::array();
  Json manifest = Json::array();
  // Both arrays grow in the same callback, so position i means the same task in each. A false
  // result ends the submission before anything is sent or written.
  const bool walked = walk_batch_plan(
      prepared.plan, link,
      [&](const PlannedGroup& group, const PlannedTask& task, const fs::path& output_path, int) {
        // The leading nullopt leaves the entry without a `custom_id`: here the entry itself
        // travels with the request as metadata.
        const Json entry =
            ManifestEntry{std::nullopt,          path_text(output_path), group.product, task.index,
                          preparation.extension, preparation.background, provider}
                .to_json();
        requests.push_back(
            gemini_batch_request(_gemini_request_for_batch(group.images, task.prompt), entry));
        manifest.push_back(entry);
      });
  if (!walked) return;
  if (requests.empty()) {
    log(NO_TASKS_TEXT);
    return;
  }

  // The clock is read once, so the display name sent and the names of both files agree.
  const std::string job_name = batch_job_name(BatchRoute::gemini, environment.wall().now());
  HttpRequest request;
  request.method = "POST";
  request.url = gemini_batch_submit_url(base_url, model);
  request.headers = {{"x-goog-api-key", api_key}};
  request.sensitive_headers = {"x-goog-api-key"};
  request.body = HttpBody::json(gemini_batch_body(job_name, std::move(requests)));
  request.connect_timeout = timeout;
  request.read_timeout = timeout;
  request.hops = HopRule::secure;

  log("正在提交 Gemini 半价省钱任务。提交后不会马上返回图片。");
  const HttpResponse response = environment.request(request);
  // The body holds each reference image as base64, four characters for three bytes, and is not
  // needed once the reply is in.
  request.body = {};
  if (response.status >= 400) {
    throw Error(http_failure_text("Gemini 半价任务提交失败 HTTP ", response));
  }
  // Parsing comes before the folder is made, so a reply that is not JSON throws and leaves no
  // files.
  const Json job = parse_json(response.body);
  // The job is paid for from here on: it is named in the log before its files are written, and
  // its manifest goes first, so a record that cannot be written never leaves a paid job nobody
  // can find or read.
  log("Gemini 半价任务已提交：" + get_text(job, "name", "未知任务名"));

  const fs::path jobs_folder = batch_jobs_folder(preparation.output_dir);
  make_folder(jobs_folder);
  const BatchJobFiles files = batch_job_files(jobs_folder, job_name);
  write_job_file(files.manifest_file, manifest);
  write_job_file(files.job_file, job);
  // Posted only after both writes succeed, so the host is not pointed at a record that failed to
  // be written.
  post_job_recorded(link, files, preparation.output_dir);
  log("任务文件已自动记录：" + display_path_text(files.job_file));
  log(SUBMITTED_HINT);
}

}  // namespace

void _run_gemini_batch_submit(const BatchRunOptions& options, BatchWorkerLink& link,
                              const BatchEnvironment& environment) {
  run_logged_worker(
      options.connection.api_key.value_or(""), link, SUBMIT_FAILED_PREFIX,
      [&](const WorkerLog& log) { submit(options, link, environment, log); }, post_submission_end);
}

}  // namespace velmar::batch
