// Throughput of the image client against the fake image service: many text-to-image
// tasks on one shared client, each an asynchronous task with a fixed creation latency,
// three polls and one result download.
//
// The service's creation latency is real (200 ms). The client's poll waits (3 s between
// unfinished polls) go through a clock that waits one thousandth of the asked time in
// real time (3 ms), so that a task costs about what its creation costs; the time limits
// of the polling read the real monotonic clock, which keeps them far away. The ideal
// total is tasks × (creation latency + the two scaled poll waits) ÷ concurrency; what
// is measured beyond it is the client's own cost (connections, requests, parsing) plus
// the waiting of the fake service's fixed pool of server threads.
//
// The fake service itself limits the higher concurrencies: its server accepts with a
// listen backlog of 5 (connections beyond it wait for a SYN retransmission, about 1 s)
// and answers from a fixed pool of max(8, processors - 1) threads, each held by a
// creation for its whole latency. Numbers above about 5 % over the ideal at 10 and 20
// tasks at once measure that server, not the client.
//
// CPU time per task is the CPU time of the task threads only (the client's work,
// libcurl included), not of the fake service's threads. No image codec runs: the
// client is built for an opaque background, so the result bytes are passed through.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "image_client/image_client.h"
#include "records/builtin_services.h"
#include "testing/fake_image_service.h"
#include "bench_checks.h"

namespace {

using velmar::Clock;
using velmar::StopEvent;

constexpr double CREATION_LATENCY = 0.2;
constexpr int POLLS_PER_TASK = 3;
constexpr double WAIT_SCALE = 0.001;
constexpr int TASKS = 200;

/// Real time; every wait lasts WAIT_SCALE of the asked time.
class ScaledWaitClock : public Clock {
 public:
  double now() override { return velmar::real_clock().now(); }
  double monotonic() override { return velmar::real_clock().monotonic(); }
  bool sleep(double seconds, StopEvent* stop) override {
    return velmar::real_clock().sleep(seconds * WAIT_SCALE, stop);
  }
};

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct RunResult {
  double seconds = 0;
  double cpu_seconds = 0;
  int failures = 0;
};

RunResult run(int concurrency) {
  velmar::FakeImageService service(
      {.creation_latency = CREATION_LATENCY, .polls_until_done = POLLS_PER_TASK});
  ScaledWaitClock clock;
  velmar::ImageClientSettings settings;
  settings.provider = "中转站";
  settings.api_key = "sk-bench";
  settings.base_url = service.base_url();
  settings.model = "gpt-image-2";
  settings.size = "1024x1024";
  settings.quality = "high";
  settings.output_format = "png";
  settings.timeout = 600;
  settings.retries = 0;
  settings.clock = &clock;
  velmar::MultiProviderImageClient client(settings);

  std::atomic<int> next{0};
  std::atomic<int> failures{0};
  std::mutex cpu_mutex;
  double cpu = 0;
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int w = 0; w < concurrency; ++w) {
    workers.emplace_back([&] {
      const double cpu_start = thread_cpu_seconds();
      while (next.fetch_add(1) < TASKS) {
        try {
          const std::string bytes = client.generate_from_text("a small red cup");
          if (bytes != service.image()) failures.fetch_add(1);
        } catch (const std::exception& error) {
          failures.fetch_add(1);
          std::fprintf(stderr, "task failed: %s\n", error.what());
        }
      }
      const double used = thread_cpu_seconds() - cpu_start;
      std::lock_guard lock(cpu_mutex);
      cpu += used;
    });
  }
  for (auto& worker : workers) worker.join();
  RunResult result;
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  result.cpu_seconds = cpu;
  result.failures = failures.load();
  if (service.tasks_created() != TASKS)
    std::fprintf(stderr, "tasks created: %d\n", service.tasks_created());
  return result;
}

}  // namespace

int run_benchmark() {
  const double per_task = CREATION_LATENCY + (POLLS_PER_TASK - 1) * 3.0 * WAIT_SCALE;
  std::printf(
      "image client: %d tasks, creation %.0f ms, %d polls per task (waits scaled by %.3f)\n", TASKS,
      CREATION_LATENCY * 1000, POLLS_PER_TASK, WAIT_SCALE);
  std::printf("%-11s %9s %9s %8s %12s %10s %8s\n", "concurrency", "total s", "ideal s", "over %",
              "cpu ms/task", "peak MiB", "failed");
  bool ok = true;
  for (const int concurrency : {5, 10, 20}) {
    const RunResult result = run(concurrency);
    const double ideal = TASKS * per_task / concurrency;
    const double over = (result.seconds / ideal - 1) * 100;
    const double cpu_ms = result.cpu_seconds * 1000 / TASKS;
    std::printf("%-11d %9.3f %9.3f %8.1f %12.2f %10.1f %8d\n", concurrency, result.seconds, ideal,
                over, cpu_ms, static_cast<double>(peak_rss_kib()) / 1024.0, result.failures);
    velmar::bench::check(result.failures == 0, "every image arrived whole at concurrency " +
                                  std::to_string(concurrency));
    ok = ok && result.failures == 0 && over <= 5.0 && cpu_ms < 5.0;
  }
  std::printf("goal (within 5%% of ideal, under 5 ms CPU per task): %s\n", ok ? "met" : "NOT met");
  return 0;
}

int main() { return velmar::bench::finish([] { return run_benchmark(); }); }
