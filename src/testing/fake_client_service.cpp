/*
 * Scripts a FakeService with the routes of a client service: the constructor registers default
 * answers, and the setters add further routes on the same paths. An added route wins because
 * FakeService searches the newest first, so a later call replaces what an earlier one set up. The
 * query methods read the request log of that same service.
 */
#include "testing/fake_client_service.h"

namespace velmar {

// No package route is set up here: an unrouted path already gets a 404 from FakeService.
FakeClientService::FakeClientService(bool tls) : service_(tls) {
  manifest(Json::object());
  runtime_config(Json{{"config", Json{{"version", 1}}}, {"key_revision", 1}});
  credentials(Json{{"keys", Json{{"image", "sk-fake-client-service"}}},
                   {"expires_at", "2099-01-01T00:00:00Z"},
                   {"key_revision", 1}});
}

std::string FakeClientService::base_url() const { return service_.url("/svc"); }

std::string FakeClientService::url(std::string_view path) const { return service_.url(path); }

void FakeClientService::manifest(std::vector<FakeReply> replies) {
  service_.on("GET", MANIFEST_PATH, std::move(replies));
}

void FakeClientService::manifest(const Json& value) { manifest({FakeReply::json(value)}); }

void FakeClientService::package(const std::string& path, std::string bytes,
                                PackageDelivery delivery) {
  FakeReply reply = FakeReply::bytes(std::move(bytes), "application/zip");
  reply.chunked = delivery == PackageDelivery::chunked;
  service_.on("GET", path, reply);
}

void FakeClientService::missing_package(const std::string& path) {
  service_.on("GET", path, FakeReply::text("not found", 404));
}

void FakeClientService::runtime_config(const Json& reply) {
  service_.on("POST", RUNTIME_CONFIG_PATH, FakeReply::json(reply));
}

void FakeClientService::credentials(const Json& reply) {
  service_.on("POST", CREDENTIALS_PATH, FakeReply::json(reply));
}

std::vector<FakeRequest> FakeClientService::manifest_requests() const {
  return service_.requests("GET", MANIFEST_PATH);
}

// Counts requests received, those answered with 404 included.
std::size_t FakeClientService::downloads(const std::string& path) const {
  return service_.count("GET", path);
}

}  // namespace velmar
