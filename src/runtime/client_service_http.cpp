#include "runtime/client_service_http.h"

#include <algorithm>

#include "runtime/runtime_seams.h"

namespace velmar {

ClientServiceTimeouts credential_request_timeouts(int timeout) {
  return {8.0, static_cast<double>(std::max(8, timeout))};
}

ClientServiceTimeouts runtime_config_request_timeouts(int timeout) {
  return {5.0, static_cast<double>(std::max(8, timeout))};
}

HttpResponse post_client_service_json(const std::string& url, const Json& body,
                                      ClientServiceTimeouts timeouts) {
  RuntimeSeams seams = runtime_seams();
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.body = HttpBody::json(body);
  request.connect_timeout = seams.connect_timeout.value_or(timeouts.connect);
  request.read_timeout = seams.read_timeout.value_or(timeouts.read);
  // The replies carry keys: every redirect hop is checked before it connects, so no reply
  // comes back in clear from an address that is not secure.
  request.hops = HopRule::secure;
  try {
    return system_session().send(request);
  } catch (const HttpTransportError& error) {
    if (error.failure() != HttpFailure::insecure_hop) throw;
    throw Error(std::string(INSECURE_CLIENT_SERVICE_REDIRECT) + error.address(),
                std::current_exception());
  }
}

}  // namespace velmar
