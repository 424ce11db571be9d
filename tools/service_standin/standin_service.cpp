#include "standin_service.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "base/hash.h"
#include "standin_bundle.h"
#include "standin_image.h"

namespace velmar::standin {
namespace {

using Json = nlohmann::ordered_json;

void reply_json(httplib::Response& response, const Json& body, int status = 200) {
  response.status = status;
  response.set_content(body.dump(), "application/json");
}

void reply_error(httplib::Response& response, int status, const std::string& message) {
  reply_json(response, Json{{"error", Json{{"message", message}, {"type", "standin_error"}}}},
             status);
}

std::string iso_utc(std::time_t when) {
  std::tm parts{};
  ::gmtime_r(&when, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

/// The text after `label` up to the line end in `text`, or "".
std::string line_after(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return "";
  const std::size_t start = at + label.size();
  return text.substr(start, text.find('\n', start) - start);
}

/// A title made from an image's file name: its stem's words, each capitalised.
std::string title_from_name(const std::string& file_name) {
  std::string stem = file_name.substr(0, file_name.rfind('.'));
  std::string title;
  bool word_start = true;
  for (char c : stem) {
    if (c == '_' || c == '-' || c == ' ') {
      if (!word_start) title += ' ';
      word_start = true;
      continue;
    }
    if (word_start && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    title += c;
    word_start = false;
  }
  return "Canvas Wall Art " + (title.empty() ? std::string("Print") : title);
}

std::string form_value(const httplib::Request& request, const std::string& name) {
  if (request.has_file(name)) return request.get_file_value(name).content;
  if (request.has_param(name)) return request.get_param_value(name);
  return {};
}

}  // namespace

StandinService::StandinService(StandinOptions options)
    : options_(std::move(options)), random_(options_.seed) {
  if (!options_.request_log.empty()) log_.open(options_.request_log, std::ios::app);
  server_.set_payload_max_length(256u * 1024u * 1024u);
  server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
    log_request(request);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server_.Post("/api/v1/client/credentials",
               [this](const httplib::Request& q, httplib::Response& r) { credentials(q, r); });
  server_.Post("/api/v1/client/runtime-config",
               [this](const httplib::Request& q, httplib::Response& r) { runtime_config(q, r); });
  server_.Get("/api/v1/client/update-manifest",
              [this](const httplib::Request& q, httplib::Response& r) { update_manifest(q, r); });
  server_.Get(R"(/pkg/entry_bundle_(\d{1,15})\.zip)",
              [this](const httplib::Request& q, httplib::Response& r) {
                entry_bundle(std::stoll(q.matches[1]), r);
              });
  server_.Post("/v1/images/edits",
               [this](const httplib::Request& q, httplib::Response& r) { create_edit(q, r); });
  server_.Post("/v1/images/generations", [this](const httplib::Request& q, httplib::Response& r) {
    create_generation(q, r);
  });
  server_.Get(R"(/v1/images/(edits|generations)/([^/]+))",
              [this](const httplib::Request& q, httplib::Response& r) {
                if (!authorised(q, r)) return;
                poll(q.matches[1], q.matches[2], r);
              });
  server_.Get(R"(/v1/files/([^/]+))", [this](const httplib::Request& q, httplib::Response& r) {
    download(q.matches[1], r);
  });
  server_.Post(kTitlePath,
               [this](const httplib::Request& q, httplib::Response& r) { title(q, r); });
  server_.Post(R"(/(keik|yman|builtin)/v1/videos)",
               [this](const httplib::Request& q, httplib::Response& r) {
                 create_video(q.matches[1], q, r);
               });
  server_.Get(R"(/(keik|yman|builtin)/v1/videos/([^/]+))",
              [this](const httplib::Request& q, httplib::Response& r) {
                poll_video(q.matches[1], q.matches[2], r);
              });
  server_.Get(R"(/(keik|yman|builtin)/v1/videos/([^/]+)/content)",
              [this](const httplib::Request& q, httplib::Response& r) {
                video_content(q.matches[1], q.matches[2], r);
              });
  server_.Post("/v1/chat/completions",
               [this](const httplib::Request& q, httplib::Response& r) { chat(q, r); });
  server_.Post("/api/1/upload",
               [this](const httplib::Request& q, httplib::Response& r) { upload_image(q, r); });
  server_.set_error_handler([](const httplib::Request&, httplib::Response& r) {
    if (r.body.empty()) reply_error(r, r.status, "not found");
  });
}

int StandinService::bind() {
  port_ = options_.port == 0
              ? server_.bind_to_any_port("127.0.0.1")
              : (server_.bind_to_port("127.0.0.1", options_.port) ? options_.port : -1);
  if (port_ <= 0)
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(options_.port));
  return port_;
}

bool StandinService::serve() { return server_.listen_after_bind(); }

void StandinService::stop() { server_.stop(); }

void StandinService::log_request(const httplib::Request& request) {
  if (!log_.is_open()) return;
  std::lock_guard lock(log_mutex_);
  log_ << request.method << ' ' << request.path << '\n' << std::flush;
}

bool StandinService::authorised(const httplib::Request& request,
                                httplib::Response& response) const {
  if (options_.image_key.empty()) return true;
  if (request.get_header_value("Authorization") == "Bearer " + options_.image_key) return true;
  reply_error(response, 401, "Incorrect API key provided.");
  return false;
}

void StandinService::credentials(const httplib::Request& request, httplib::Response& response) {
  const Json body = Json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("client_version")) {
    reply_json(response, Json{{"detail", "缺少client_version。"}}, 400);
    return;
  }
  Json keys = Json::object();
  if (!options_.image_key.empty()) keys["image"] = options_.image_key;
  keys["video_keik"] = "standin-video-keik-key";
  keys["video_yman"] = "standin-video-yman-key";
  keys["chat"] = "standin-chat-key";
  keys["title_openai"] = "standin-title-openai-key";
  keys["title_volcengine"] = "standin-title-volcengine-key";
  keys["freeimage"] = "standin-freeimage-key";
  reply_json(response, Json{{"keys", keys},
                            {"expires_at", iso_utc(std::time(nullptr) + 24 * 3600)},
                            {"key_revision", 1}});
}

void StandinService::runtime_config(const httplib::Request& request, httplib::Response& response) {
  const Json body = Json::parse(request.body, nullptr, false);
  // Publishes the version the client already has, so nothing newer is offered.
  Json version =
      body.is_object() && body.contains("runtime_version") ? body["runtime_version"] : Json(1);
  reply_json(response, Json{{"config", Json{{"version", version}}}, {"key_revision", 1}});
}

void StandinService::update_manifest(const httplib::Request& request, httplib::Response& response) {
  if (!options_.offer_entry_bundle) {
    reply_json(response, Json::object());  // no release, no patch, no entry bundle
    return;
  }
  long long installed = 0;
  try {
    installed = std::stoll(request.get_param_value("entry_version"));
  } catch (const std::exception&) {
    installed = 0;  // no or no readable version: the bundle is newer all the same
  }
  const long long version = std::max(2LL, installed + 1);
  std::string digest;
  try {
    digest = sha256_hex(bundle_package(version));
  } catch (const std::exception& error) {
    reply_error(response, 500, error.what());
    return;
  }
  reply_json(
      response,
      Json{{"entry_updates",
            Json::array({Json{{"version", version},
                              {"url", "pkg/entry_bundle_" + std::to_string(version) + ".zip"},
                              {"sha256", digest}}})}});
}

const std::string& StandinService::bundle_package(long long version) {
  std::lock_guard lock(bundle_mutex_);
  auto found = bundles_.find(version);
  if (found == bundles_.end()) found = bundles_.emplace(version, make_entry_bundle(version)).first;
  return found->second;
}

void StandinService::entry_bundle(long long version, httplib::Response& response) {
  if (!options_.offer_entry_bundle || version < 2) {
    reply_error(response, 404, "No such entry bundle.");
    return;
  }
  try {
    response.set_content(bundle_package(version), "application/zip");
  } catch (const std::exception& error) {
    reply_error(response, 500, error.what());
  }
}

void StandinService::create_edit(const httplib::Request& request, httplib::Response& response) {
  if (!authorised(request, response)) return;
  if (form_value(request, "async") != "true") {
    reply_error(response, 400, "This stand-in only serves asynchronous requests (async=true).");
    return;
  }
  ImageTask task;
  task.prompt = form_value(request, "prompt");
  task.size = form_value(request, "size");
  task.format = form_value(request, "output_format");
  for (const char* field : {"image", "image[]"}) {
    auto range = request.files.equal_range(field);
    if (range.first != range.second) {
      task.reference = range.first->second.content;
      break;
    }
  }
  if (task.reference.empty()) {
    reply_error(response, 400, "No reference image under the field \"image\".");
    return;
  }
  create_task(std::move(task), response);
}

void StandinService::create_generation(const httplib::Request& request,
                                       httplib::Response& response) {
  if (!authorised(request, response)) return;
  const Json body = Json::parse(request.body, nullptr, false);
  if (!body.is_object() || body.value("async", Json(false)) != Json(true)) {
    reply_error(response, 400,
                "This stand-in only serves asynchronous requests (\"async\": true).");
    return;
  }
  ImageTask task;
  task.prompt = body.value("prompt", "");
  task.size = body.value("size", "");
  task.format = body.value("output_format", "");
  create_task(std::move(task), response);
}

void StandinService::create_task(ImageTask task, httplib::Response& response) {
  std::string id;
  {
    std::lock_guard lock(mutex_);
    task.created = std::chrono::steady_clock::now();
    task.fails = std::uniform_real_distribution<double>(0.0, 1.0)(random_) < options_.failure_rate;
    id = "task_" + std::to_string(++next_task_);
    tasks_.emplace(id, std::move(task));
  }
  reply_json(response,
             Json{{"id", id}, {"object", "image.task"}, {"status", "queued"}, {"progress", "0%"}});
}

void StandinService::poll(const std::string& endpoint, const std::string& id,
                          httplib::Response& response) {
  ImageOrder order;
  bool need_image = false;
  {
    std::lock_guard lock(mutex_);
    auto found = tasks_.find(id);
    if (found == tasks_.end()) {
      reply_error(response, 404, "No such task: " + id);
      return;
    }
    ImageTask& task = found->second;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - task.created).count();
    if (elapsed < options_.latency) {
      const int percent = static_cast<int>(99.0 * elapsed / options_.latency);
      reply_json(response,
                 Json{{"id", id},
                      {"status", elapsed < options_.latency / 4 ? "queued" : "in_progress"},
                      {"progress", std::to_string(percent) + "%"}});
      return;
    }
    if (task.fails) {
      reply_json(response,
                 Json{{"id", id},
                      {"status", "failed"},
                      {"progress", "100%"},
                      {"error", Json{{"message", "stand-in: simulated generation failure"}}}});
      return;
    }
    need_image = task.image.empty();
    if (need_image) order = ImageOrder{task.size, task.format, task.prompt, task.reference};
  }
  if (need_image) {
    std::string image;
    try {
      image = make_image(order);
    } catch (const std::exception& error) {
      reply_json(
          response,
          Json{{"id", id}, {"status", "failed"}, {"error", Json{{"message", error.what()}}}});
      return;
    }
    std::lock_guard lock(mutex_);
    tasks_[id].image = std::move(image);
  }
  std::string format;
  {
    std::lock_guard lock(mutex_);
    format = tasks_[id].format;
  }
  const std::string url =
      "http://127.0.0.1:" + std::to_string(port_) + "/v1/files/" + id + "." + file_suffix(format);
  reply_json(response, Json{{"id", id},
                            {"object", "image.task"},
                            {"endpoint", endpoint},
                            {"status", "completed"},
                            {"progress", "100%"},
                            {"result_url", url},
                            {"data", Json::array({Json{{"url", url}}})}});
}

void StandinService::download(const std::string& name, httplib::Response& response) {
  const std::string id = name.substr(0, name.find('.'));
  std::lock_guard lock(mutex_);
  auto found = tasks_.find(id);
  if (found == tasks_.end() || found->second.image.empty()) {
    reply_error(response, 404, "No such result: " + name);
    return;
  }
  response.set_content(found->second.image, media_type(found->second.format).c_str());
}

namespace {

/// The key the stand-in issues for each video relay (see `credentials`).
std::string video_key_of(const std::string& relay) {
  if (relay == "keik") return "standin-video-keik-key";
  if (relay == "yman") return "standin-video-yman-key";
  return "";  // the built-in relay takes the image key
}

/// Bytes that begin like an MP4 file; the window shows a placeholder card for videos.
std::string sample_video(const std::string& model) {
  std::string bytes(
      "\x00\x00\x00\x18"
      "ftypmp42",
      12);
  bytes += "velmar standin video for " + model;
  bytes.resize(4096, '\0');
  return bytes;
}

}  // namespace

void StandinService::create_video(const std::string& relay, const httplib::Request& request,
                                  httplib::Response& response) {
  const std::string key = relay == "builtin" ? options_.image_key : video_key_of(relay);
  if (!key.empty() && request.get_header_value("Authorization") != "Bearer " + key) {
    reply_error(response, 401, "Incorrect API key provided.");
    return;
  }
  const Json body = Json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("model") || !body.contains("prompt")) {
    reply_error(response, 400, "invalid_request: model and prompt are required");
    return;
  }
  std::lock_guard lock(mutex_);
  VideoTask task;
  task.created = std::chrono::steady_clock::now();
  task.fails = std::uniform_real_distribution<double>(0, 1)(random_) < options_.failure_rate;
  task.relay = relay;
  task.model = body["model"].is_string() ? body["model"].get<std::string>() : "";
  const std::string id = "video_" + std::to_string(++next_video_task_);
  video_tasks_[id] = task;
  reply_json(response, Json{{"id", id}, {"status", "queued"}, {"progress", 0}});
}

const VideoTask* StandinService::find_video_task(const std::string& relay, const std::string& id,
                                                 httplib::Response& response) const {
  const auto it = video_tasks_.find(id);
  if (it == video_tasks_.end() || it->second.relay != relay) {
    reply_error(response, 404, "task not found");
    return nullptr;
  }
  return &it->second;
}

void StandinService::poll_video(const std::string& relay, const std::string& id,
                                httplib::Response& response) {
  std::lock_guard lock(mutex_);
  const VideoTask* task = find_video_task(relay, id, response);
  if (task == nullptr) return;
  const double age =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - task->created).count();
  if (age < options_.latency) {
    const int progress = static_cast<int>(100 * age / std::max(options_.latency, 0.001));
    reply_json(response, Json{{"id", id}, {"status", "in_progress"}, {"progress", progress}});
    return;
  }
  if (task->fails) {
    reply_json(
        response,
        Json{{"id", id}, {"status", "failed"}, {"error", {{"message", "standin: upstream busy"}}}});
    return;
  }
  reply_json(response, Json{{"id", id}, {"status", "completed"}, {"progress", 100}});
}

void StandinService::video_content(const std::string& relay, const std::string& id,
                                   httplib::Response& response) {
  std::lock_guard lock(mutex_);
  const VideoTask* task = find_video_task(relay, id, response);
  if (task == nullptr) return;
  response.set_content(sample_video(task->model), "video/mp4");
}

void StandinService::chat(const httplib::Request& request, httplib::Response& response) {
  const Json body = Json::parse(request.body, nullptr, false);
  if (request.get_header_value("Authorization") != "Bearer standin-chat-key") {
    reply_error(response, 401, "Incorrect API key provided.");
    return;
  }
  const bool writer = body.is_object() && body.contains("messages") &&
                      body["messages"].is_array() && !body["messages"].empty() &&
                      body["messages"][0].value("content", Json()).is_array();
  const std::string answer =
      writer
          ? "参考图绑定后的产品短视频：0—3秒产品特写开场，3—8秒展示使用过程，8—15秒给出结尾镜头。"
          : "审核友好改写后的产品短视频提示词：画面明亮正向，保留原有镜头结构。";
  reply_json(response,
             Json{{"choices", Json::array({Json{{"message", Json{{"content", answer}}}}})},
                  {"usage", Json{{"prompt_tokens", 300}, {"completion_tokens", 120}}}});
}

void StandinService::upload_image(const httplib::Request& request, httplib::Response& response) {
  if (form_value(request, "key") != "standin-freeimage-key" || !request.has_file("source")) {
    reply_json(response, Json{{"status_code", 400}, {"status_txt", "Invalid API key"}}, 400);
    return;
  }
  std::uint64_t n = 0;
  {
    std::lock_guard lock(mutex_);
    n = ++next_upload_;
  }
  // The host's direct address is https; the video relays of the stand-in never fetch it.
  const std::string address = "https://127.0.0.1:" + std::to_string(port_) +
                              "/v1/files/reference-" + std::to_string(n) + ".jpg";
  reply_json(response,
             Json{{"status_code", 200}, {"status_txt", "OK"}, {"image", Json{{"url", address}}}});
}

}  // namespace velmar::standin

namespace velmar::standin {

void StandinService::title(const httplib::Request& request, httplib::Response& response) {
  const std::string authorization = request.get_header_value("Authorization");
  if (authorization != "Bearer standin-title-openai-key" &&
      authorization != "Bearer standin-title-volcengine-key") {
    reply_error(response, 401, "Incorrect API key provided.");
    return;
  }
  const Json body = Json::parse(request.body, nullptr, false);
  std::string prompt;
  bool has_image = false;
  if (body.is_object() && body.contains("messages") && body["messages"].is_array() &&
      !body["messages"].empty() && body["messages"][0].is_object() &&
      body["messages"][0].contains("content") && body["messages"][0]["content"].is_array()) {
    for (const Json& part : body["messages"][0]["content"]) {
      if (!part.is_object()) continue;
      if (part.value("type", "") == "text") prompt = part.value("text", "");
      if (part.value("type", "") == "image_url" && part.contains("image_url") &&
          part["image_url"].is_object() &&
          part["image_url"].value("url", "").rfind("data:image/jpeg;base64,", 0) == 0) {
        has_image = true;
      }
    }
  }
  if (prompt.empty() || !has_image) {
    reply_error(response, 400, "A title request needs a text part and a JPEG image part.");
    return;
  }
  bool fails = false;
  {
    std::lock_guard lock(mutex_);
    fails = std::uniform_real_distribution<double>(0.0, 1.0)(random_) < options_.failure_rate;
  }
  if (fails) {
    reply_error(response, 503, "stand-in: simulated title failure");
    return;
  }
  const std::string file_name = line_after(prompt, "文件名：");
  const std::string platform = line_after(prompt, "平台：");
  // Most images are low risk; every seventh is medium and every eleventh high, by name.
  const std::size_t hash = std::hash<std::string>{}(file_name);
  const std::string risk = hash % 11 == 0 ? "风险等级：高。图案接近知名品牌元素（替身模拟）。"
                           : hash % 7 == 0
                               ? "风险等级：中。存在相似图案，建议人工复核（替身模拟）。"
                               : "风险等级：低。未发现品牌或知名IP元素（替身模拟）。";
  Json answer = Json{{"title", title_from_name(file_name)}, {"risk", risk}};
  if (platform == "亚马逊") {
    answer["highlights"] = "Vivid Print Ready To Hang Living Room Bedroom Office Decor";
    answer["search_terms"] = "canvas wall art print home decor living room bedroom poster";
  }
  reply_json(
      response,
      Json{{"id", "chatcmpl-standin"},
           {"object", "chat.completion"},
           {"model", body.value("model", "")},
           {"choices",
            Json::array({Json{{"index", 0},
                              {"message", Json{{"role", "assistant"}, {"content", answer.dump()}}},
                              {"finish_reason", "stop"}}})}});
}

}  // namespace velmar::standin
