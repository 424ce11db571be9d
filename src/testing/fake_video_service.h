#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"
#include "testing/fake_service.h"

namespace velmar {

/// One video task as the fake relay holds it.
struct FakeVideoTask {
  std::string relay{};
  std::string id{};
  Json body{};
};

/// A fake of the video services on one loopback server, speaking their paths and reply
/// shapes:
/// - POST /{keik|yman|builtin}/v1/videos creates a task ({"id": "task_<n>", ...});
/// - GET /{relay}/v1/videos/{id} answers "in_progress" with a rising progress until the
///   task's poll count reaches `polls_until_done`, then "completed" (with `result_url` as
///   "data.video_url" when set); GET …/{id}/content gives the video bytes;
/// - GET /files/{name}: "video.mp4" (the video), "redirect" (302 to video.mp4), "gzip" (the
///   gzip-coded GZIP_PLAIN_TEXT), "empty" (an empty video), "self" (JSON naming itself),
///   "loop-a"/"loop-b" (JSON naming each other), "json-video" (JSON naming video.mp4),
///   "chain" (four JSON replies in a row), "html" (a 200 text/html page), "slow" (stalls
///   before its body for `stall_seconds`), "other-host" (302 to video.mp4 on localhost);
/// - POST /v1/chat/completions answers `chat_answer` with token counts;
/// - POST /api/1/upload answers the image host's success reply with an https address
///   written with "\/".
/// Routes added to `http()` afterwards win over these.
class FakeVideoService {
 public:
  /// The bytes of "gzip" once decoded.
  static std::string gzip_plain_text();

  explicit FakeVideoService(bool tls = false);

  FakeService& http() { return http_; }
  std::string video_url(const std::string& relay) const;
  std::string file_url(const std::string& name) const;
  std::string chat_url() const { return http_.url("/v1/chat/completions"); }
  std::string upload_url() const { return http_.url("/api/1/upload"); }

  void set_polls_until_done(int polls);
  void set_result_url(std::string url);
  void set_video_bytes(std::string bytes);
  void set_chat_answer(std::string answer);
  void set_stall_seconds(double seconds);
  std::string video_bytes() const;

  /// The tasks created so far, in order.
  std::vector<FakeVideoTask> tasks() const;

 private:
  FakeReply create(const std::string& relay, const FakeRequest& request);
  FakeReply poll(const std::string& relay, const std::string& id);
  FakeReply file(const std::string& name);

  /// Guards every member below except `http_` (locked inside).
  mutable std::mutex mutex_;
  int polls_until_done_ = 1;
  std::string result_url_{};
  std::string video_bytes_{};
  std::string chat_answer_ = "写好的视频提示词";
  double stall_seconds_ = 2;
  std::vector<FakeVideoTask> tasks_{};
  std::vector<int> polls_{};
  int uploads_ = 0;
  FakeService http_;
};

}  // namespace velmar
