/*
 * Plays a video generation service on a loopback FakeService, so that a client can create a task,
 * poll it until it completes and fetch the result. The constructor registers the routes, whose
 * handlers answer from state held in the object. Handlers for different routes can run at the same
 * time on server threads while a test calls the setters, so that state is read and written under
 * one mutex. A setter affects later requests, including polls of tasks that already exist.
 */
#include "testing/fake_video_service.h"

#include <regex>

namespace velmar {

namespace {

constexpr char kGzip[] =
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x4b\xaf\xca\x2c\xd0\x4d\xcd\x4b\xce\x4f\x49\x4d"
    "\x51\x28\xcb\x4c\x49\xcd\x57\x48\xaa\x2c\x49\x2d\x56\x48\x1f\x5a\x12\x00\xc8\xba\x29\x3a"
    "\xc8\x00\x00\x00";

/// Bytes that begin like an MP4 file.
std::string sample_video() {
  // The length 12 is explicit because the data starts with zero bytes, which would end a plain C
  // string at once. The literal is split because "\x18" directly followed by "f" would be read as
  // one longer hex escape.
  std::string bytes(
      "\x00\x00\x00\x18"
      "ftypmp42",
      12);
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i % 251);
  return bytes;
}

}  // namespace

std::string FakeVideoService::gzip_plain_text() {
  std::string text;
  for (int i = 0; i < 8; ++i) text += "gzip-encoded video bytes ";
  return text;
}

// http_ is the last member, so it is destroyed first: the server stops before the mutex and the
// data its handlers use go away.
FakeVideoService::FakeVideoService(bool tls) : video_bytes_(sample_video()), http_(tls) {
  // The handlers outlive the loop, so they capture relay and prefix by value.
  for (const std::string relay : {"keik", "yman", "builtin"}) {
    http_.on("POST", "/" + relay + "/v1/videos",
             [this, relay](const FakeRequest& request) { return create(relay, request); });
    const std::string prefix = "/" + relay + "/v1/videos/";
    // [^/]+ cannot cross a slash, so a path ending in /content never reaches poll() and does not
    // count as a poll.
    http_.on_regex("GET", prefix + "[^/]+", [this, relay, prefix](const FakeRequest& request) {
      return poll(relay, request.path.substr(prefix.size()));
    });
    http_.on_regex("GET", prefix + "[^/]+/content", [this](const FakeRequest&) {
      return FakeReply::bytes(video_bytes(), "video/mp4");
    });
  }
  http_.on_regex("GET", "/files/.+", [this](const FakeRequest& request) {
    return file(request.path.substr(std::string("/files/").size()));
  });
  http_.on("POST", "/v1/chat/completions", [this](const FakeRequest&) {
    std::lock_guard lock(mutex_);
    return FakeReply::json({{"choices", Json::array({{{"message", {{"content", chat_answer_}}}}})},
                            {"usage", {{"prompt_tokens", 120}, {"completion_tokens", 80}}}});
  });
  http_.on("POST", "/api/1/upload", [this](const FakeRequest&) {
    int n = 0;
    {
      std::lock_guard lock(mutex_);
      n = ++uploads_;
    }
    std::string address = "https:\\/\\/127.0.0.1:" + std::to_string(http_.port()) +
                          "\\/files\\/ref-" + std::to_string(n) + ".jpg";
    return FakeReply::text(
        R"({"status_code":200,"status_txt":"OK","image":{"url":")" + address + "\"}}", 200,
        "application/json");
  });
}

std::string FakeVideoService::video_url(const std::string& relay) const {
  return http_.url("/" + relay + "/v1/videos");
}

std::string FakeVideoService::file_url(const std::string& name) const {
  return http_.url("/files/" + name);
}

void FakeVideoService::set_polls_until_done(int polls) {
  std::lock_guard lock(mutex_);
  polls_until_done_ = polls;
}

void FakeVideoService::set_result_url(std::string url) {
  std::lock_guard lock(mutex_);
  result_url_ = std::move(url);
}

void FakeVideoService::set_video_bytes(std::string bytes) {
  std::lock_guard lock(mutex_);
  video_bytes_ = std::move(bytes);
}

void FakeVideoService::set_chat_answer(std::string answer) {
  std::lock_guard lock(mutex_);
  chat_answer_ = std::move(answer);
}

void FakeVideoService::set_stall_seconds(double seconds) {
  std::lock_guard lock(mutex_);
  stall_seconds_ = seconds;
}

std::string FakeVideoService::video_bytes() const {
  std::lock_guard lock(mutex_);
  return video_bytes_;
}

std::vector<FakeVideoTask> FakeVideoService::tasks() const {
  std::lock_guard lock(mutex_);
  return tasks_;
}

FakeReply FakeVideoService::create(const std::string& relay, const FakeRequest& request) {
  std::lock_guard lock(mutex_);
  // Ids are numbered across all relays, so a yman task made after one keik task is task_2. A body
  // that is not JSON throws here, before anything is stored, which keeps tasks_ and polls_ the
  // same length; poll() uses one index for both.
  FakeVideoTask task{relay, "task_" + std::to_string(tasks_.size() + 1), request.json()};
  tasks_.push_back(task);
  polls_.push_back(0);
  return FakeReply::json({{"id", task.id}, {"status", "queued"}});
}

FakeReply FakeVideoService::poll(const std::string& relay, const std::string& id) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < tasks_.size(); ++i) {
    // An id asked for under another relay is skipped, so it gets the 404 and its poll count stays
    // unchanged.
    if (tasks_[i].id != id || tasks_[i].relay != relay) continue;
    const int polls = ++polls_[i];
    // With polls_until_done_ at 3, the polls report 33, then 66, then completed. At 1 or less the
    // first poll completes, so the division below never sees zero.
    if (polls < polls_until_done_) {
      return FakeReply::json(
          {{"id", id}, {"status", "in_progress"}, {"progress", 100 * polls / polls_until_done_}});
    }
    Json reply = {{"id", id}, {"status", "completed"}, {"progress", 100}};
    if (!result_url_.empty()) reply["data"] = {{"video_url", result_url_}};
    return FakeReply::json(reply);
  }
  return FakeReply::json({{"error", {{"message", "task not found"}}}}, 404);
}

FakeReply FakeVideoService::file(const std::string& name) {
  // The lock is not recursive, so the branches below read video_bytes_ directly: calling
  // video_bytes() here would lock the mutex twice. file_url() is fine because it uses only http_.
  std::lock_guard lock(mutex_);
  if (name == "video.mp4") return FakeReply::bytes(video_bytes_, "video/mp4");
  if (name == "redirect") return FakeReply::redirect(file_url("video.mp4"));
  if (name == "other-host") {
    return FakeReply::redirect("http://localhost:" + std::to_string(http_.port()) +
                               "/files/video.mp4");
  }
  if (name == "gzip") {
    // The array contains zero bytes, so its length comes from sizeof, less one for the terminator
    // the literal adds.
    FakeReply reply = FakeReply::bytes(std::string(kGzip, sizeof kGzip - 1), "video/mp4");
    reply.headers.emplace_back("Content-Encoding", "gzip");
    return reply;
  }
  if (name == "empty") return FakeReply::bytes("", "video/mp4");
  if (name == "self") return FakeReply::json({{"url", file_url("self")}});
  if (name == "loop-a") return FakeReply::json({{"url", file_url("loop-b")}});
  if (name == "loop-b") return FakeReply::json({{"url", file_url("loop-a")}});
  if (name == "json-video")
    return FakeReply::json({{"data", {{"video_url", file_url("video.mp4")}}}});
  static const std::regex chain("chain-?([0-9]*)");
  std::smatch match;
  if (std::regex_match(name, match, chain)) {
    // A missing number counts as step 0: "chain" names chain-1, that names chain-2, and so on
    // until chain-4 names video.mp4.
    const int step = match[1].length() > 0 ? std::stoi(match[1]) : 0;
    return FakeReply::json(
        {{"url", file_url(step >= 4 ? "video.mp4" : "chain-" + std::to_string(step + 1))}});
  }
  if (name == "html") {
    return FakeReply::text("<html><body>Bad Gateway</body></html>", 200,
                           "text/html; charset=utf-8");
  }
  if (name == "slow") {
    FakeReply reply = FakeReply::bytes(video_bytes_, "video/mp4");
    reply.stall = stall_seconds_;
    return reply;
  }
  return FakeReply::json({{"error", "no such file"}}, 404);
}

}  // namespace velmar
