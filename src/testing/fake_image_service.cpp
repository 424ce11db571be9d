/*
 * Simulates an image API that creates tasks, reports their progress and serves the finished files.
 * The request handlers take `mutex_`, prefer a reply set up by the test and otherwise build one
 * from the task list and the current image. Creation replies pass through held_with_creations(),
 * which puts the waiting into `FakeReply::before`; FakeService runs that after the handler has
 * returned, so a held reply blocks neither `mutex_` nor its route. The hold has its own mutex and
 * is shared with the replies.
 */
#include "testing/fake_image_service.h"

#include <algorithm>

#include "base/hash.h"
#include "testing/png_writer.h"

namespace velmar {

namespace {

// One script queue per FakeImageEndpoint value; a new enumerator needs this raised, since the
// value is used as an index.
constexpr std::size_t ENDPOINT_COUNT = 6;

std::size_t index_of(FakeImageEndpoint endpoint) { return static_cast<std::size_t>(endpoint); }

// A form part decides alone when present; otherwise only a JSON `true` counts, so the string
// "true" in a JSON body is synchronous. A body that is no JSON is treated as synchronous too.
bool is_async_request(const FakeRequest& request) {
  if (const FakePart* part = request.part("async")) return part->content == "true";
  try {
    const Json body = request.json();
    return body.is_object() && body.contains("async") && body["async"] == true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::string fake_png_bytes(int width, int height, std::uint8_t red, std::uint8_t green,
                           std::uint8_t blue) {
  std::string samples;
  for (int i = 0; i < width * height; ++i) {
    samples.push_back(static_cast<char>(red));
    samples.push_back(static_cast<char>(green));
    samples.push_back(static_cast<char>(blue));
  }
  return stored_png_bytes(width, height, 2, samples);  // 8-bit RGB
}

FakeImageService::FakeImageService(FakeImageServiceOptions options)
    : options_(options), image_(fake_png_bytes()), scripted_(ENDPOINT_COUNT) {
  options_.polls_until_done = std::max(1, options_.polls_until_done);
  // Every API path may sit below a prefix ("/tenant/v1/…"), so that callers can tell
  // their requests apart by base URL.
  const std::string prefix = "(/[A-Za-z0-9_.~-]+)*";
  api_.on_regex("POST", prefix + "/v1/images/edits", [this](const FakeRequest& request) {
    return create(FakeImageEndpoint::edits, request);
  });
  api_.on_regex("POST", prefix + "/v1/images/generations", [this](const FakeRequest& request) {
    return create(FakeImageEndpoint::generations, request);
  });
  api_.on_regex("GET", prefix + "/v1/images/(edits|generations)/.+",
                [this](const FakeRequest& request) { return poll(request); });
  api_.on_regex("POST", prefix + "/v1/media/generate", [this](const FakeRequest&) {
    return synchronous(FakeImageEndpoint::media_generate);
  });
  api_.on_regex("POST", prefix + "/v1/responses",
                [this](const FakeRequest&) { return synchronous(FakeImageEndpoint::responses); });
  // Registered on both hosts, so `results_on_api_host` changes only the address handed out, not
  // where the file can be fetched.
  const auto serve_result = [this](const FakeRequest& request) { return download(request); };
  api_.on("GET", "/results/*", serve_result);
  files_.on("GET", "/results/*", serve_result);
}

// A server thread still waiting in a held reply would keep the FakeService destructors from
// finishing.
FakeImageService::~FakeImageService() { release_creations(); }

std::string FakeImageService::base_url() const { return api_.url("/v1"); }

std::string FakeImageService::result_url(std::string_view task_id) const {
  const FakeService& host = options_.results_on_api_host ? api_ : files_;
  return host.url("/results/" + std::string(task_id) + ".png");
}

void FakeImageService::script(FakeImageEndpoint endpoint, std::vector<FakeReply> replies) {
  std::lock_guard lock(mutex_);
  auto& queue = scripted_[index_of(endpoint)];
  queue.insert(queue.end(), replies.begin(), replies.end());
}

void FakeImageService::set_image(std::string bytes) {
  std::lock_guard lock(mutex_);
  image_ = std::move(bytes);
}

void FakeImageService::decide_creations(CreationDecider decider) {
  std::lock_guard lock(mutex_);
  decider_ = std::move(decider);
}

void FakeImageService::fail_tasks(std::string message) {
  std::lock_guard lock(mutex_);
  failure_message_ = std::move(message);
}

void FakeImageService::hold_creations() {
  std::lock_guard lock(hold_->mutex);
  hold_->holding = true;
}

void FakeImageService::release_creations() {
  {
    std::lock_guard lock(hold_->mutex);
    hold_->holding = false;
  }
  hold_->changed.notify_all();
}

// Each waiter compares `releases` with the number it saw on arrival, so raising it frees the
// present waiters while `holding` stays set for newcomers.
void FakeImageService::release_held_creations() {
  {
    std::lock_guard lock(hold_->mutex);
    ++hold_->releases;
  }
  hold_->changed.notify_all();
}

int FakeImageService::creations_held() const {
  std::lock_guard lock(hold_->mutex);
  return hold_->waiting;
}

FakeReply FakeImageService::held_with_creations(FakeReply reply) const {
  // The reply keeps the hold alive through its own shared_ptr and never touches `this`. An earlier
  // `before` of the reply is replaced.
  reply.before = [hold = hold_] {
    std::unique_lock lock(hold->mutex);
    if (!hold->holding) return;
    // If `releases` is 0 on arrival, release_held_creations() makes it 1 and this reply goes; one
    // arriving afterwards remembers 1 and waits for 2 or for the end of the hold.
    const int releases = hold->releases;
    ++hold->waiting;
    hold->changed.wait(lock, [&] { return !hold->holding || hold->releases != releases; });
    --hold->waiting;
  };
  return reply;
}

void FakeImageService::keep_tasks_unfinished(bool keep) {
  std::lock_guard lock(mutex_);
  keep_unfinished_ = keep;
}

int FakeImageService::tasks_created() const {
  std::lock_guard lock(mutex_);
  return next_task_ - 1;
}

int FakeImageService::polls() const {
  std::lock_guard lock(mutex_);
  return poll_count_;
}

int FakeImageService::downloads() const {
  std::lock_guard lock(mutex_);
  return download_count_;
}

// The caller must hold `mutex_`. `found` tells an empty queue from a scripted reply.
FakeReply FakeImageService::take_scripted(FakeImageEndpoint endpoint, bool& found) {
  auto& queue = scripted_[index_of(endpoint)];
  found = !queue.empty();
  if (!found) return {};
  FakeReply reply = queue.front();
  queue.erase(queue.begin());
  return reply;
}

// The decider comes first, then the script, then a new task or an immediate image. Decided and
// scripted replies add no task, so they do not raise tasks_created().
FakeReply FakeImageService::create(FakeImageEndpoint endpoint, const FakeRequest& request) {
  std::lock_guard lock(mutex_);
  if (decider_) {
    // Runs under `mutex_`: a decider that calls back into a method which takes that mutex, such as
    // script() or polls(), would deadlock.
    if (std::optional<FakeReply> decided = decider_(endpoint, request)) {
      // The longer of the two waits applies, not their sum: a delay of 0.5 with a latency of 2
      // waits 2 seconds.
      decided->delay = std::max(decided->delay, options_.creation_latency);
      return held_with_creations(std::move(*decided));
    }
  }
  bool found = false;
  FakeReply reply = take_scripted(endpoint, found);
  if (!found) {
    if (is_async_request(request)) {
      const std::string id = "task_" + std::to_string(next_task_++);
      tasks_.push_back(Task{id, 0});
      reply = FakeReply::json(
          Json{{"id", id}, {"object", "image.task"}, {"status", "queued"}, {"progress", "0%"}});
    } else {
      reply =
          FakeReply::json(Json{{"created", 1700000000},
                               {"data", Json::array({Json{{"b64_json", base64_encode(image_)}}})}});
    }
  }
  reply.delay = std::max(reply.delay, options_.creation_latency);
  return held_with_creations(std::move(reply));
}

FakeReply FakeImageService::poll(const FakeRequest& request) {
  std::lock_guard lock(mutex_);
  // Counted before the outcome is known, so scripted answers and unknown tasks are included.
  ++poll_count_;
  bool found = false;
  FakeReply reply = take_scripted(FakeImageEndpoint::poll, found);
  if (found) return reply;
  std::string id;
  for (const std::string_view marker : {"/images/edits/", "/images/generations/"}) {
    // The path may carry a prefix, so the marker is searched for: "/tenant/v1/images/edits/task_3"
    // gives "task_3".
    const std::size_t at = request.path.find(marker);
    if (at != std::string::npos) {
      id = request.path.substr(at + marker.size());
      break;
    }
  }
  const auto task =
      std::find_if(tasks_.begin(), tasks_.end(), [&](const Task& t) { return t.id == id; });
  if (task == tasks_.end()) {
    return FakeReply::json(
        Json{{"error", {{"message", "task not found: " + id}, {"type", "invalid_request_error"}}}},
        404);
  }
  if (keep_unfinished_) {
    return FakeReply::json(Json{{"id", id}, {"status", "in_progress"}, {"progress", "50%"}});
  }
  // With the default of 3 polls, the first says queued at 33%, the second in_progress at 66%, and
  // the third and later ones report the end.
  const int n = ++task->polls;
  if (n < options_.polls_until_done) {
    const int percent = options_.report_progress ? 100 * n / options_.polls_until_done : 0;
    return FakeReply::json(Json{{"id", id},
                                {"status", n == 1 ? "queued" : "in_progress"},
                                {"progress", std::to_string(percent) + "%"}});
  }
  if (!failure_message_.empty()) {
    return FakeReply::json(
        Json{{"id", id}, {"status", "failed"}, {"error", {{"message", failure_message_}}}});
  }
  const std::string url = result_url(id);
  return FakeReply::json(Json{{"id", id},
                              {"status", "succeeded"},
                              {"progress", "100%"},
                              {"result_url", url},
                              {"data", Json::array({Json{{"url", url}}})}});
}

FakeReply FakeImageService::download(const FakeRequest&) {
  std::lock_guard lock(mutex_);
  ++download_count_;
  bool found = false;
  FakeReply reply = take_scripted(FakeImageEndpoint::result, found);
  if (found) return reply;
  // The name in the path plays no part: the answer is the image set at this moment.
  return FakeReply::bytes(image_, "image/png");
}

// Serves the endpoints without tasks; the decider is not asked, but latency and hold apply as for
// creations.
FakeReply FakeImageService::synchronous(FakeImageEndpoint endpoint) {
  std::lock_guard lock(mutex_);
  bool found = false;
  FakeReply reply = take_scripted(endpoint, found);
  if (!found) {
    const std::string data = base64_encode(image_);
    if (endpoint == FakeImageEndpoint::responses) {
      reply = FakeReply::json(Json{
          {"output", Json::array({Json{{"type", "image_generation_call"}, {"b64_json", data}}})}});
    } else {
      reply = FakeReply::json(Json{{"data", Json::array({Json{{"b64_json", data}}})}});
    }
  }
  reply.delay = std::max(reply.delay, options_.creation_latency);
  return held_with_creations(std::move(reply));
}

}  // namespace velmar
