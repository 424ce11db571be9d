// The cost of the records of one saved image in a batch of 5,000 tasks: under the resume lock,
// the completed entry with the whole batch record rewritten, the output registry rewritten,
// and the progress text, as the task body does after every save. The batch record and the
// registry grow with every image, so the later images pay the most; p50 and p99 over the
// 5,000 images are printed for each part and for the whole.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

#include "base/atomic_file.h"
#include "base/values.h"
#include "bench_checks.h"
#include "records/output_registry.h"
#include "records/product_grouping.h"
#include "records/task_plan.h"
#include "runs/resume_records.h"
#include "runs/test_support.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace velmar;
using Steady = std::chrono::steady_clock;

constexpr int TASKS = 5000;

double ms_since(Steady::time_point start) {
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[at];
}

}  // namespace

int run_benchmark() {
  TempDir dir;
  const fs::path input = dir / "in";
  const fs::path output = dir / "out";
  std::vector<ProductGroup> groups;
  for (int i = 0; i < TASKS; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "商品_%04d.jpg", i);
    groups.push_back(ProductGroup{name, {dir.write(fs::path("in") / name, "x")}, name});
  }
  Json settings = runs::test::batch_settings(input, output);
  runs::RunControl control;
  runs::test::RecordingEvents events;
  runs::ResumeBatch batch(output, control, events, real_clock());
  runs::BatchSetting setting;
  setting.settings = &settings;
  setting.input_dir = input;
  setting.output_dir = output;
  setting.storage_mode = "总文件夹";
  const auto created = Steady::now();
  batch.create_new(build_task_plan(groups, {"主图"}, 1), setting);
  batch.select_tasks();
  const double create_ms = ms_since(created);

  std::vector<double> record_ms;
  std::vector<double> registry_ms;
  std::vector<double> status_ms;
  std::vector<double> total_ms;
  const fs::path images = batch.batch_output_dir().value();
  for (int i = 0; i < TASKS; ++i) {
    const GenerationTask& task = batch.all_tasks()[static_cast<std::size_t>(i)];
    const fs::path image = images / (task.base_name + "_1.jpg");
    write_file_bytes(image, "jpeg");
    const auto start = Steady::now();
    runs::ResumeLock lock(batch.resume_lock);
    batch.record_completed(lock, task.resume_key,
                           Json{{"output_path", image.string()},
                                {"base_name", task.base_name},
                                {"prompt_index", 1},
                                {"completed_at", batch.stamp()}});
    record_ms.push_back(ms_since(start));
    const auto registry = Steady::now();
    record_generated_output(input, image);
    registry_ms.push_back(ms_since(registry));
    const auto status = Steady::now();
    batch.write_resume_status(lock, runs::STATUS_RUNNING, image.filename().string());
    status_ms.push_back(ms_since(status));
    total_ms.push_back(ms_since(start));
  }
  std::printf(
      "records of one saved image, %d tasks (batch created in %.0f ms; record at the end %.1f "
      "MiB)\n",
      TASKS, create_ms, static_cast<double>(fs::file_size(batch.resume_file())) / (1 << 20));
  std::printf("%-34s %9s %9s %9s\n", "part", "p50 ms", "p99 ms", "max ms");
  const auto row = [](const char* name, const std::vector<double>& values) {
    std::printf("%-34s %9.3f %9.3f %9.3f\n", name, percentile(values, 0.5),
                percentile(values, 0.99), *std::max_element(values.begin(), values.end()));
  };
  row("batch record (entry + rewrite)", record_ms);
  row("output registry (rewrite)", registry_ms);
  row("progress text", status_ms);
  row("all, under the resume lock", total_ms);
  return 0;
}

int main() {
  return velmar::bench::finish([] { return run_benchmark(); });
}
