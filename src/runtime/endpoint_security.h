#pragma once

#include <string_view>

namespace velmar {

/// Whether `host` (as written in a URL authority, brackets of an IPv6 literal allowed)
/// names this machine: "localhost", an IPv4 address in 127.0.0.0/8 or the IPv6 address ::1.
bool is_loopback_host(std::string_view host);

/// Whether a key may be sent to `url`: its scheme, in any letter case, is "https://", or
/// it is "http://" and its host is a loopback address (`is_loopback_host`). White space
/// before the scheme is not skipped, so " https://..." is not secure.
bool is_secure_endpoint_url(std::string_view url);

}  // namespace velmar
