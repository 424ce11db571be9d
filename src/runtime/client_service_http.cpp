#include "runtime/client_service_http.h"

#include <algorithm>

#include "runtime/endpoint_security.h"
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
  HttpResponse response = system_session().send(request);
  if (!response.url.empty() && !is_secure_endpoint_url(response.url)) {
    throw Error("客户端服务把请求转到了不安全的地址：" + url_without_query(response.url));
  }
  return response;
}

}  // namespace velmar
