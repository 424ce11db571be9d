#pragma once

// The outside world of a half-price worker: its clock (stamps, custom ids), how it sends HTTP
// requests (whole or streamed), and its log, which blanks out the run's service key in every
// line.

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/clock.h"
#include "base/http.h"
#include "batch_mode/host.h"
#include "batch_mode/result_caps.h"
#include "image_client/results.h"

namespace velmar::batch {

/// Sends one request and hands the final reply's body to a sink (`HttpSession::stream`).
using HttpStreamSender =
    std::function<HttpResponse(const HttpRequest& request, const HttpStreamSink& sink)>;

/// The seams of one worker, copied into its thread. All may be shared by many threads.
struct BatchEnvironment {
  /// Wall time for job names and custom ids; the real clock when null. Must outlive the worker.
  Clock* clock = nullptr;
  /// Sends one request (replies of any status are returned; transport failures thrown); the
  /// system network route (`send_system_request`: environment proxies) when empty.
  HttpSender send{};
  /// Streams one request (same failures as `send`); the system network route when empty.
  HttpStreamSender stream{};
  /// Bytes of one result image and of one output-file line (`RESULT_IMAGE_BYTE_CAP`); a
  /// whole result is capped at the job's task count times this.
  std::size_t result_image_cap = RESULT_IMAGE_BYTE_CAP;

  Clock& wall() const { return clock != nullptr ? *clock : real_clock(); }
  HttpResponse request(const HttpRequest& request) const {
    return send ? send(request) : send_system_request(request);
  }
  HttpResponse request_streamed(const HttpRequest& request, const HttpStreamSink& sink) const {
    return stream ? stream(request, sink) : system_session().stream(request, sink);
  }
  /// `request` (which names its `max_body_bytes`); a longer body raises Error `refused`
  /// with the transport's failure as its cause.
  HttpResponse request_capped(const HttpRequest& request, const std::string& refused) const;
};

/// A worker's log: every line with each occurrence of the service key replaced by "***"
/// before it reaches the link, so no log line ever holds the key. Any thread.
class WorkerLog {
 public:
  WorkerLog(BatchWorkerLink& link, std::string key) : link_(link), key_(std::move(key)) {}
  void operator()(std::string_view line) const;
  /// `text` with the key blanked out.
  std::string scrub(std::string_view text) const;
  /// The key it blanks out (to scrub a text before it is cut).
  const std::string& key() const { return key_; }

 private:
  BatchWorkerLink& link_;
  std::string key_;
};

/// The steps of one worker given its log; they throw on failure.
using WorkerSteps = std::function<void(const WorkerLog& log)>;

/// Runs a worker's `steps` with a log that blanks out `key` (the run's service key, "" for
/// none); a failure becomes one line, `failed_prefix` and the error's message. `finish` runs
/// after either.
void run_logged_worker(std::string key, BatchWorkerLink& link, std::string_view failed_prefix,
                       const WorkerSteps& steps, void (*finish)(BatchWorkerLink& link));

}  // namespace velmar::batch
