#pragma once

// Shared pieces of the image client tests: clocks, a guard for the replaceable service
// values, client settings against the fake image service and a log collector.

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/http.h"
#include "image_client/image_client.h"
#include "records/builtin_services.h"
#include "testing/fake_image_service.h"

namespace velmar::test_client {

/// Real time, but every wait returns at once (for tests with many threads, where a
/// shared fake clock would add up the waits of all threads).
class InstantClock : public Clock {
 public:
  double now() override { return real_clock().now(); }
  double monotonic() override { return real_clock().monotonic(); }
  bool sleep(double, StopEvent* stop) override { return stop != nullptr && stop->is_set(); }
};

/// Puts the service values back as they were when the test ends.
class ServicesGuard {
 public:
  ServicesGuard() : saved_(*builtin_services()) {}
  ~ServicesGuard() { replace_builtin_services(saved_); }
  ServicesGuard(const ServicesGuard&) = delete;
  ServicesGuard& operator=(const ServicesGuard&) = delete;

  static void set_threshold(long long threshold) {
    BuiltinServices services = *builtin_services();
    services.fallback_failure_threshold = threshold;
    replace_builtin_services(services);
  }
  static void set_models(const Json& models) {
    BuiltinServices services = *builtin_services();
    services.runtime_image_models = models;
    replace_builtin_services(services);
  }

 private:
  BuiltinServices saved_;
};

/// Collects log lines from any thread.
class LogLines {
 public:
  std::function<void(const std::string&)> callback() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    };
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  int count_containing(const std::string& part) const {
    int n = 0;
    for (const auto& line : lines()) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

/// The system network route of tests: always fails, so that each result download
/// makes exactly one request to the fake service.
inline HttpResponse no_system_route(const HttpRequest&) {
  throw HttpTransportError(HttpFailure::proxy, "ProxyError: no system route in tests");
}

/// A built-in relay client on the fake image service: gpt-image models, retries 0,
/// time budget 10 s (generation wait 30 s, download window 900 s).
inline ImageClientSettings relay_settings(const FakeImageService& service, Clock* clock,
                                          std::string size = "1024x1024") {
  ImageClientSettings settings;
  settings.provider = "中转站";
  settings.api_key = "sk-test";
  settings.base_url = service.base_url();
  settings.model = "gpt-image-2";
  settings.size = std::move(size);
  settings.quality = "high";
  settings.output_format = "png";
  settings.timeout = 10;
  settings.retries = 0;
  settings.clock = clock;
  settings.send_system = no_system_route;
  return settings;
}

/// A runtime model map of the built-in relay.
inline Json relay_models() {
  return Json{{"1K", "gpt-image-2"}, {"2K", "gpt-image-2-2k"}, {"4K", "gpt-image-2-4k"}};
}

}  // namespace velmar::test_client
