#pragma once

// The outside world of a half-price worker: its clock (stamps, custom ids), how it sends HTTP
// requests, and its log, which blanks out the run's service key in every line.

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/clock.h"
#include "base/http.h"
#include "batch_mode/host.h"
#include "image_client/results.h"

namespace velmar::batch {

/// The seams of one worker, copied into its thread. Both may be shared by many threads.
struct BatchEnvironment {
  /// Wall time for job names and custom ids; the real clock when null. Must outlive the worker.
  Clock* clock = nullptr;
  /// Sends one request (replies of any status are returned; transport failures thrown); the
  /// system network route (`send_system_request`: environment proxies) when empty.
  HttpSender send{};

  Clock& wall() const { return clock != nullptr ? *clock : real_clock(); }
  HttpResponse request(const HttpRequest& request) const {
    return send ? send(request) : send_system_request(request);
  }
};

/// A worker's log: every line with each occurrence of the service key replaced by "***"
/// before it reaches the link, so no log line ever holds the key. Any thread.
class WorkerLog {
 public:
  WorkerLog(BatchWorkerLink& link, std::string key) : link_(link), key_(std::move(key)) {}
  void operator()(std::string_view line) const;
  /// `text` with the key blanked out.
  std::string scrub(std::string_view text) const;

 private:
  BatchWorkerLink& link_;
  std::string key_;
};

/// The steps of one worker given its log; they throw on failure.
using WorkerSteps = std::function<void(const WorkerLog& log)>;

/// Runs a worker's `steps` with a log that blanks out the settings' "api_key"; a failure
/// becomes one line, `failed_prefix` and the error's message. `finish` runs after either.
void run_logged_worker(const Settings& settings, BatchWorkerLink& link,
                       std::string_view failed_prefix, const WorkerSteps& steps,
                       void (*finish)(BatchWorkerLink& link));

}  // namespace velmar::batch
