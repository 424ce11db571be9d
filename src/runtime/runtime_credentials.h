#pragma once

#include <optional>
#include <string>

#include "base/json.h"

namespace velmar {

/// The version of this client as the client service knows it.
inline constexpr const char* CLIENT_VERSION = "2026v03.10";

/// The credential record of the client service ("keys", "expires_at", "key_revision" and
/// whatever else it sends), kept whole and in the order received. The empty record
/// stands for no credentials.
using RuntimeCredentials = Json;

/// Seconds after "expires_at" during which a cached record still serves when a fetch fails.
inline constexpr double CREDENTIAL_GRACE_SECONDS = 43'200.0;

/// Asks the client service for the credentials, caches a valid reply (protected) and
/// returns it. Throws with a user-facing text on every failure of the exchange. When only
/// the cache cannot be written, the reply is still returned and the reason goes to
/// `cache_error` (empty otherwise). Does not touch the credential variables.
RuntimeCredentials fetch_credentials(int timeout, std::string& cache_error);

/// `fetch_credentials` with the cache failure, if any, dropped.
RuntimeCredentials fetch_credentials(int timeout = 15);

/// Replaces the credential cache with `data`, protected. Errors propagate.
void _save_cache(const RuntimeCredentials& data);

/// The cached record when it is valid (a record whose "keys" is a record) and, when
/// `require_fresh`, the current time is before its "expires_at"; else the empty record.
/// Never throws.
RuntimeCredentials _load_cache(bool require_fresh = true);

/// An ISO 8601 date or date-time ("Z" or an offset +HH:MM/-HH:MM; none means UTC) as
/// seconds since the Unix epoch; nullopt when it cannot be parsed. Never throws.
std::optional<double> _parse_time(const Json& value);

/// Deletes the credential cache; every failure is ignored.
void clear_cached_credentials();

/// What one installation did.
struct CredentialInstallReport {
  /// VELM_IMAGE_API_KEY holds a non-empty value afterwards.
  bool image_key_installed = false;
  /// The keys came from the cache (fresh, or within the grace period after a failed fetch).
  bool from_cache = false;
  /// Why a freshly fetched record could not be cached (its keys are installed anyway).
  std::string cache_error;
};

/// Obtains a credential record (fresh cache unless `force_refresh`, else a fetch, else a
/// cached record at most 12 hours past its expiry after a failed fetch), sets or removes
/// all seven credential variables at once and reports the outcome. Does nothing when the
/// client service is disabled. A fetch failure without a usable cache is rethrown as it was.
CredentialInstallReport install_runtime_credentials_with_report(bool force_refresh = false);

/// Start of the line that reports a credential cache that could not be written.
inline constexpr const char* CREDENTIAL_CACHE_FAILURE_PREFIX = "安全凭证缓存写入失败：";

/// `install_runtime_credentials_with_report(...).image_key_installed`; a cache failure is
/// reported on standard error and in the start-up log (`platform::report_startup_problem`).
bool install_runtime_credentials(bool force_refresh = false);

/// The installed value of a credential variable (e.g. "VELM_IMAGE_API_KEY"), or nullopt
/// when it is not set. This is how the rest of the program reads the keys: never through
/// getenv, since the keys live in the credential store, not in the real environment.
std::optional<std::string> installed_credential(const std::string& variable);

}  // namespace velmar
