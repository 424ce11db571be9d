// The image client's stable request pair and its route log.

#include "image_client/errors.h"
#include "image_client/image_client.h"
#include "image_client/results.h"

namespace velmar {

namespace {

/// One request over a fresh direct session that asks the server to close the
/// connection (unless the caller named a "Connection" header).
HttpResponse send_stable(HttpRequest request, const char* method) {
  request.method = method;
  if (!has_header(request.headers, "Connection"))
    request.headers.push_back({"Connection", "close"});
  const HttpSession session = stable_session();
  return session.send(request);
}

}  // namespace

HttpResponse MultiProviderImageClient::_post_stable(HttpRequest request) const {
  return send_stable(std::move(request), "POST");
}

HttpResponse MultiProviderImageClient::_get_stable(HttpRequest request) const {
  return send_stable(std::move(request), "GET");
}

void MultiProviderImageClient::_log_route(std::string_view message) const {
  if (!log_callback_) return;
  try {
    // Poll replies and failure texts may echo the key; the log never shows it.
    log_callback_(public_display_text(scrub_secret(message, api_key_)));
  } catch (const std::exception&) {
    // A log line is never worth a failed image request.
  }
}

ResultDownload MultiProviderImageClient::result_download(const std::string& request_api_key,
                                                         const std::string& route_base_url) const {
  ResultDownload download;
  download.request_api_key = request_api_key;
  download.route_base_url = route_base_url;
  download.timeout = timeout_;
  download.send_direct = [this](const HttpRequest& request) { return _get_stable(request); };
  download.send_system = send_system_ ? send_system_ : HttpSender(send_system_request);
  return download;
}

}  // namespace velmar
