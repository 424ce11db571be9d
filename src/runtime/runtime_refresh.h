#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"

namespace velmar {

/// The outcome of one runtime configuration refresh.
struct RuntimeRefreshStatus {
  /// The service's configuration was received and compared with the active one.
  bool checked = false;
  /// Something the window must apply changed: a newer configuration was cached or new
  /// credentials were fetched (also when a later step of the refresh failed).
  bool updated = false;
  /// A newer configuration was cached (absent when the exchange failed before any change).
  std::optional<bool> config_updated;
  /// New credentials were fetched (absent when the exchange failed before any change).
  std::optional<bool> credentials_updated;
  /// The version number of the service's configuration, when it was read.
  std::optional<std::int64_t> version;
  /// The failure's text; empty on success and when no client service is configured.
  std::string error;

  /// The status as a record: "checked", "updated", then the present optional members,
  /// then "error".
  Json to_json() const;
};

/// Asks the client service for its runtime configuration; caches a newer valid one in
/// the protected cache and fetches new credentials when the service announces a higher
/// key revision. Failures of the exchange are reported in the result, not thrown.
RuntimeRefreshStatus refresh_runtime_config(int timeout = 12);

}  // namespace velmar
