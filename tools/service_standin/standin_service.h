#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>

namespace velmar::standin {

/// How the stand-in behaves (its command-line flags).
struct StandinOptions {
  /// Port on 127.0.0.1; 0 picks a free one.
  int port = 0;
  /// When set, the chosen port is written there once the server listens.
  std::string port_file{};
  /// Seconds from the creation of an image task to its completion.
  double latency = 2.0;
  /// Share of image tasks, from 0 to 1, that end with the status "failed" (and of title
  /// requests answered with HTTP 503).
  double failure_rate = 0.0;
  /// The key issued for the image service and required from image requests; empty
  /// issues no image key (and requires none).
  std::string image_key = "standin-image-key";
  /// When set, one line "<METHOD> <path>" is appended there per request.
  std::string request_log{};
  /// Seed of the failure draw.
  std::uint32_t seed = 1;
  /// The update manifest offers one entry bundle, one version above the entry version the
  /// client reports (at least 2), served at "/pkg/entry_bundle_<version>.zip".
  bool offer_entry_bundle = false;
};

/// One image task of the relay.
struct ImageTask {
  std::chrono::steady_clock::time_point created;
  bool fails = false;
  std::string size;
  std::string format;
  std::string prompt;
  std::string reference;
  /// The finished image, made at the first poll after completion.
  std::string image;
};

/// The title model path of the stand-in: an OpenAI-style chat-completions endpoint that
/// answers every title request with a JSON title made from the image's file name.
inline constexpr const char* kTitlePath = "/title/v1/chat/completions";

/// One video task of the relays.
struct VideoTask {
  std::chrono::steady_clock::time_point created;
  bool fails = false;
  std::string relay;
  std::string model;
};

/// The client service ("/api/v1/client/...", and the entry bundle packages under "/pkg/" when
/// offered) and the OpenAI-style asynchronous image relay ("/v1/images/edits",
/// "/v1/images/generations" with polling by task id, results under "/v1/files/"); the three video
/// relays ("/{keik|yman|builtin}/v1/videos" with polling and "/content"), the chat service
/// ("/v1/chat/completions": prompt writing and the moderation rewrite), the public image host's
/// upload ("/api/1/upload") and a chat-completions title model (kTitlePath).
class StandinService {
 public:
  explicit StandinService(StandinOptions options);

  /// Binds 127.0.0.1 and returns the port; throws std::runtime_error when it cannot.
  int bind();
  /// Serves until stop(); returns false when the server failed.
  bool serve();
  void stop();
  /// Whether serve() is accepting requests.
  bool running() const { return server_.is_running(); }

 private:
  void log_request(const httplib::Request& request);
  bool authorised(const httplib::Request& request, httplib::Response& response) const;
  void credentials(const httplib::Request& request, httplib::Response& response);
  void runtime_config(const httplib::Request& request, httplib::Response& response);
  void update_manifest(const httplib::Request& request, httplib::Response& response);
  void create_edit(const httplib::Request& request, httplib::Response& response);
  void create_generation(const httplib::Request& request, httplib::Response& response);
  void create_task(ImageTask task, httplib::Response& response);
  void poll(const std::string& endpoint, const std::string& id, httplib::Response& response);
  void download(const std::string& name, httplib::Response& response);
  void title(const httplib::Request& request, httplib::Response& response);
  void create_video(const std::string& relay, const httplib::Request& request,
                    httplib::Response& response);
  void poll_video(const std::string& relay, const std::string& id, httplib::Response& response);
  void video_content(const std::string& relay, const std::string& id, httplib::Response& response);
  /// The video task `id` of `relay`, or null after replying 404 "task not found". Called with
  /// the mutex held.
  const VideoTask* find_video_task(const std::string& relay, const std::string& id,
                                   httplib::Response& response) const;
  void chat(const httplib::Request& request, httplib::Response& response);
  void upload_image(const httplib::Request& request, httplib::Response& response);
  void entry_bundle(long long version, httplib::Response& response);
  /// The bundle package of `version`, made once.
  const std::string& bundle_package(long long version);

  StandinOptions options_;
  httplib::Server server_;
  int port_ = 0;
  std::mutex mutex_;
  std::map<std::string, ImageTask> tasks_;
  std::map<std::string, VideoTask> video_tasks_;
  std::uint64_t next_video_task_ = 0;
  std::uint64_t next_upload_ = 0;
  std::uint64_t next_task_ = 0;
  std::mt19937 random_;
  std::mutex bundle_mutex_;
  std::map<long long, std::string> bundles_;
  std::mutex log_mutex_;
  std::ofstream log_;
};

}  // namespace velmar::standin
