#include "runtime/endpoint_security.h"

#include <string>

#include "base/http.h"

namespace velmar {

namespace {

// The host of the authority that follows the scheme: up to the first "/", "?" or "#",
// without user information and port.
std::string authority_host(std::string_view rest) {
  std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority = authority.substr(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return {};
    std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') return {};
    return std::string(authority.substr(0, close + 1));
  }
  std::size_t colon = authority.find(':');
  return std::string(authority.substr(0, colon));
}

// Whether `text` begins with the ASCII `prefix` (lower case), letter case ignored.
bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool is_loopback_host(std::string_view host) { return is_loopback_url_host(host); }

bool is_secure_endpoint_url(std::string_view url) {
  if (starts_with_ascii_ci(url, "https://")) return true;
  if (!starts_with_ascii_ci(url, "http://")) return false;
  std::string host = authority_host(url.substr(7));
  return !host.empty() && is_loopback_host(host);
}

}  // namespace velmar
