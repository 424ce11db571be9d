#pragma once

// Shared pieces of the video tests: seams that point every operation at a fake service
// over a direct session, with a fake clock and short read time-outs, and a line collector.

#include <mutex>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/http.h"
#include "testing/fake_video_service.h"
#include "video/services.h"

namespace velmar::video_test {

/// The endpoints of `fake` with fixed test keys.
inline VideoServices services_of(const FakeVideoService& fake) {
  VideoServices s;
  s.builtin_video_url = fake.video_url("builtin");
  s.builtin_api_key = "sk-builtin";
  s.yman_video_url = fake.video_url("yman");
  s.yman_video_api_key = "sk-yman";
  s.keik_video_url = fake.video_url("keik");
  s.keik_video_api_key = "sk-keik";
  s.chat_url = fake.chat_url();
  s.chat_api_key = "sk-chat";
  s.upload_url = fake.upload_url();
  s.freeimage_api_key = "fi-key";
  return s;
}

/// Seams for tests: the fake's endpoints, `clock`, a direct session, short read time-outs.
inline VideoSeams seams_for(const FakeVideoService& fake, Clock& clock) {
  VideoSeams seams;
  const VideoServices services = services_of(fake);
  seams.services = [services] { return services; };
  seams.clock = &clock;
  seams.stream = [](const HttpRequest& request, const HttpStreamSink& sink) {
    return stable_session().stream(request, sink);
  };
  VideoTimeouts& t = seams.timeouts;
  t.create_read = t.poll_read = t.download_read = t.rewrite_read = t.writer_read = t.upload_read =
      0.5;
  return seams;
}

/// Collects lines from any thread.
class Lines {
 public:
  VideoEmit emit() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    };
  }
  std::vector<std::string> all() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool any_contains(const std::string& part) const {
    for (const std::string& line : all()) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace velmar::video_test
