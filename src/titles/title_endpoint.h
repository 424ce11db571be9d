#pragma once

// Where a title key may go. A built-in title key is sent only over https (plain http only
// to this machine) and only to a trusted host: the host of its provider's own endpoint
// ("openai": the OpenAI entry of the provider table, "volcengine": the 火山引擎 entry) or
// a host named by the program folder's model file. An empty address is left to the HTTP
// client, which fails it as a connection failure.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"

namespace velmar::titles {

/// The refusal of a title model address that is not trusted with the key; not retried.
inline constexpr std::string_view UNTRUSTED_TITLE_HOST = "标题模型地址不受信任：";

/// Scheme and host of an absolute URL, both lower case, as the HTTP client reads it.
struct UrlOrigin {
  std::string scheme;
  std::string host;
};

/// The origin of `url`, or nullopt when the HTTP client could not use it either.
std::optional<UrlOrigin> url_origin(std::string_view url);

/// The host of the provider's own endpoint ("" for a provider without one).
std::string provider_default_host(std::string_view provider);

/// Throws Error "标题模型地址不受信任：<host>" unless the key of `provider` may be sent to
/// `url` (see above). An empty or unusable `url` passes: the request fails in the client.
void check_title_endpoint(std::string_view url, std::string_view provider,
                          const std::vector<std::string>& trusted_hosts);

}  // namespace velmar::titles
