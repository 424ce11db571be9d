// Throughput of the upload copy on many task threads at once, with the window's thumbnail
// beside them: 200 upload copies of image_bench's 4000 × 3000 photo made by 5, 10 and 20
// threads (each copy compared with the first, made alone beforehand), while one more thread
// makes a thumbnail of the same photo within 190 × 190 every 50 ms (shrink-on-load, as the
// thumbnail worker makes them), as a window does while a run goes on. Before them, the
// small-picture row: a 16 × 12 picture shrunk to 6 × 5 and a 760 × 570 one to 190 × 143, one
// after another, 200 times (the fixed cost of a shrink, where libvips compiles its loops again
// for every resampler it builds).
//
// Usage: image_throughput_bench [--copies N] [--threads 5,10,20] [--dir DIR] [--orc off]
// --orc off switches libvips' run-time compiled loops off after its start, as the program ran
// before they were guarded: the baseline below was measured that way.
//
// Printed per thread count: the wall and CPU seconds of the copies, copies per second against
// the baseline's (wall "x", and "cpu x": the baseline's CPU seconds over ours), the thumbnail's
// median, 95th percentile and longest time against the baseline's median, and the seconds all
// threads waited for the orc guard's lock and held it; then the goal lines: at least 1.4 times
// the baseline's copies per second at each thread count, the thumbnail's median at most the
// baseline's + 20 %. Exits 1 when a copy differs from the first one (a missed goal is only
// printed).

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/atomic_file.h"
#include "bench_checks.h"
#include "image_inputs.h"
#include "images/orc_guard.h"
#include "images/test_support.h"
#include "images/thumbnail.h"
#include "images/upload.h"
#include "images/vips_image.h"
#include "process_meters.h"
// After libvips' own headers, which it needs.
#include <vips/vector.h>

namespace fs = std::filesystem;
using namespace velmar;
using namespace velmar::bench;

namespace {

/// The figures before libvips' compiled loops were guarded (--orc off), measured on the
/// development machine (15 processors, a load average of 4 to 14 from other work): wall
/// and CPU seconds of 200 copies and the thumbnail's median in seconds, per thread count;
/// the small-picture row's medians in milliseconds. On a machine that others load, the CPU
/// seconds ("cpu x", baseline over ours) compare more steadily than the wall time.
struct Baseline {
  double copies_wall;
  double copies_cpu;
  double thumbnail_median;
};
const std::map<int, Baseline> kBaseline = {
    {5, {47.6, 286.6, 0.119}}, {10, {29.3, 293.0, 0.133}}, {20, {20.2, 270.1, 0.184}}};
constexpr double kBaselineTinyShrinkMs = 0.469;
constexpr double kBaselineThumbnailShrinkMs = 8.211;

constexpr double kThroughputGoal = 1.4;
constexpr double kThumbnailGoal = 1.2;
constexpr auto kThumbnailPeriod = std::chrono::milliseconds(50);

/// The value at fraction `q` (0 to 1) of `values`, sorted in place; 0 for none.
double quantile(std::vector<double>& values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

/// One upload copy of `photo` into a folder of its own under `temp`, as bytes.
std::string upload_copy(const fs::path& photo, const fs::path& temp, int index) {
  const fs::path own = temp / ("copy_" + std::to_string(index));
  fs::create_directories(own);
  const fs::path copy = compress_image_to_jpg_under_200k(photo, own, 1);
  std::string bytes = copy == photo ? std::string() : read_file_bytes(copy);
  fs::remove_all(own);
  return bytes;
}

/// The figures of one thread count.
struct Round {
  double wall = 0;
  double cpu = 0;
  /// Seconds all threads waited for the orc guard's lock, and held it, during the copies.
  double lock_waited = 0;
  double lock_held = 0;
  int differing = 0;
  std::vector<double> thumbnails;
};

Round run_round(const fs::path& photo, const fs::path& temp, const std::string& first, int copies,
                int threads) {
  Round round;
  std::atomic<int> next{0};
  std::atomic<int> differing{0};
  std::atomic<bool> copies_done{false};
  std::thread thumbnails([&] {
    auto due = std::chrono::steady_clock::now();
    while (!copies_done.load()) {
      const double start = wall_seconds();
      (void)image_thumbnail(photo, {190, 190});
      round.thumbnails.push_back(wall_seconds() - start);
      due += kThumbnailPeriod;
      const auto now = std::chrono::steady_clock::now();
      if (due < now) due = now;
      std::this_thread::sleep_until(due);
    }
  });
  const double wall0 = wall_seconds();
  const double cpu0 = cpu_seconds();
  const OrcGuardLockTimes lock0 = orc_guard_lock_times();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (int i = next++; i < copies; i = next++) {
        if (upload_copy(photo, temp, i) != first) ++differing;
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  round.wall = wall_seconds() - wall0;
  round.cpu = cpu_seconds() - cpu0;
  const OrcGuardLockTimes lock1 = orc_guard_lock_times();
  round.lock_waited = lock1.waited - lock0.waited;
  round.lock_held = lock1.held - lock0.held;
  copies_done = true;
  thumbnails.join();
  round.differing = differing.load();
  return round;
}

/// Median milliseconds of a 16 × 12 → 6 × 5 and of a 760 × 570 → 190 × 143 shrink, taken in
/// turn `times` times.
std::pair<double, double> small_pictures(int times) {
  const vips::VImage tiny = computed_in_memory(test_images::noise_rgb(16, 12, 90));
  const vips::VImage medium = computed_in_memory(test_images::noise_rgb(760, 570, 60, 3));
  std::vector<double> tiny_ms;
  std::vector<double> medium_ms;
  for (int i = 0; i < times; ++i) {
    double start = wall_seconds();
    (void)lanczos_shrink(tiny, 6, 5);
    tiny_ms.push_back((wall_seconds() - start) * 1000);
    start = wall_seconds();
    (void)lanczos_shrink(medium, 190, 143);
    medium_ms.push_back((wall_seconds() - start) * 1000);
  }
  return {quantile(tiny_ms, 0.5), quantile(medium_ms, 0.5)};
}

std::vector<int> thread_counts(const std::string& text) {
  std::vector<int> counts;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t comma = std::min(text.find(',', from), text.size());
    counts.push_back(std::stoi(text.substr(from, comma - from)));
    from = comma + 1;
  }
  return counts;
}

std::string met(bool held) { return held ? "met" : "missed"; }

}  // namespace

int run_benchmark(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  int copies = 200;
  std::vector<int> counts = {5, 10, 20};
  fs::path dir = fs::temp_directory_path() / "velmar_image_bench";
  bool orc = true;
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--copies") copies = std::stoi(args[i + 1]);
    if (args[i] == "--threads") counts = thread_counts(args[i + 1]);
    if (args[i] == "--dir") dir = args[i + 1];
    if (args[i] == "--orc") orc = args[i + 1] != "off";
  }
  ensure_vips_started();
  if (!orc) vips_vector_set_enabled(FALSE);
  make_inputs(dir);
  const fs::path photo = dir / "photo_4000x3000.jpg";
  const fs::path temp =
      fs::temp_directory_path() / ("vmst_upload_throughput_" + std::to_string(getpid()));
  fs::remove_all(temp);
  std::printf("run-time compiled loops: %s\n", compiled_loops_on() ? "on" : "off");

  const auto [tiny_ms, medium_ms] = small_pictures(200);
  std::printf("small pictures (median of 200): 16x12 to 6x5 %.3f ms (baseline %.3f), 760x570 to "
              "190x143 %.3f ms (baseline %.3f)\n",
              tiny_ms, kBaselineTinyShrinkMs, medium_ms, kBaselineThumbnailShrinkMs);

  const std::string first = upload_copy(photo, temp, -1);
  check(!first.empty(), "the first upload copy was made");
  std::printf("%-7s %6s %8s %8s %9s %9s %6s %6s %8s %8s %8s %9s %8s %8s %8s  %s\n", "threads",
              "copies", "wall", "cpu", "copies/s", "base /s", "x", "cpu x", "thumb p50", "p95", "max",
              "base p50", "thumbs", "lock wait", "held", "goals");
  std::vector<std::string> goal_lines;
  for (const int threads : counts) {
    Round round = run_round(photo, temp, first, copies, threads);
    check(round.differing == 0,
          std::to_string(round.differing) + " of " + std::to_string(copies) + " copies on " +
              std::to_string(threads) + " threads differ from the first");
    const std::size_t thumbs = round.thumbnails.size();
    const double p50 = quantile(round.thumbnails, 0.5);
    const double p95 = quantile(round.thumbnails, 0.95);
    const double longest = quantile(round.thumbnails, 1.0);
    const double rate = copies / round.wall;
    const auto base = kBaseline.find(threads);
    const double base_rate = base != kBaseline.end() ? 200.0 / base->second.copies_wall : 0;
    const double base_p50 = base != kBaseline.end() ? base->second.thumbnail_median : 0;
    const double speedup = base_rate > 0 ? rate / base_rate : 0;
    const double cpu_speedup =
        base != kBaseline.end() ? base->second.copies_cpu * copies / 200.0 / round.cpu : 0;
    std::string goals = "no baseline";
    if (base != kBaseline.end()) {
      const bool fast = speedup >= kThroughputGoal;
      const bool thumbs_ok = p50 <= base_p50 * kThumbnailGoal;
      goals = fast && thumbs_ok ? "met" : "missed:";
      if (!fast) goals += " throughput";
      if (!thumbs_ok) goals += " thumbnail";
      goal_lines.push_back("goal: " + std::to_string(threads) + " threads at least " +
                           std::to_string(kThroughputGoal).substr(0, 3) +
                           "x the baseline's copies per second: " + met(fast) + " (" +
                           std::to_string(speedup).substr(0, 4) + "x)");
      goal_lines.push_back("goal: " + std::to_string(threads) +
                           " threads, thumbnail median at most the baseline's + 20 %: " +
                           met(thumbs_ok) + " (" + std::to_string(p50).substr(0, 5) + " s against " +
                           std::to_string(base_p50).substr(0, 5) + " s)");
    }
    std::printf(
        "%-7d %6d %7.1fs %7.1fs %9.2f %9.2f %5.2fx %5.2fx %8.3fs %7.3fs %7.3fs %8.3fs %8zu %8.1fs "
        "%7.1fs  %s\n",
        threads, copies, round.wall, round.cpu, rate, base_rate, speedup, cpu_speedup, p50, p95,
        longest,
        base_p50, thumbs, round.lock_waited, round.lock_held, goals.c_str());
    std::fflush(stdout);
  }
  for (const std::string& line : goal_lines) std::printf("%s\n", line.c_str());
  fs::remove_all(temp);
  return 0;
}

int main(int argc, char** argv) {
  return velmar::bench::finish([&] { return run_benchmark(argc, argv); });
}
