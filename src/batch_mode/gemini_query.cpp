#include "batch_mode/gemini_query.h"

#include <optional>
#include <utility>

#include "base/errors.h"
#include "base/path_text.h"
#include "base/text.h"
#include "base/values.h"
#include "batch_mode/batch_ids.h"
#include "batch_mode/batch_plan.h"
#include "batch_mode/find_inlined.h"
#include "batch_mode/job_files.h"
#include "batch_mode/openai_query.h"
#include "batch_mode/query_button.h"
#include "batch_mode/reply_text.h"
#include "batch_mode/result_caps.h"
#include "batch_mode/result_save.h"
#include "batch_mode/skipped_result.h"

namespace velmar::batch {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t TEXT_PART_CHARS = 200;
constexpr std::size_t DIAGNOSTIC_CHARS = 1000;

/// The member `key` when it is non-empty (truthy), else null.
const Json* truthy_member(const Json& record, std::string_view key) {
  const Json* member = find_member(record, key);
  return member != nullptr && is_truthy(*member) ? member : nullptr;
}

/// The member `key` when it is a list, else null.
const Json* list_member(const Json& record, std::string_view key) {
  const Json* member = find_member(record, key);
  return member != nullptr && member->is_array() ? member : nullptr;
}

/// The member names of `value` in its order; an empty list when it is no record.
Json member_names(const Json* value) {
  Json names = Json::array();
  if (value == nullptr || !value->is_object()) return names;
  for (auto it = value->begin(); it != value->end(); ++it) names.push_back(it.key());
  return names;
}

}  // namespace

InlinedResult read_inlined_response(const Json& response, std::string_view secret) {
  InlinedResult result;
  if (const Json* error = truthy_member(response, "error")) {
    result.kind = InlinedResult::Kind::failed;
    result.detail = json_text(*error);
    return result;
  }
  const Json* answer = truthy_member(response, "response");
  if (answer == nullptr) {
    if (const Json* output = find_member(response, "output"))
      answer = truthy_member(*output, "response");
  }
  if (answer == nullptr) {
    result.kind = InlinedResult::Kind::no_response;
    return result;
  }
  const Json* candidates = list_member(*answer, "candidates");
  if (candidates == nullptr) return result;
  for (const Json& candidate : *candidates) {
    const Json* content = find_member(candidate, "content");
    const Json* parts = content != nullptr ? list_member(*content, "parts") : nullptr;
    if (parts == nullptr) continue;
    for (const Json& part : *parts) {
      const std::string text = get_text_or(part, "text", "");
      if (!text.empty())
        result.texts.push_back(first_chars_scrubbed(text, TEXT_PART_CHARS, secret));
      const Json* data = truthy_member(part, "inlineData");
      if (data == nullptr) data = truthy_member(part, "inline_data");
      const std::string base64 = data != nullptr ? get_text_or(*data, "data", "") : "";
      if (!base64.empty()) {
        result.kind = InlinedResult::Kind::image;
        result.image_base64 = base64;
        return result;
      }
    }
  }
  return result;
}

InlinedTarget inlined_target(const Json& response, const std::vector<Json>& manifest,
                             std::size_t position) {
  InlinedTarget target;
  const Json* own = find_member(response, "metadata");
  const bool has_entry = position < manifest.size();
  if (own != nullptr && own->is_object() && !own->empty()) {
    target.metadata = *own;
  } else if (has_entry) {
    target.metadata = manifest[position];
  }
  const std::string claimed = get_text_or(target.metadata, "output_path", "");
  for (const Json& entry : manifest) {
    if (!claimed.empty() && get_text_or(entry, "output_path", "") == claimed) {
      target.output_path = claimed;
      return target;
    }
  }
  if (has_entry) target.output_path = get_text_or(manifest[position], "output_path", "");
  return target;
}

std::vector<std::string> gemini_diagnostics(const Json& answer, const fs::path& snapshot,
                                            std::string_view secret, bool snapshot_kept) {
  std::vector<std::string> lines;
  if (snapshot_kept) {
    // The snapshot holds the results of an earlier answer: the hints about this one's fields
    // in it would mislead.
    lines = {"任务已完成，但没有找到 inlinedResponses 图片结果。",
             "latest.json 路径：" + display_path_text(snapshot)};
  } else {
    lines = {
        "任务已完成，但没有找到 inlinedResponses 图片结果。已保存 latest.json。",
        "latest.json 路径：" + display_path_text(snapshot),
        "本版已按正确接口字段提交图片请求：generationConfig.responseModalities=[TEXT, IMAGE]。",
        "如果这里仍然没有图，通常是该模型当前不支持半价图片输出，或返回结构在 latest.json "
        "的其他字段里。"};
  }
  try {
    lines.push_back("调试信息：top_keys=" + json_text(member_names(&answer)) +
                    " response_keys=" + json_text(member_names(find_member(answer, "response"))) +
                    " metadata_keys=" + json_text(member_names(find_member(answer, "metadata"))));
    if (const Json* error = truthy_member(answer, "error")) {
      lines.push_back("错误详情：" +
                      first_chars_scrubbed(json_text(*error), DIAGNOSTIC_CHARS, secret));
    }
    lines.push_back((snapshot_kept ? "回复前1000字符：" : "latest.json前1000字符：") +
                    first_chars_scrubbed(json_text(answer), DIAGNOSTIC_CHARS, secret));
  } catch (const std::exception&) {
    // The debugging group is best effort: what could not be made is left out.
  }
  return lines;
}

namespace {

/// The values of one query run.
struct GeminiQuery {
  DerivedJobFiles files;
  std::optional<fs::path> output_root;
  int saved = 0;
  int errors = 0;
};

/// The job name of a record: its "name", else the "name" of its "metadata".
std::string job_name_of(const Json& record) {
  std::string name = get_text_or(record, "name", "");
  if (name.empty()) {
    const Json* metadata = find_member(record, "metadata");
    if (metadata != nullptr) name = get_text_or(*metadata, "name", "");
  }
  return name;
}

/// The state and statistics of an answer: inside "metadata", else at the top.
std::pair<std::string, Json> state_and_stats(const Json& answer) {
  static const Json no_metadata = Json::object();
  const Json* metadata = find_member(answer, "metadata");
  const Json& inner = metadata != nullptr ? *metadata : no_metadata;
  std::string state = get_text_or(inner, "state", "");
  if (state.empty()) state = get_text_or(answer, "state", "未知");
  const Json* stats = truthy_member(inner, "batchStats");
  if (stats == nullptr) stats = truthy_member(answer, "batchStats");
  return {state, stats != nullptr ? *stats : Json::object()};
}

/// Whether the snapshot at `path` holds inlined responses. A missing or unreadable snapshot
/// holds none.
bool snapshot_holds_results(const fs::path& path) {
  try {
    return _find_inlined(read_json_file(path)) != nullptr;
  } catch (const std::exception&) {
    return false;
  }
}

/// Writes `answer` to the job's snapshot at `snapshot`, unless it holds no inlined responses
/// and the snapshot does: that copy is the only record of the paid images. True when the
/// earlier snapshot was left as it was (and then says so). Throws Error when the write fails.
bool write_snapshot(const fs::path& snapshot, const Json& answer, const WorkerLog& log) {
  if (_find_inlined(answer) == nullptr && snapshot_holds_results(snapshot)) {
    log("这次的回复里没有 inlinedResponses 图片结果，上次保存的 latest.json 里有图片结果，"
        "保持不变。");
    return true;
  }
  write_job_file(snapshot, answer);
  return false;
}

/// Saves the image of inlined response `position`, or counts and logs why it has none.
/// Throws SkippedResult for a response that no query can read: no record, or its image no
/// valid Base64.
void save_response_image(GeminiQuery& query, const Json& response, std::size_t position,
                         const std::vector<Json>& manifest, const Json& run_background,
                         std::size_t image_cap, const WorkerLog& log) {
  const std::string number = std::to_string(position + 1);
  if (!response.is_object()) throw SkippedResult("结果不是 JSON 对象。");
  const InlinedTarget target = inlined_target(response, manifest, position);
  const InlinedResult result = read_inlined_response(response, log.key());
  if (result.kind == InlinedResult::Kind::failed) {
    ++query.errors;
    log("第 " + number + " 个子任务错误：" + result.detail);
    return;
  }
  if (result.kind == InlinedResult::Kind::no_response) {
    ++query.errors;
    log("第 " + number + " 个子任务没有 response。");
    return;
  }
  if (result.kind == InlinedResult::Kind::image &&
      result.image_base64.size() > base64_cap(image_cap)) {
    ++query.errors;
    log("第 " + number + " 个子任务的图片超过 " + cap_text(image_cap) + " 上限，已跳过。");
    return;
  }
  // The image is decoded as it is found, so bad Base64 is told even without a path.
  std::string bytes;
  if (result.kind == InlinedResult::Kind::image) bytes = decoded_result_image(result.image_base64);
  if (result.kind == InlinedResult::Kind::image && !target.output_path.empty()) {
    const std::optional<fs::path> path =
        query.output_root ? confined_output_path(target.output_path, *query.output_root)
                          : std::nullopt;
    if (!path) {
      ++query.errors;
      log(refused_path_line("第 " + number + " 个子任务", target.output_path));
      return;
    }
    const fs::path written =
        save_result_image(std::move(bytes), *path, target.metadata, run_background);
    ++query.saved;
    log("已保存图片：" + display_path_text(written));
    return;
  }
  ++query.errors;
  if (!result.texts.empty()) {
    log("第 " + number + " 个子任务只返回文本，没有图片：" + join(result.texts, " | "));
  } else {
    log("第 " + number + " 个子任务没有解析到图片。");
  }
}

/// Handles inlined response `position`: counts and logs its failure, or saves its image.
void handle_response(GeminiQuery& query, const Json& response, std::size_t position,
                     const std::vector<Json>& manifest, const Json& run_background,
                     std::size_t image_cap, const WorkerLog& log) {
  const std::string number = std::to_string(position + 1);
  try {
    save_response_image(query, response, position, manifest, run_background, image_cap, log);
  } catch (const SkippedResult& skipped) {
    // Every later query meets the same response: ending here would keep the paid results
    // after it from ever being saved.
    ++query.errors;
    log("第 " + number + " 个子任务已跳过：" + skipped.what());
  }
}

void run_query(const fs::path& job_file, const BatchRunOptions& options,
               const BatchEnvironment& environment, const WorkerLog& log) {
  const Json record = read_json_file(job_file);
  const std::string name = job_name_of(record);
  if (name.empty()) throw Error("job.json 里没有找到任务 name。");
  if (!is_valid_gemini_job_name(name)) {
    throw Error("job.json 里的任务 name 格式不正确，已拒绝：" + first_chars(name, 80));
  }
  const std::string& base_url = options.connection.base_url.get();
  const std::string& api_key = options.connection.api_key.get();
  const auto timeout = static_cast<double>(options.timeout_seconds.get());
  GeminiQuery query;
  query.files = derived_job_files(job_file);
  query.output_root = batch_output_root(job_file);

  // The answer carries every image inline as Base64: the planned tasks bound it.
  const std::vector<Json> manifest = read_manifest(query.files.manifest);
  log("查询任务：" + name);
  HttpRequest request;
  request.url = gemini_batch_status_url(base_url, name);
  request.headers = {{"x-goog-api-key", api_key}};
  request.sensitive_headers = {"x-goog-api-key"};
  request.connect_timeout = timeout;
  request.read_timeout = timeout;
  request.hops = HopRule::secure;
  request.max_body_bytes =
      result_byte_cap(manifest.size(), base64_cap(environment.result_image_cap));
  HttpResponse response = environment.request_capped(
      request, "任务状态回复超过 " + cap_text(request.max_body_bytes) + " 上限（任务数 × " +
                   cap_text(environment.result_image_cap) + "图片的Base64文本），已停止下载。");
  if (response.status >= 400) throw Error(http_failure_text("查询失败 HTTP ", response));
  const Json answer = parse_json(response.body);
  response.body = {};
  const bool snapshot_kept = write_snapshot(query.files.snapshot, answer, log);

  if (!get_bool(answer, "done")) {
    // An error record in place of the job is the service's answer, not a job still running.
    if (const Json* error = truthy_member(answer, "error")) {
      throw Error("服务返回错误：" +
                  first_chars_scrubbed(json_text(*error), DIAGNOSTIC_CHARS, log.key()));
    }
    log(NOT_FINISHED_TEXT);
    return;
  }
  const auto [state, stats] = state_and_stats(answer);
  log("任务状态：" + state + "  统计：" + printed_form(stats));
  if (state == "JOB_STATE_FAILED" || state == "JOB_STATE_CANCELLED" ||
      state == "JOB_STATE_EXPIRED") {
    const Json* error = truthy_member(answer, "error");
    // A kept snapshot holds an older answer, without this error: the log shows it instead.
    if (!snapshot_kept) {
      log("任务没有成功，请查看 latest.json 里的 error 字段。");
    } else if (error != nullptr) {
      log("任务没有成功，错误详情如下。");
    } else {
      log("任务没有成功。");
    }
    if (error != nullptr) log("错误详情：" + json_text(*error));
    return;
  }
  const Json* responses = _find_inlined(answer);
  if (responses == nullptr) {
    for (const std::string& line :
         gemini_diagnostics(answer, query.files.snapshot, log.key(), snapshot_kept))
      log(line);
    return;
  }
  for (std::size_t position = 0; position < responses->size(); ++position) {
    handle_response(query, (*responses)[position], position, manifest, options.background,
                    environment.result_image_cap, log);
  }
  log("结果下载完成：保存 " + std::to_string(query.saved) + " 张图片，子任务错误/无图 " +
      std::to_string(query.errors) + " 个。");
}

}  // namespace

void _query_gemini_batch_result(const fs::path& job_file, const BatchRunOptions& options,
                                BatchWorkerLink& link, const BatchEnvironment& environment) {
  run_logged_worker(
      options.connection.api_key.value_or(""), link, QUERY_FAILED_PREFIX,
      [&](const WorkerLog& log) { run_query(job_file, options, environment, log); },
      post_query_button_refresh);
}

}  // namespace velmar::batch
