#include "standin_service.h"

#include <algorithm>
#include <ctime>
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

}  // namespace velmar::standin
