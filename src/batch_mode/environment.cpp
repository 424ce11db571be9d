/*
 * Wraps worker steps so that a standard exception they throw ends as a log line with the key
 * scrubbed, and `finish` runs after success and after such a failure alike.
 */
#include "batch_mode/environment.h"

#include <exception>

#include "base/errors.h"
#include "image_client/errors.h"

namespace velmar::batch {

HttpResponse BatchEnvironment::request_capped(const HttpRequest& request,
                                              const std::string& refused) const {
  try {
    return this->request(request);
  } catch (const HttpTransportError& error) {
    // Just an oversized reply gets the caller's text, with the transport error kept as its cause;
    // other failures pass through unchanged.
    if (error.failure() != HttpFailure::too_large) throw;
    throw Error(refused, std::current_exception());
  }
}

void WorkerLog::operator()(std::string_view line) const { link_.log(scrub(line)); }

std::string WorkerLog::scrub(std::string_view text) const { return scrub_secret(text, key_); }

void run_logged_worker(std::string key, BatchWorkerLink& link, std::string_view failed_prefix,
                       const WorkerSteps& steps, void (*finish)(BatchWorkerLink& link)) {
  const WorkerLog log(link, std::move(key));
  try {
    steps(log);
  } catch (const std::exception& error) {
    log(std::string(failed_prefix) + error.what());
  }
  finish(link);
}

}  // namespace velmar::batch
