// The video window's worker over 50 text-mode tasks at concurrency 5 against the fake video
// relay, with the poll waits injected (they pass at once): wall time, the peak number of
// tasks in flight and CPU per task, for the pool, the protocol and the streamed downloads.

#include <atomic>
#include <cstdio>
#include <mutex>

#include "bench_checks.h"
#include "process_meters.h"
#include "testing/temp_dir.h"
#include "video/test_support.h"
#include "video_window_logic/video_window_worker.h"

namespace {

namespace fs = std::filesystem;
using namespace velmar;

constexpr int TASKS = 50;
constexpr int CONCURRENCY = 5;

// `lines` is atomic so that log lines may come from several threads at once; `end` stays empty
// until `finished` is called, which the last check relies on.
struct Counts : VideoWorkerReport {
  void line(const std::string&) override { ++lines; }
  void progress(long long, const std::string&) override {}
  void finished(const std::string& status) override { end = status; }
  std::atomic<int> lines{0};
  std::string end;
};

}  // namespace

int run_benchmark() {
  FakeVideoService fake;
  fake.set_polls_until_done(3);
  FakeClock poll_clock;
  const VideoSeams seams = video_test::seams_for(fake, poll_clock);
  TempDir dir;
  OutputNameLease lease;
  std::vector<VideoWindowTask> tasks;
  for (int i = 1; i <= TASKS; ++i)
    tasks.push_back({i, "镜头 " + std::to_string(i), std::nullopt, {}});
  // Runs before the worker starts and uses the same lease that each task run gets later.
  resolve_video_outputs(tasks, dir.path(), lease);
  const VideoRunParameters params{"seedance-2.0", "16:9", 5, "720p", true, CONCURRENCY};
  std::atomic<int> in_flight{0};
  std::atomic<int> peak{0};
  StopEvent stop;
  const VideoEmit emit = [](const std::string&) {};
  // Wraps the real task run with the in-flight count. It captures locals by reference, so they
  // must outlive the worker call.
  const VideoTaskRunner run = [&](const VideoWindowTask& task) {
    const int now = ++in_flight;
    int seen = peak.load();
    // Raises the peak without a lock. A failed exchange reloads `seen`: if this thread holds 4 and
    // another has just stored 5, the retry sees 5 and the loop ends with the higher value kept.
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    // The destructor lowers the count after the task has run, even when it throws, so a failed
    // task does not stay counted as in flight.
    struct Leave {
      std::atomic<int>& count;
      ~Leave() { --count; }
    } leave{in_flight};
    return run_video_window_task(task, params, emit, stop, seams, lease);
  };
  Counts report;
  const double cpu_before = bench::cpu_seconds();
  const double start = bench::wall_seconds();
  // The worker itself gets the real clock; the injected one reaches the tasks through `seams`.
  run_video_window_worker(tasks, CONCURRENCY, run, stop, real_clock(), report);
  const double wall = bench::wall_seconds() - start;
  const double cpu = bench::cpu_seconds() - cpu_before;
  std::printf("video window worker: %d tasks at concurrency %d, 3 polls each (waits injected)\n",
              TASKS, CONCURRENCY);
  std::printf("  end: %s in %.2f s wall, peak in flight %d (limit %d), %d log lines\n",
              report.end.c_str(), wall, peak.load(), CONCURRENCY, report.lines.load());
  // An upper bound only: a run that never reaches five tasks at once passes too.
  velmar::bench::check(peak.load() <= CONCURRENCY, "no more tasks in flight than the concurrency");
  velmar::bench::check(!report.end.empty(), "the worker reported its end");
  // Seconds times 1000 over 50 tasks: 0.5 s of CPU prints as 10.0 ms a task.
  std::printf("  CPU: %.3f s in all, %.1f ms a task\n", cpu, cpu * 1000 / TASKS);
  return 0;
}

int main() { return velmar::bench::finish([] { return run_benchmark(); }); }
