#pragma once

#include <string>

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

/// One POST of `body` as JSON to `url` through the system session, no headers of its
/// own, one attempt. The time-outs of the test seams, when set, replace `timeouts`.
/// Transport failures throw HttpTransportError. A redirect that ends at an address that
/// is not secure (`is_secure_endpoint_url`) throws Error: the reply may carry keys.
HttpResponse post_client_service_json(const std::string& url, const Json& body,
                                      ClientServiceTimeouts timeouts);

}  // namespace velmar
