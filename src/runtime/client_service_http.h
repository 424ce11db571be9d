#pragma once

#include <string>
#include <string_view>

#include "base/http.h"
#include "base/json.h"

namespace velmar {

/// Connect and read time-outs of one client-service request, in seconds.
struct ClientServiceTimeouts {
  double connect = 0;
  double read = 0;
};

/// Time-outs of the credential request: 8 s to connect, the larger of 8 s and
/// `timeout` to read.
ClientServiceTimeouts credential_request_timeouts(int timeout);

/// Time-outs of the runtime configuration request: 5 s to connect, the larger of 8 s
/// and `timeout` to read.
ClientServiceTimeouts runtime_config_request_timeouts(int timeout);

/// The message of a client-service request refused at a hop that is not secure, before
/// the refused address.
inline constexpr std::string_view INSECURE_CLIENT_SERVICE_REDIRECT =
    "客户端服务把请求转到了不安全的地址：";

/// One POST of `body` as JSON to `url` through the system session, no headers of its
/// own, one attempt. The time-outs of the test seams, when set, replace `timeouts`.
/// Transport failures throw HttpTransportError. The reply may carry keys, so every hop
/// goes by HopRule::secure: a redirect to an address that is neither https nor this
/// machine is refused before it connects and throws Error
/// (INSECURE_CLIENT_SERVICE_REDIRECT and the address), the transport's refusal as cause.
HttpResponse post_client_service_json(const std::string& url, const Json& body,
                                      ClientServiceTimeouts timeouts);

}  // namespace velmar
