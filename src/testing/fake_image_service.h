#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/fake_service.h"

namespace velmar {

/// The endpoints of the fake OpenAI-style image service whose replies can be scripted.
enum class FakeImageEndpoint {
  edits,           ///< POST /v1/images/edits (asynchronous with async=true, else synchronous)
  generations,     ///< POST /v1/images/generations (likewise)
  poll,            ///< GET /v1/images/edits/<id> and /v1/images/generations/<id>
  result,          ///< GET /results/<name> (result files)
  media_generate,  ///< POST /v1/media/generate
  responses,       ///< POST /v1/responses
};

/// How the fake image service behaves when nothing is scripted.
struct FakeImageServiceOptions {
  /// Seconds before every creation reply (asynchronous or synchronous).
  double creation_latency = 0;
  /// Polls of a task up to and including the one that reports it finished (at least 1).
  int polls_until_done = 3;
  /// Whether unfinished polls report a growing "progress" (else always "0%").
  bool report_progress = true;
  /// Result addresses on the API host instead of the separate file host.
  bool results_on_api_host = false;
};

/// A fake OpenAI-style image service on two loopback ports: the API host with the
/// image edit and generation endpoints (asynchronous tasks with queued, in_progress,
/// succeeded states, or synchronous replies with Base64 images), task polling, media
/// generation and responses; and a file host that serves the result images (so that a
/// download from "another host" can be told from one from the route's own host).
/// Scripted replies go before the normal behaviour of an endpoint, one per request.
class FakeImageService {
 public:
  explicit FakeImageService(FakeImageServiceOptions options = {});
  ~FakeImageService();
  FakeImageService(const FakeImageService&) = delete;
  FakeImageService& operator=(const FakeImageService&) = delete;

  /// The API host ("/v1/…" endpoints).
  FakeService& api() { return api_; }
  const FakeService& api() const { return api_; }
  /// The file host ("/results/…").
  FakeService& files() { return files_; }
  const FakeService& files() const { return files_; }

  /// "http://127.0.0.1:<api port>/v1".
  std::string base_url() const;
  /// The address at which the result of `task_id` is served.
  std::string result_url(std::string_view task_id) const;

  /// Replies given, in order, to the next requests of `endpoint`, before its normal
  /// behaviour; appended to what is still scripted.
  void script(FakeImageEndpoint endpoint, std::vector<FakeReply> replies);
  /// The bytes of every generated image (default: a small opaque PNG).
  void set_image(std::string bytes);
  const std::string& image() const { return image_; }
  /// Decides the reply to a creation request (edits, generations) before the scripted replies
  /// and the normal behaviour: a reply it returns is given; none goes on as usual. Called on a
  /// server thread, one request at a time.
  using CreationDecider = std::function<std::optional<FakeReply>(FakeImageEndpoint endpoint,
                                                                 const FakeRequest& request)>;
  void decide_creations(CreationDecider decider);
  /// Asynchronous tasks end in "failed" with this error instead of succeeding.
  void fail_tasks(std::string message);
  /// While `keep` holds, every poll of a known task answers "in_progress" and does not count
  /// towards its finishing poll (a task that outlives the client's time limit).
  void keep_tasks_unfinished(bool keep);

  /// Holds the reply to every creation request (edits, generations) from now on, until
  /// release_creations(): a test that acts while a run is in flight waits for
  /// creations_held() and knows that no creation can finish meanwhile.
  void hold_creations();
  /// Lets every held creation reply go, and those that come later.
  void release_creations();
  /// Lets the creation replies held now go; later ones are still held.
  void release_held_creations();
  /// Creation requests whose replies are held now.
  int creations_held() const;
  /// `reply` (for a route of another endpoint, e.g. an upload) held and let go together
  /// with the creation replies.
  FakeReply held_with_creations(FakeReply reply) const;

  /// Asynchronous tasks created so far.
  int tasks_created() const;
  /// Polls received so far (all tasks).
  int polls() const;
  /// Result downloads received so far (both hosts).
  int downloads() const;

 private:
  struct Task {
    std::string id;
    int polls = 0;
  };

  /// The hold of the creation replies; shared with the replies that wait on it, so that it
  /// outlives this object's members while the server threads end.
  struct CreationHold {
    /// Guards every member below.
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    int waiting = 0;
    /// Counts release_held_creations(): a reply held before a release goes.
    int releases = 0;
  };

  FakeReply take_scripted(FakeImageEndpoint endpoint, bool& found);
  FakeReply create(FakeImageEndpoint endpoint, const FakeRequest& request);
  FakeReply poll(const FakeRequest& request);
  FakeReply download(const FakeRequest& request);
  FakeReply synchronous(FakeImageEndpoint endpoint);

  std::shared_ptr<CreationHold> hold_ = std::make_shared<CreationHold>();
  FakeImageServiceOptions options_;
  FakeService api_;
  FakeService files_;
  std::string image_;

  /// Guards every member below.
  mutable std::mutex mutex_;
  std::vector<std::vector<FakeReply>> scripted_;
  std::vector<Task> tasks_;
  std::string failure_message_;
  bool keep_unfinished_ = false;
  CreationDecider decider_;
  int next_task_ = 1;
  int poll_count_ = 0;
  int download_count_ = 0;
};

/// A PNG image of `width` × `height` pixels in one RGB colour (stored deflate, no codec).
std::string fake_png_bytes(int width = 8, int height = 8, std::uint8_t red = 200,
                           std::uint8_t green = 30, std::uint8_t blue = 30);

}  // namespace velmar
