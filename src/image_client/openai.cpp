// One OpenAI-style image request: the attempt loop, and for image models the
// asynchronous creation request whose task is then polled.

#include <algorithm>
#include <climits>
#include <string>

#include "base/text.h"
#include "image_client/call.h"
#include "image_client/endpoints.h"
#include "image_client/errors.h"
#include "image_client/image_client.h"
#include "images/format.h"
#include "images/request_size.h"
#include "images/upload.h"
#include "records/failures.h"

namespace velmar {

namespace {

constexpr std::string_view FINAL_FAILURE_PREFIX = "OpenAI兼容模式全部尝试失败：";
constexpr std::string_view FINAL_FAILURE_HINT =
    "；提示：图片模型固定使用异步原生端点（有参考图 POST /v1/images/edits，无参考图 POST "
    "/v1/images/generations，均携带 async=true），提交后按原入口和 task_id 轮询；不再尝试 "
    "responses、JSON "
    "编辑或同步兼容端点。";

OpenAiAttempt attempt_values(const MultiProviderImageClient& client, const OpenAiCall& call) {
  OpenAiAttempt attempt;
  attempt.headers = {{"Authorization", "Bearer " + call.request_api_key}};
  attempt.edit_url = choose_openai_edit_endpoint(call.route_base_url);
  attempt.gen_url = choose_openai_generation_endpoint(call.route_base_url);
  attempt.resp_url = choose_openai_responses_endpoint(call.route_base_url);
  attempt.media_url = choose_openai_media_generate_endpoint(call.route_base_url);
  attempt.model_lower = to_lower(call.request_model);
  attempt.normalized_size = starts_with(attempt.model_lower, "gpt-image")
                                ? normalize_gpt_image_fixed_size(client.size(), call.request_model)
                                : normalize_openai_image_size(client.size());
  attempt.base_lower = to_lower(strip(call.route_base_url));
  attempt.is_image_model =
      starts_with(attempt.model_lower, "gpt-image") || starts_with(attempt.model_lower, "dall-e");
  const std::string blocked_host = to_lower(strip(client.responses_blocked_host()));
  const bool relay_host = !blocked_host.empty() && contains(attempt.base_lower, blocked_host);
  attempt.allow_responses = !attempt.is_image_model && !relay_host;
  attempt.allow_media_generate = contains(attempt.base_lower, "/media/generate");
  return attempt;
}

/// Sends the creation request of an image-model task to `url` and polls the task it
/// starts; `label` names the request in its failure ("<label>失败 HTTP <status>: …") and
/// `mode` the work for the polling.
std::string create_task_and_poll(MultiProviderImageClient& client, const OpenAiCall& call,
                                 const OpenAiAttempt& attempt, const std::string& url,
                                 HttpBody body, std::string_view label, const std::string& mode) {
  const double timeout = client.timeout();
  const HttpResponse reply = client._post_stable(HttpRequest{.url = url,
                                                             .headers = attempt.headers,
                                                             .body = std::move(body),
                                                             .connect_timeout = timeout,
                                                             .read_timeout = timeout});
  if (reply.status >= 400) {
    throw Error(std::string(label) + "失败 HTTP " + std::to_string(reply.status) + ": " +
                scrubbed_api_error(reply.body, call.request_api_key));
  }
  const Json created = parse_response_json(reply, label, call.request_api_key);
  return client._poll_async_task(created, url, mode, attempt.headers, call.download);
}

/// The asynchronous creation request of an image model and the polling of its task.
std::string create_and_poll(MultiProviderImageClient& client, const OpenAiCall& call,
                            const OpenAiAttempt& attempt) {
  if (!call.image_paths.empty()) {
    std::vector<MultipartFile> files;
    for (const std::filesystem::path& path : call.image_paths) {
      files.push_back(MultipartFile{.field = "image",
                                    .file_name = path.filename().string(),
                                    .content_type = get_mime_type(path),
                                    .path = path});
    }
    std::vector<HttpField> fields = {{"model", call.request_model},
                                     {"prompt", call.prompt},
                                     {"n", "1"},
                                     {"quality", client.quality()},
                                     {"background", client.background()},
                                     {"response_format", "url"},
                                     {"async", "true"},
                                     {"size", attempt.normalized_size}};
    return create_task_and_poll(client, call, attempt, attempt.edit_url,
                                HttpBody::multipart(fields, files), "原生图片编辑", "图生图");
  }
  Json body = Json::object();
  body["model"] = call.request_model;
  body["prompt"] = call.prompt;
  body["quality"] = client.quality();
  body["background"] = client.background();
  body["response_format"] = "url";
  body["async"] = true;
  body["size"] = attempt.normalized_size;
  return create_task_and_poll(client, call, attempt, attempt.gen_url, HttpBody::json(body),
                              "原生文生图", "文生图");
}

/// Seconds before the next attempt after attempt number `attempt` failed.
double attempt_pause(int attempt, bool gateway_failure) {
  return gateway_failure ? std::min(8.0 * attempt, 30.0) : 2.0 * attempt;
}

}  // namespace

std::string MultiProviderImageClient::_call_openai(
    const std::vector<std::filesystem::path>& image_paths, const std::string& prompt,
    const std::optional<std::string>& api_key, const std::optional<std::string>& model,
    const std::vector<std::filesystem::path>& public_url_sources) {
  OpenAiCall call;
  call.image_paths = image_paths;
  call.public_url_sources = public_url_sources.empty() ? image_paths : public_url_sources;
  call.prompt = prompt;
  call.api_format = ui_format_to_api_and_ext(output_format_).first;
  call.request_api_key = strip(api_key.value_or(api_key_));
  call.request_model = strip(model.value_or(model_));
  call.route_base_url = _route_base_url();
  call.total_attempts = retries_ < 0 ? 1 : (retries_ == INT_MAX ? INT_MAX : retries_ + 1);
  call.download = result_download(call.request_api_key, call.route_base_url);

  for (int attempt = 1;; ++attempt) {
    const OpenAiAttempt values = attempt_values(*this, call);
    try {
      if (values.is_image_model) return create_and_poll(*this, call, values);
      return run_openai_fallback_chain(*this, call, values);
    } catch (const CompletedResultPending&) {
      // The task exists at the service: never asked for again.
      rethrow_scrubbed(std::current_exception(), call.request_api_key);
    } catch (const TaskKeptAtService&) {
      // Accepted and left at the service (a reset among them): never asked for again.
      rethrow_scrubbed(std::current_exception(), call.request_api_key);
    } catch (const ContinuedTaskGone&) {
      // The service's own word on its task: whoever asked decides what follows.
      rethrow_scrubbed(std::current_exception(), call.request_api_key);
    } catch (const std::exception& error) {
      const bool last = attempt >= call.total_attempts;
      // A stop ends the pause at once; no new creation request follows it.
      if (last || wait(attempt_pause(attempt, is_retryable_gateway_error(error)))) {
        // A service may echo the key in its error body; the texts of the failure and of
        // every cause below it go to logs, dialogs and crash reports.
        throw Error(scrub_secret(std::string(FINAL_FAILURE_PREFIX) + error.what() +
                                     std::string(FINAL_FAILURE_HINT),
                                 call.request_api_key),
                    scrub_secret_from_chain(std::current_exception(), call.request_api_key));
      }
    }
  }
}

}  // namespace velmar
