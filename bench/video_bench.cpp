// Reliability and memory of the video protocol.
//
// 1. A streamed body of 1 GiB from a local server that makes its bytes as it sends them:
//    the download writes it in 1 MiB pieces to its own part file and renames it; the figure
//    is the peak resident memory during the download over the resident memory before it
//    (goal: under 20 MB).
// 2. Fifty text-to-video jobs through the run worker against a fake relay that injects
//    faults: connection resets and read stalls while polling, bursts of 429 replies, slow
//    downloads past a short read time-out, JSON download replies that name each other, text
//    pages instead of videos and failed tasks. Every job must end as one whole MP4 or a
//    classified failure, with no ".part" file left and never more creations for a job than
//    its attempts allow. Waits go through a clock that returns at once; read time-outs are
//    0.3 s.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "base/atomic_file.h"
#include "base/clock.h"
#include "base/text.h"
#include "records/file_names.h"
#include "testing/fake_service.h"
#include "testing/temp_dir.h"
#include "video/download.h"
#include "video/run_worker.h"
#include "bench_checks.h"

namespace fs = std::filesystem;
using namespace velmar;

namespace {

/// Resident and peak resident memory of this process, in kB.
std::pair<long, long> memory_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  // Both values stay 0 when their line is absent; `stol` skips the padding after the colon and
  // stops before the unit.
  long rss = 0, hwm = 0;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) rss = std::stol(line.substr(6));
    if (line.rfind("VmHWM:", 0) == 0) hwm = std::stol(line.substr(6));
  }
  return {rss, hwm};
}

/// Resets the peak resident memory to the current one.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Lets waits pass at once while both time readings stay real, so elapsed time is still measured
// truly. `sleep` returns true only when a stop event was given and is already set; a null `stop`
// gives false.
class InstantClock : public Clock {
 public:
  double now() override { return real_clock().now(); }
  double monotonic() override { return real_clock().monotonic(); }
  bool sleep(double, StopEvent* stop) override { return stop != nullptr && stop->is_set(); }
};

// Builds the seams both measurements use. The services are copied into the closure, but the clock
// is kept as a pointer, so the caller's clock must outlive the returned seams.
VideoSeams direct_seams(VideoServices services, Clock& clock, double read_timeout) {
  VideoSeams seams;
  seams.services = [services] { return services; };
  seams.clock = &clock;
  seams.stream = [](const HttpRequest& request, const HttpStreamSink& sink) {
    return stable_session().stream(request, sink);
  };
  VideoTimeouts& t = seams.timeouts;
  // One value sets all three read time-outs, so a single stall length in the relay can exceed each
  // of them.
  t.create_read = t.poll_read = t.download_read = read_timeout;
  return seams;
}

// Server and client share this process, so the measured growth includes the server's own buffers
// as well as the download's.
void stream_one_gibibyte() {
  constexpr std::size_t kTotal = 1024ull * 1024 * 1024;
  httplib::Server server;
  server.Get("/big.mp4", [](const httplib::Request&, httplib::Response& response) {
    // The provider is called again and again with the length still to send, until the declared
    // total is reached. At up to 256 KiB a call, 1 GiB takes at least 4096 calls.
    response.set_content_provider(kTotal, "video/mp4",
                                  [](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                    // One block per server thread is built once and reused, so the
                                    // body adds 256 KiB to the resident memory rather than 1 GiB.
                                    static thread_local std::string block(256 * 1024, 'v');
                                    return sink.write(block.data(), std::min(length, block.size()));
                                  });
  });
  // Binding comes before the thread starts because the port is needed here, while
  // `listen_after_bind` blocks its thread until `stop` is called.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();

  TempDir dir;
  InstantClock clock;
  const VideoSeams seams = direct_seams({}, clock, 30);
  OutputNameLease lease;
  const fs::path target = lease.reserve(dir / "big.mp4");
  // The peak must be reset before the baseline is read; otherwise an earlier, higher peak would
  // count as growth of the download.
  reset_peak();
  const long before = memory_kb().first;
  const auto start = std::chrono::steady_clock::now();
  const fs::path saved = _download_video_stream(
      "http://127.0.0.1:" + std::to_string(port) + "/big.mp4", lease, target, {}, seams);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Read straight after the download, before the server is stopped, so that later work cannot
  // raise the peak.
  const long peak = memory_kb().second;
  // Measured on the path the download returned, not on the reserved `target`.
  const auto size = fs::file_size(saved);
  server.stop();
  serving.join();
  velmar::bench::check(size == (1ULL << 30), "the streamed download saved the whole GiB");
  std::printf("1 GiB streamed download: %llu bytes saved in %.2f s (%.0f MiB/s)\n",
              static_cast<unsigned long long>(size), seconds, size / 1048576.0 / seconds);
  // The limit is 20 * 1024 = 20480 kB: growth of 20479 kB prints "ok" and 20480 prints "OVER".
  std::printf(
      "  resident memory before %ld kB, peak during %ld kB: %.1f MB over baseline (goal < 20 MB) "
      "%s\n",
      before, peak, (peak - before) / 1024.0, (peak - before) < 20 * 1024 ? "ok" : "OVER");
}

/// The fault each task of the relay gets, by its number.
enum class Fault {
  // The order matters: the values count from 0 and match `job % 8` in the creation handler, and
  // the report at the end casts those same numbers back to names.
  none,
  reset_polls,
  throttled,
  stalled_poll,
  slow_download,
  json_loop,
  text_page,
  failed_task
};

const char* fault_name(Fault fault) {
  switch (fault) {
    case Fault::none:
      return "none";
    case Fault::reset_polls:
      return "resets while polling";
    case Fault::throttled:
      return "429 bursts";
    case Fault::stalled_poll:
      return "a stalled poll";
    case Fault::slow_download:
      return "slow download";
    case Fault::json_loop:
      return "JSON loop";
    case Fault::text_page:
      return "text page";
    case Fault::failed_task:
      return "failed task";
  }
  return "?";
}

// The relay's state for one creation, not for one job. A retried job gets a new task with both
// counts at zero, so a fault chosen again is played again from its start.
struct RelayTask {
  Fault fault = Fault::none;
  int polls = 0;
  int downloads = 0;
};

struct Events : VideoRunEvents {
  std::mutex mutex;
  std::map<std::string, int> failures;
  int saved = 0;
  void video_log(const std::string&) override {}
  void window_log(const std::string&) override {}
  void detail(const std::string& line) override {
    // Guards `failures`, so that failure lines may arrive from several threads.
    std::lock_guard lock(mutex);
    if (!starts_with(line, "视频任务失败 [")) return;
    // The reason begins after the first full-width colon, which takes three bytes in UTF-8, hence
    // the string's size instead of 1.
    const std::string reason = line.substr(line.find("：") + std::string("：").size());
    std::string kind = reason.substr(0, reason.find_first_of("：:0123456789"));
    failures[kind]++;
  }
  void progress(int) override {}
  void preview_ready(const fs::path&) override { ++saved; }
  void crash(const std::string& message) override { std::printf("crash: %s\n", message.c_str()); }
  void run_ended(long long) override {}
};

// Runs the worker against three groups of relay routes: creation picks a fault by job number,
// polling and download play it by task id. Afterwards the summary, the files on disk and the
// creation counts are compared with each other.
void fifty_faulty_jobs() {
  FakeService relay;
  std::mutex mutex;
  std::map<std::string, RelayTask> tasks;
  std::map<int, int> creations_per_job;  // by prompt number
  int created = 0;
  // 3145733 bytes, five more than a whole number of MiB, so the body does not end on a 1 MiB
  // boundary. The same size later tells a whole file from a cut one.
  const std::string video(3 * 1024 * 1024 + 5, 'm');
  relay.on("POST", "/builtin/v1/videos", [&](const FakeRequest& request) {
    // The handlers share the task map and the counters, so each of the three takes this mutex for
    // its whole body.
    std::lock_guard lock(mutex);
    const int n = ++created;
    const std::string prompt = request.json()["prompt"];
    // Counted before `first_attempt` is worked out, so a count of 1 means this is the job's first
    // creation.
    creations_per_job[std::stoi(prompt)]++;
    RelayTask task;
    // Faults by job, so that some jobs fail every attempt and others only the first.
    const int job = std::stoi(prompt);
    const bool first_attempt = creations_per_job[job] == 1;
    // Remainders 1, 2, 3 and 5 bring their fault on every creation; 4, 6 and 7 only on the first,
    // so a second creation gets a clean task. Job 12 (12 % 8 = 4) is slow once, and job 16 has no
    // fault.
    switch (job % 8) {
      case 1:
        task.fault = Fault::reset_polls;
        break;
      case 2:
        task.fault = Fault::throttled;
        break;
      case 3:
        task.fault = Fault::stalled_poll;
        break;
      case 4:
        task.fault = first_attempt ? Fault::slow_download : Fault::none;
        break;
      case 5:
        task.fault = Fault::json_loop;
        break;
      case 6:
        task.fault = first_attempt ? Fault::text_page : Fault::none;
        break;
      case 7:
        task.fault = first_attempt ? Fault::failed_task : Fault::none;
        break;
      default:
        break;
    }
    tasks["t" + std::to_string(n)] = task;
    return FakeReply::json({{"id", "t" + std::to_string(n)}});
  });
  relay.on_regex("GET", "/builtin/v1/videos/[^/]+", [&](const FakeRequest& request) {
    std::lock_guard lock(mutex);
    // The last path segment is the task id: "/builtin/v1/videos/t7" gives "t7". An unknown id
    // would silently create a task without a fault.
    RelayTask& task = tasks[request.path.substr(request.path.rfind('/') + 1)];
    // Counts faulty replies too. A task with resets fails polls 1 to 3 and completes on poll 4; a
    // throttled one gets 429 on polls 1 to 5 and completes on poll 6.
    const int poll = ++task.polls;
    if (task.fault == Fault::reset_polls && poll <= 3) return FakeReply::connection_reset();
    if (task.fault == Fault::throttled && poll <= 5) return FakeReply::text("slow down", 429);
    if (task.fault == Fault::stalled_poll && poll == 1) {
      FakeReply stalled = FakeReply::json({{"status", "in_progress"}});
      // Twice the 0.3 read time-out passed to `direct_seams`, so this poll times out on the
      // client's side.
      stalled.stall = 0.6;
      return stalled;
    }
    // Tested before the progress reply, so the very first poll already reports the failure.
    if (task.fault == Fault::failed_task)
      return FakeReply::json({{"status", "failed"}, {"error", "upstream"}});
    if (poll < 2) return FakeReply::json({{"status", "in_progress"}, {"progress", 50}});
    // Only the loop and text page faults add a `url`; the real video bytes come from the content
    // route below.
    Json done = {{"status", "completed"}, {"progress", 100}};
    if (task.fault == Fault::json_loop) done["url"] = relay.url("/files/loop-a");
    if (task.fault == Fault::text_page) done["url"] = relay.url("/files/page");
    return FakeReply::json(done);
  });
  relay.on_regex("GET", "/builtin/v1/videos/[^/]+/content", [&](const FakeRequest& request) {
    std::lock_guard lock(mutex);
    // Drops "/content" first, so that the next cut finds the id: "/builtin/v1/videos/t7/content"
    // becomes "/builtin/v1/videos/t7", then "t7".
    const std::string path = request.path.substr(0, request.path.rfind('/'));
    RelayTask& task = tasks[path.substr(path.rfind('/') + 1)];
    FakeReply reply = FakeReply::bytes(video, "video/mp4");
    // The short circuit counts downloads for slow tasks only. Their first four replies stall past
    // the read time-out and the fifth arrives normally.
    if (task.fault == Fault::slow_download && ++task.downloads <= 4) reply.stall = 0.6;
    return reply;
  });
  // The two replies point at each other, so following them never reaches a video and the client
  // has to end the chain itself.
  relay.on("GET", "/files/loop-a", FakeReply::json({{"url", relay.url("/files/loop-b")}}));
  relay.on("GET", "/files/loop-b", FakeReply::json({{"url", relay.url("/files/loop-a")}}));
  // Sent with status 200, so the status alone does not show that this is no video.
  relay.on("GET", "/files/page", FakeReply::text("<html>502</html>", 200, "text/html"));

  TempDir dir;
  InstantClock clock;
  VideoServices services;
  services.builtin_video_url = relay.url("/builtin/v1/videos");
  services.builtin_api_key = "sk-bench";
  const VideoSeams seams = direct_seams(services, clock, 0.3);
  VideoRunValues values;
  values.mode = std::string(TEXT_TO_VIDEO_MODE);
  values.model = "seedance-2.0";
  values.resolution = values.api_resolution = "480p";
  values.aspect_ratio = "16:9";
  values.output_dir = dir.path();
  // The prompt is the job number itself; the creation handler reads it back with `stoi` to choose
  // the fault and count the attempts.
  for (int i = 1; i <= 50; ++i) values.prompts.push_back(std::to_string(i));
  StopEvent stop;
  Events events;
  const auto start = std::chrono::steady_clock::now();
  const VideoRunSummary summary = run_video_worker(values, stop, events, seams);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  int whole = 0, parts = 0, other = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = path_text(entry.path().filename());
    // The suffix is tested first, then the exact size, so an MP4 that was cut short lands in
    // `other` and fails the check below.
    if (ends_with(name, ".part")) {
      ++parts;
    } else if (ends_with(name, ".mp4") && fs::file_size(entry.path()) == video.size()) {
      ++whole;
    } else {
      ++other;
    }
  }
  int most_creations = 0;
  for (const auto& [job, count] : creations_per_job)
    most_creations = std::max(most_creations, count);
  std::printf(
      "50 jobs against the fault-injecting relay in %.2f s: %d saved, %d failed, %d processed\n",
      seconds, summary.success, summary.failed, summary.processed);
  for (int f = 0; f <= static_cast<int>(Fault::failed_task); ++f) {
    std::printf("  fault on jobs %d mod 8: %s\n", f, fault_name(static_cast<Fault>(f)));
  }
  for (const auto& [kind, count] : events.failures)
    std::printf("  failure class \"%s\": %d\n", kind.c_str(), count);
  std::printf("  task creations %d (at most %d for one job; the attempt rule allows 3)\n", created,
              most_creations);
  // Comparing with the summary catches both a job reported as saved without a whole file and a
  // file that no success accounts for.
  velmar::bench::check(whole == summary.success && parts == 0 && other == 0,
                        "every saved job is one whole MP4 and nothing else is left");
  velmar::bench::check(most_creations <= 3, "no job was created more than three times");
  velmar::bench::check(summary.success + summary.failed == 50, "every job ended saved or failed");
  std::printf("  files: %d whole MP4, %d .part, %d other %s\n", whole, parts, other,
              whole == summary.success && parts == 0 && other == 0 && most_creations <= 3 &&
                      summary.success + summary.failed == 50
                  ? "ok"
                  : "FAULT");
}

}  // namespace

int run_benchmark() {
  stream_one_gibibyte();
  fifty_faulty_jobs();
  return 0;
}

int main() { return velmar::bench::finish([] { return run_benchmark(); }); }
