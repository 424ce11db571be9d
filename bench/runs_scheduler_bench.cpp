// The round scheduler's own cost: 1,000 tasks whose requests each take 50 ms of real time, at
// concurrency 20 and no delay between submissions. The ideal is 1,000 × 50 ms ÷ 20 = 2.5 s;
// what is measured beyond it is the scheduler's (thread starts, result polling, log lines).
// The idle wait of a pass ends as soon as a result arrives, so a free slot is refilled at
// once instead of at the next 0.2 s poll.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "base/values.h"
#include "bench_checks.h"
#include "runs/resume_records.h"
#include "runs/round_scheduler.h"
#include "runs/test_support.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace velmar;

constexpr int TASKS = 1000;
constexpr double LATENCY = 0.05;
constexpr int CONCURRENCY = 20;

}  // namespace

/// The same waits without the scheduler: CONCURRENCY threads each sleeping LATENCY in turn
/// until TASKS sleeps are done (the machine's own overshoot of a 50 ms sleep).
double bare_threads_seconds() {
  std::atomic<int> next{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < CONCURRENCY; ++t) {
    threads.emplace_back([&] {
      while (next.fetch_add(1) < TASKS)
        std::this_thread::sleep_for(std::chrono::duration<double>(LATENCY));
    });
  }
  for (std::thread& thread : threads) thread.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int run_benchmark() {
  TempDir dir;
  Json settings = runs::test::batch_settings(dir / "in", dir / "out");
  auto control = std::make_shared<runs::RunControl>();
  auto events = std::make_shared<runs::test::RecordingEvents>();
  auto batch = std::make_shared<runs::ResumeBatch>(dir / "out", *control, *events, real_clock());
  std::vector<GenerationTask> tasks;
  for (int i = 0; i < TASKS; ++i) {
    tasks.push_back(GenerationTask{
        .base_name = "商品" + std::to_string(i), .prompt_index = 1, .prompt_total = 1});
  }
  runs::BatchSetting setting;
  setting.settings = &settings;
  setting.input_dir = dir / "in";
  setting.output_dir = dir / "out";
  setting.storage_mode = "单独文件夹";
  batch->create_new(tasks, setting);

  runs::SchedulerSetup setup;
  setup.tasks = batch->select_tasks();
  setup.concurrency = CONCURRENCY;
  setup.delay = 0;
  setup.total_tasks = TASKS;
  setup.execute_task = [](const GenerationTask& task) {
    std::this_thread::sleep_for(std::chrono::duration<double>(LATENCY));
    return task.base_name + ".jpg";
  };
  setup.stop_event = std::make_shared<StopEvent>();
  setup.control = control;
  setup.events = events;
  setup.batch = batch;
  const auto start = std::chrono::steady_clock::now();
  runs::run_rounds(std::move(setup));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double ideal = TASKS * LATENCY / CONCURRENCY;
  std::printf("round scheduler: %d tasks of %.0f ms at concurrency %d\n", TASKS, LATENCY * 1000,
              CONCURRENCY);
  const double bare = bare_threads_seconds();
  std::printf("scheduler %.3f s, ideal %.3f s (over %.1f %%), bare threads %.3f s (over %.1f %%)\n",
              seconds, ideal, (seconds / ideal - 1) * 100, bare, (bare / ideal - 1) * 100);
  std::printf(
      "scheduler's own cost: %.2f ms per task slot and wave (%.1f %% over the bare threads)\n",
      (seconds - bare) * 1000 / (static_cast<double>(TASKS) / CONCURRENCY),
      (seconds / bare - 1) * 100);
  const int finished = events->window_lines_starting("完成：");
  std::printf("finished %d, background moves %zu\n", finished, events->background_deltas().size());
  velmar::bench::check(finished == TASKS, "every task finished");
  return 0;
}

int main() {
  return velmar::bench::finish([] { return run_benchmark(); });
}
