// Throughput of the upload copy on many task threads at once, with the window's thumbnail
// beside them: upload copies of image_bench's 4000 × 3000 photo made by 5, 10 and 20
// threads (each copy compared with the first, made alone beforehand), while one more thread
// makes a thumbnail of the same photo within 190 × 190 every 50 ms (shrink-on-load, as the
// thumbnail worker makes them), as a window does while a run goes on. Before them, the
// small-picture row: a 16 × 12 picture shrunk to 6 × 5 and a 760 × 570 one to 190 × 143, one
// after another, 200 times (the fixed cost of a shrink, where libvips compiles its loops again
// for every resampler it builds).
//
// Usage: image_throughput_bench [--copies N] [--rounds R] [--threads 5,10,20] [--dir DIR]
// The baseline is measured in the same run: the same work with libvips' run-time compiled
// loops switched off after its start (this program's --orc off, as the program ran before
// they were guarded). Each measurement runs in a child process of its own (this program with
// --child), ours and the baseline's taking turns, R rounds of N copies each per thread count
// (defaults 3 and 100), so that both meet the same load; the medians of the rounds count, and
// the thumbnails of all rounds.
//
// Printed first, the machine's 1-minute load at the start. Printed per thread count and side:
// the median wall and CPU seconds of a round's copies, copies per second, the thumbnail's
// median, 95th percentile and longest time, and the seconds all threads waited for the orc
// guard's lock and held it; then ours against the baseline (wall "x": copies per second over
// the baseline's; "cpu x": the baseline's CPU seconds over ours) and the goal lines: at least
// 1.4 times the baseline's copies per second at each thread count, the thumbnail's median at
// most the baseline's + 20 %. Exits 1 when a copy differs from its child's first one (a missed
// goal is only printed).

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/atomic_file.h"
#include "base/json.h"
#include "bench_checks.h"
#include "child_runs.h"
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

/// A child's figures as one JSON line on standard output.
void print_json(const Json& figures) { std::cout << figures.dump() << std::endl; }

/// The child of one measurement: "small" (the small-picture row) or "copies" with its
/// thread and copy counts, with libvips' compiled loops on or off.
int run_child(const std::vector<std::string>& args) {
  const std::string& what = args[1];
  const fs::path dir = args[2];
  ensure_vips_started();
  if (args[3] == "off") vips_vector_set_enabled(FALSE);
  if (what == "small") {
    const auto [tiny_ms, medium_ms] = small_pictures(200);
    print_json(
        Json{{"tiny_ms", tiny_ms}, {"medium_ms", medium_ms}, {"loops", compiled_loops_on()}});
    return 0;
  }
  const int threads = std::stoi(args[4]);
  const int copies = std::stoi(args[5]);
  const fs::path photo = dir / "photo_4000x3000.jpg";
  const fs::path temp =
      fs::temp_directory_path() / ("vmst_upload_throughput_" + std::to_string(getpid()));
  fs::remove_all(temp);
  const std::string first = upload_copy(photo, temp, -1);
  check(!first.empty(), "the first upload copy was made");
  const Round round = run_round(photo, temp, first, copies, threads);
  fs::remove_all(temp);
  print_json(Json{{"wall", round.wall},
                  {"cpu", round.cpu},
                  {"lock_waited", round.lock_waited},
                  {"lock_held", round.lock_held},
                  {"differing", round.differing},
                  {"thumbnails", round.thumbnails}});
  return 0;
}

/// One side's rounds at one thread count.
struct Side {
  std::vector<double> walls;
  std::vector<double> cpus;
  std::vector<double> thumbnails;
  double lock_waited = 0;
  double lock_held = 0;
  int differing = 0;
};

void merge(Side& side, const Json& round) {
  side.walls.push_back(round["wall"].get<double>());
  side.cpus.push_back(round["cpu"].get<double>());
  for (const Json& seconds : round["thumbnails"]) side.thumbnails.push_back(seconds.get<double>());
  side.lock_waited += round["lock_waited"].get<double>();
  side.lock_held += round["lock_held"].get<double>();
  side.differing += round["differing"].get<int>();
}

void print_side(const char* name, int threads, int copies, Side& side) {
  const double wall = quantile(side.walls, 0.5);
  const double cpu = quantile(side.cpus, 0.5);
  const std::size_t thumbs = side.thumbnails.size();
  std::printf("%-7d %-9s %6d %7.1fs %7.1fs %9.2f %8.3fs %7.3fs %7.3fs %8zu %8.1fs %7.1fs\n",
              threads, name, copies, wall, cpu, copies / wall, quantile(side.thumbnails, 0.5),
              quantile(side.thumbnails, 0.95), quantile(side.thumbnails, 1.0), thumbs,
              side.lock_waited, side.lock_held);
}

}  // namespace

int run_benchmark(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--child") return run_child(args);
  int copies = 100;
  int rounds = 3;
  std::vector<int> counts = {5, 10, 20};
  fs::path dir = fs::temp_directory_path() / "velmar_image_bench";
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--copies") copies = std::stoi(args[i + 1]);
    if (args[i] == "--rounds") rounds = std::stoi(args[i + 1]);
    if (args[i] == "--threads") counts = thread_counts(args[i + 1]);
    if (args[i] == "--dir") dir = args[i + 1];
  }
  const double load = one_minute_load();
  std::printf("load at start (1-minute average): %.2f\n", load);
  ensure_vips_started();
  make_inputs(dir);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // Ours and the baseline's in turn, the one that goes first changing from round to round.
  const auto both = [&](const std::string& what, const std::string& counts_text, auto&& use) {
    for (int round = 0; round < rounds; ++round) {
      for (int turn = 0; turn < 2; ++turn) {
        const bool ours = (round + turn) % 2 == 0;
        const std::optional<Json> figures =
            run_command(quoted(self) + " --child " + what + " " + quoted(dir.string()) +
                        (ours ? " on " : " off ") + counts_text);
        if (!check(figures.has_value(), "a child ran: " + what + " " + counts_text)) return false;
        use(ours, *figures);
      }
    }
    return true;
  };

  std::vector<double> small[2][2];
  bool loops[2] = {false, false};
  if (!both("small", "", [&](bool ours, const Json& figures) {
        small[ours][0].push_back(figures["tiny_ms"].get<double>());
        small[ours][1].push_back(figures["medium_ms"].get<double>());
        loops[ours] = figures["loops"].get<bool>();
      })) {
    return 1;
  }
  std::printf("run-time compiled loops: ours %s, baseline %s\n", loops[1] ? "on" : "off",
              loops[0] ? "on" : "off");
  std::printf(
      "small pictures (medians of 200 a round): 16x12 to 6x5 %.3f ms (baseline %.3f), "
      "760x570 to 190x143 %.3f ms (baseline %.3f)\n",
      quantile(small[1][0], 0.5), quantile(small[0][0], 0.5), quantile(small[1][1], 0.5),
      quantile(small[0][1], 0.5));

  std::printf("%-7s %-9s %6s %8s %8s %9s %9s %8s %8s %8s %9s %8s\n", "threads", "loops", "copies",
              "wall", "cpu", "copies/s", "thumb p50", "p95", "max", "thumbs", "lock wait", "held");
  std::vector<std::string> goal_lines;
  for (const int threads : counts) {
    Side ours;
    Side base;
    if (!both("copies", std::to_string(threads) + " " + std::to_string(copies),
              [&](bool mine, const Json& figures) { merge(mine ? ours : base, figures); })) {
      return 1;
    }
    check(ours.differing == 0 && base.differing == 0,
          std::to_string(ours.differing + base.differing) + " copies on " +
              std::to_string(threads) + " threads differ from their child's first");
    const double speedup = quantile(base.walls, 0.5) / quantile(ours.walls, 0.5);
    const double cpu_speedup = quantile(base.cpus, 0.5) / quantile(ours.cpus, 0.5);
    const double p50 = quantile(ours.thumbnails, 0.5);
    const double base_p50 = quantile(base.thumbnails, 0.5);
    print_side("on", threads, copies, ours);
    print_side("off", threads, copies, base);
    std::printf(
        "%-7d ours against the baseline: %.2fx copies per second, %.2fx cpu, thumbnail "
        "median %.3f s against %.3f s\n",
        threads, speedup, cpu_speedup, p50, base_p50);
    std::fflush(stdout);
    const bool fast = speedup >= kThroughputGoal;
    const bool thumbs_ok = p50 <= base_p50 * kThumbnailGoal;
    char line[256];
    std::snprintf(line, sizeof line,
                  "goal: %d threads at least %.1fx the baseline's copies per second: %s (%.2fx; "
                  "load at start %.2f)",
                  threads, kThroughputGoal, met(fast).c_str(), speedup, load);
    goal_lines.emplace_back(line);
    std::snprintf(line, sizeof line,
                  "goal: %d threads, thumbnail median at most the baseline's + 20 %%: %s (%.3f s "
                  "against %.3f s; load at start %.2f)",
                  threads, met(thumbs_ok).c_str(), p50, base_p50, load);
    goal_lines.emplace_back(line);
  }
  for (const std::string& line : goal_lines) std::printf("%s\n", line.c_str());
  return 0;
}

int main(int argc, char** argv) {
  return velmar::bench::finish([&] { return run_benchmark(argc, argv); });
}
