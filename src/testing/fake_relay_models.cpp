/*
 * Answers a model-list request with one of two replies, picked by the query's `type` value, and
 * lets tests look back at what was asked. The replies are guarded by `mutex_` because server
 * threads read them while a test may replace them; the request history comes from the log of the
 * underlying FakeService, which has its own lock. Two static helpers build reply bodies.
 */
#include "testing/fake_relay_models.h"

namespace velmar {

FakeRelayModels::FakeRelayModels(std::string root_path, bool tls)
    : root_path_(std::move(root_path)), service_(tls) {
  service_.on("GET", root_path_ + "/v1/skills/models",
              [this](const FakeRequest& request) { return reply_for(request); });
}

std::string FakeRelayModels::root() const { return service_.base_url() + root_path_; }

std::string FakeRelayModels::edit_url() const { return root() + "/v1/images/edits"; }

void FakeRelayModels::set_image_reply(FakeReply reply) {
  std::lock_guard lock(mutex_);
  image_reply_ = std::move(reply);
}

void FakeRelayModels::set_all_reply(FakeReply reply) {
  std::lock_guard lock(mutex_);
  all_reply_ = std::move(reply);
}

FakeReply FakeRelayModels::reply_for(const FakeRequest& request) {
  std::lock_guard lock(mutex_);
  const std::string type = request.query_value("type");
  // Query values arrive decoded, so "image%2Cvideo%2Caudio" matches the longer form too; the order
  // of the kinds must be exactly this.
  if (type == "image") return image_reply_;
  if (type == "image,video,audio") return all_reply_;
  return FakeReply::text("unknown model type", 400);
}

std::vector<FakeRequest> FakeRelayModels::list_requests() const {
  return service_.requests("GET", root_path_ + "/v1/skills/models");
}

std::vector<std::string> FakeRelayModels::asked_types() const {
  std::vector<std::string> types;
  for (const FakeRequest& request : list_requests()) types.push_back(request.query_value("type"));
  return types;
}

std::string FakeRelayModels::list_body(const std::vector<std::string>& names) {
  Json data = Json::array();
  for (const std::string& name : names) data.push_back({{"id", name}, {"object", "model"}});
  return Json{{"object", "list"}, {"data", data}}.dump();
}

// Written as text, so no deeply nested Json value has to be built. Depth 2 with the name m gives
// [[{"id": "m"}]]; `depth` must not be negative, because the cast would make it a huge count.
std::string FakeRelayModels::nested_body(std::string_view name, int depth) {
  std::string body;
  body.reserve(static_cast<std::size_t>(depth) * 2 + name.size() + 16);
  body.append(static_cast<std::size_t>(depth), '[');
  body += "{\"id\": " + Json(std::string(name)).dump() + "}";
  body.append(static_cast<std::size_t>(depth), ']');
  return body;
}

}  // namespace velmar
