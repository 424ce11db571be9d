#pragma once

// A fake of the maker's client service under the base path "/svc", as the automatic update and
// the runtime configuration speak to it: the update manifest, package downloads (below the base
// and at the host's root), the runtime configuration and the credentials. Real HTTP on
// 127.0.0.1 (FakeService); every reply shape can be scripted, failures included.

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "testing/fake_service.h"

namespace velmar {

/// How a package is sent.
enum class PackageDelivery {
  /// With a Content-Length header.
  sized,
  /// With chunked transfer encoding (no size announced).
  chunked,
};

/// The client service fake: "<host>/svc" is its base URL.
class FakeClientService {
 public:
  /// Paths the program requests, below the host.
  static constexpr const char* MANIFEST_PATH = "/svc/api/v1/client/update-manifest";
  static constexpr const char* RUNTIME_CONFIG_PATH = "/svc/api/v1/client/runtime-config";
  static constexpr const char* CREDENTIALS_PATH = "/svc/api/v1/client/credentials";
  static constexpr const char* PACKAGE_PATH = "/svc/pkg/a.zip";
  static constexpr const char* ROOT_PACKAGE_PATH = "/files/a.zip";

  /// Starts the service; until scripted, the manifest is {}, the runtime configuration
  /// request is answered with version 1 (nothing newer) and key revision 1, the credentials
  /// with one image key, and packages are 404.
  explicit FakeClientService(bool tls = false);

  /// "http://127.0.0.1:<port>/svc".
  std::string base_url() const;
  /// The host's URL of `path` ("http://127.0.0.1:<port>" + path).
  std::string url(std::string_view path) const;
  FakeService& service() { return service_; }
  const FakeService& service() const { return service_; }

  /// The manifest replies in turn (the last repeats).
  void manifest(std::vector<FakeReply> replies);
  /// The manifest answer `value` (any JSON: a record, {}, a list, null).
  void manifest(const Json& value);
  /// Serves `bytes` at `path` as an archive, sized or chunked.
  void package(const std::string& path, std::string bytes,
               PackageDelivery delivery = PackageDelivery::sized);
  /// Answers `path` with 404.
  void missing_package(const std::string& path);
  /// The runtime configuration reply (status 200).
  void runtime_config(const Json& reply);
  /// The credential reply (status 200).
  void credentials(const Json& reply);

  /// The manifest requests received, in order.
  std::vector<FakeRequest> manifest_requests() const;
  /// How many GETs `path` received.
  std::size_t downloads(const std::string& path) const;

 private:
  FakeService service_;
};

}  // namespace velmar
