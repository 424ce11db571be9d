// The synchronous fallback chain for OpenAI-style models that are not image models:
// media generation, multipart edit, JSON edit, generation and responses, in that order,
// until one answers with an image. Each failed endpoint leaves one note.

#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "image_client/call.h"
#include "image_client/errors.h"
#include "image_client/image_client.h"
#include "image_client/public_urls.h"
#include "image_client/results.h"
#include "images/upload.h"

namespace velmar {

namespace {

constexpr std::string_view NO_PUBLIC_URL_NOTICE =
    "\n\n注意：当前接口要求参考图必须是公网可访问URL；本次未检测到同名 .url/.txt "
    "映射文件，因此此接口将按纯提示词生成，不能严格参考本地图片。";
constexpr std::string_view RESPONSES_SKIPPED_NOTE =
    "已跳过responses：gpt-image系列请走/v1/images/edits或/v1/images/generations，不支持/v1/"
    "responses。";
constexpr std::size_t NOTES_SHOWN = 5;

/// `body` without members that are null, an empty list or the empty text.
Json without_empty_members(const Json& body) {
  Json out = Json::object();
  for (const auto& [key, value] : body.items()) {
    if (value.is_null()) continue;
    if (value.is_array() && value.empty()) continue;
    if (value.is_string() && value.get<std::string>().empty()) continue;
    out[key] = value;
  }
  return out;
}

/// The parts of one chain request.
class ChainStep {
 public:
  ChainStep(MultiProviderImageClient& client, OpenAiCall& call, const OpenAiAttempt& attempt)
      : client_(client), call_(call), attempt_(attempt) {}

  HttpResponse post(const std::string& url, HttpBody body) const {
    const double timeout = client_.timeout();
    return client_._post_stable(HttpRequest{.url = url,
                                            .headers = attempt_.headers,
                                            .body = std::move(body),
                                            .connect_timeout = timeout,
                                            .read_timeout = timeout});
  }

  /// The image of an accepted reply; throws the missing-image error when it has none.
  std::string image_of(const HttpResponse& reply, std::string_view label) const {
    const Json payload = parse_response_json(reply, label, call_.request_api_key);
    std::optional<std::string> bytes = extract_any_image(payload, call_.download);
    if (!bytes || bytes->empty()) raise_result_missing(payload, call_.request_api_key);
    return std::move(*bytes);
  }

  void note(std::string_view prefix, const std::string& detail) const {
    call_.attempt_notes.push_back(std::string(prefix) +
                                  scrubbed_api_error(detail, call_.request_api_key));
  }

  /// One endpoint of the chain: posts the body `make_body` builds to `url`. The image of
  /// an accepted reply ends the chain; a refusal, a failure while building or sending
  /// the body, or an accepted reply without an image leaves a note under `prefix` and
  /// the chain goes on (empty result).
  template <typename MakeBody>
  std::optional<std::string> try_endpoint(std::string_view prefix, const std::string& url,
                                          std::string_view label, MakeBody make_body) const {
    try {
      const HttpResponse reply = post(url, make_body());
      if (reply.status < 400) return image_of(reply, label);
      note(prefix, reply.body);
    } catch (const std::exception& error) {
      note(prefix, error.what());
    }
    return std::nullopt;
  }

 private:
  MultiProviderImageClient& client_;
  OpenAiCall& call_;
  const OpenAiAttempt& attempt_;
};

/// The body of a JSON edit or generation request, without reference images.
Json image_request_body(const OpenAiCall& call, const OpenAiAttempt& attempt,
                        const MultiProviderImageClient& client) {
  Json body = Json::object();
  body["model"] = call.request_model;
  body["prompt"] = call.prompt;
  body["size"] = attempt.normalized_size;
  body["quality"] = client.quality();
  body["output_format"] = call.api_format;
  return body;
}

/// {"image_url": data URL} per reference image.
Json data_url_images(const std::vector<std::filesystem::path>& paths) {
  Json images = Json::array();
  for (const auto& path : paths) images.push_back(Json{{"image_url", image_to_data_url(path)}});
  return images;
}

std::vector<Json> media_bodies(const OpenAiCall& call, const OpenAiAttempt& attempt,
                               const MultiProviderImageClient& client) {
  const std::vector<std::string> public_urls = public_urls_for_images(call.public_url_sources);
  std::string media_prompt = call.prompt;
  if (!call.image_paths.empty() && public_urls.empty()) media_prompt += NO_PUBLIC_URL_NOTICE;

  Json head = image_request_body(call, attempt, client);
  head["prompt"] = media_prompt;

  std::vector<Json> bodies;
  if (!public_urls.empty()) {
    Json a = head;
    a["n"] = 1;
    Json objects = Json::array();
    for (const auto& url : public_urls) objects.push_back(Json{{"image_url", url}});
    a["images"] = objects;
    bodies.push_back(a);

    Json b = head;
    b["n"] = 1;
    b["image_url"] = public_urls.front();
    bodies.push_back(b);

    Json c = Json::object();
    c["model"] = call.request_model;
    c["input"] = media_prompt;
    c["size"] = attempt.normalized_size;
    c["quality"] = client.quality();
    c["output_format"] = call.api_format;
    c["n"] = 1;
    c["images"] = public_urls;
    bodies.push_back(c);
  }
  bodies.push_back(head);
  return bodies;
}

}  // namespace

void raise_result_missing(const Json& payload, std::string_view key) {
  throw Error("接口返回中没有图片数据: " + scrubbed_api_error(payload, key));
}

std::string run_openai_fallback_chain(MultiProviderImageClient& client, OpenAiCall& call,
                                      const OpenAiAttempt& attempt) {
  const ChainStep step(client, call, attempt);
  const bool has_references = !call.image_paths.empty();
  // Every body names the model that chose this road (the request's model).
  const std::string& model = call.request_model;

  // 1. Media generation (relay extension), only for a base that names it.
  if (attempt.allow_media_generate) {
    constexpr std::string_view prefix = "media/generate失败 -> ";
    try {
      for (const Json& body : media_bodies(call, attempt, client)) {
        const HttpResponse reply =
            step.post(attempt.media_url, HttpBody::json(without_empty_members(body)));
        if (reply.status < 400) return step.image_of(reply, "media/generate");
        step.note(prefix, reply.body);
      }
    } catch (const std::exception& error) {
      step.note(prefix, error.what());
    }
  }

  // 2. Multipart edit.
  if (has_references) {
    std::optional<std::string> image =
        step.try_endpoint("multipart编辑失败 -> ", attempt.edit_url, "multipart图片编辑", [&] {
          std::vector<MultipartFile> files;
          for (const auto& path : call.image_paths) {
            files.push_back(MultipartFile{.field = "image",
                                          .file_name = path.filename().string(),
                                          .content_type = get_mime_type(path),
                                          .path = path});
          }
          std::vector<HttpField> fields = {{"model", model},
                                           {"prompt", call.prompt},
                                           {"n", "1"},
                                           {"size", attempt.normalized_size},
                                           {"quality", client.quality()}};
          return HttpBody::multipart(fields, files);
        });
    if (image) return std::move(*image);
  }

  // 3. JSON edit.
  if (has_references) {
    std::optional<std::string> image =
        step.try_endpoint("JSON编辑失败 -> ", attempt.edit_url, "JSON图片编辑", [&] {
          Json body = image_request_body(call, attempt, client);
          body["images"] = data_url_images(call.image_paths);
          return HttpBody::json(body);
        });
    if (image) return std::move(*image);
  }

  // 4. Generation, always.
  {
    std::optional<std::string> image = step.try_endpoint(
        "文生图失败 -> ", attempt.gen_url, "文生图",
        [&] { return HttpBody::json(image_request_body(call, attempt, client)); });
    if (image) return std::move(*image);
  }

  // 5. Responses.
  if (attempt.allow_responses) {
    std::optional<std::string> image =
        step.try_endpoint("responses兼容失败 -> ", attempt.resp_url, "responses兼容", [&] {
          Json content = Json::array();
          content.push_back(Json{{"type", "input_text"}, {"text", call.prompt}});
          for (const auto& path : call.image_paths) {
            content.push_back(
                Json{{"type", "input_image"}, {"image_url", image_to_data_url(path)}});
          }
          Json message = Json::object();
          message["role"] = "user";
          message["content"] = content;
          Json body = Json::object();
          body["model"] = model;
          body["input"] = Json::array({message});
          body["tools"] = Json::array({Json{{"type", "image_generation"}}});
          return HttpBody::json(body);
        });
    if (image) return std::move(*image);
  } else {
    call.attempt_notes.emplace_back(RESPONSES_SKIPPED_NOTE);
  }

  // 6. Every endpoint failed: the last five notes.
  const std::vector<std::string>& notes = call.attempt_notes;
  const std::size_t first = notes.size() > NOTES_SHOWN ? notes.size() - NOTES_SHOWN : 0;
  throw Error(join(
      std::vector<std::string>(notes.begin() + static_cast<std::ptrdiff_t>(first), notes.end()),
      "；"));
}

}  // namespace velmar
