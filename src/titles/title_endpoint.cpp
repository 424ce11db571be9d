/*
 * Decides whether a title key may go to an address by comparing parsed origins instead of raw
 * text. check_title_endpoint trims the address, has url_origin split it with libcurl's URL parser,
 * and compares the host with the provider's default host and the caller's list. Nothing is kept
 * between calls.
 */
#include "titles/title_endpoint.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "base/text.h"
#include "records/provider_tables.h"
#include "run_options/labels.h"
#include "runtime/endpoint_security.h"

namespace velmar::titles {

namespace {

/// The part of a parsed URL as text, "" when absent.
std::string url_part(CURLU* handle, CURLUPart part) {
  // libcurl allocates the text, so it is copied and then released with curl_free.
  char* text = nullptr;
  if (curl_url_get(handle, part, &text, 0) != CURLUE_OK || text == nullptr) return "";
  std::string out(text);
  curl_free(text);
  return out;
}

}  // namespace

std::optional<UrlOrigin> url_origin(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle) return std::nullopt;
  const std::string text(url);
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // Lower case here makes the later comparisons plain equality.
  UrlOrigin origin{to_lower(url_part(handle.get(), CURLUPART_SCHEME)),
                   to_lower(url_part(handle.get(), CURLUPART_HOST))};
  if (origin.host.empty()) return std::nullopt;
  return origin;
}

std::string provider_default_host(std::string_view provider) {
  std::string_view row;
  if (provider == "openai") {
    row = label(Provider::openai);
  } else if (provider == "volcengine") {
    row = label(Provider::volcengine);
  } else {
    // "" can match no origin, because url_origin never returns an empty host.
    return "";
  }
  const std::optional<ProviderDefaults> defaults = provider_defaults_for(row);
  if (!defaults) return "";
  const std::optional<UrlOrigin> origin = url_origin(defaults->base_url);
  return origin ? origin->host : "";
}

void check_title_endpoint(std::string_view url, std::string_view provider,
                          const std::vector<std::string>& trusted_hosts) {
  const std::string address = strip(url);
  if (address.empty()) return;
  const std::optional<UrlOrigin> origin = url_origin(address);
  if (!origin) return;
  const bool secure_scheme =
      origin->scheme == "https" || (origin->scheme == "http" && is_loopback_host(origin->host));
  // The match is on the whole host, so entries must be bare lower-case names without port or path;
  // subdomains do not match.
  const bool trusted =
      origin->host == provider_default_host(provider) ||
      std::find(trusted_hosts.begin(), trusted_hosts.end(), origin->host) != trusted_hosts.end();
  // Both conditions must hold: a listed host over plain http is refused unless it is loopback.
  if (!secure_scheme || !trusted) throw Error(std::string(UNTRUSTED_TITLE_HOST) + origin->host);
}

}  // namespace velmar::titles
