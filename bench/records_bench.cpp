// Benchmark of input discovery and grouping over a large folder tree, and of recording
// many outputs into one output registry. Prints wall times, the peak resident set, the
// cost of leaving registered outputs out of discovery (goal: at most 1.2 times plain
// discovery) and the time per record at 1,000 and 5,000 registry entries beside the cost
// of the whole-file rewrite that the registry format demands of every record.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/path_text.h"
#include "records/atomic_writes.h"
#include "records/folder_listing.h"
#include "records/input_discovery.h"
#include "records/output_registry.h"
#include "records/product_grouping.h"
#include "testing/temp_dir.h"
#include "bench_checks.h"

namespace fs = std::filesystem;
using velmar::PathKeySet;

namespace {

using Stopwatch = std::chrono::steady_clock;

double seconds_since(Stopwatch::time_point start) {
  return std::chrono::duration<double>(Stopwatch::now() - start).count();
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void report(const char* what, double seconds, std::size_t count) {
  std::printf("%-52s %9.3f s  %8zu items  peak RSS %ld KiB\n", what, seconds, count,
              peak_rss_kib());
}

// The fastest of `runs` runs of `body`, which returns its item count.
double fastest(int runs, const std::function<std::size_t()>& body, std::size_t& count) {
  double best = 1e9;
  for (int run = 0; run < runs; ++run) {
    const auto start = Stopwatch::now();
    count = body();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

// 500 folders of 100 empty image files each: products of 1 to 4 numbered views and
// some loose names, as photographers' folders tend to hold.
fs::path make_tree(const fs::path& root) {
  const fs::path input = root / "input";
  for (int folder = 0; folder < 500; ++folder) {
    const fs::path dir = input / ("款式_" + std::to_string(folder));
    fs::create_directories(dir);
    int written = 0;
    for (int product = 0; written < 100; ++product) {
      const int views = product % 4 + 1;
      for (int view = 1; view <= views && written < 100; ++view, ++written) {
        const std::string name = "SKU-" + std::to_string(folder * 1000 + product) +
                                 (views == 1 ? "" : "_" + std::to_string(view)) +
                                 (view % 3 == 0 ? ".png" : ".jpg");
        std::ofstream(dir / name).flush();
      }
    }
  }
  return input;
}

// The p-th percentile (0-100) of `values` in ms.
double percentile_ms(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size() - 1));
  return values[at] * 1000.0;
}

// Per-record times of the 500 records that brought the registry up to `entries`, and,
// measured right after each of them, one atomic rewrite of the same registry text
// beside it: the cost of the whole-file rewrite that the format demands of every record.
void report_records(const std::vector<double>& per_record, const std::vector<double>& rewrites,
                    std::size_t entries) {
  const auto window = [&](const std::vector<double>& times) {
    return std::vector<double>(times.begin() + static_cast<long>(entries - 500),
                               times.begin() + static_cast<long>(entries));
  };
  std::printf(
      "record_generated_output at %5zu entries: p50 %.3f ms  p99 %.3f ms per record;"
      " the file rewrite alone p50 %.3f ms  p99 %.3f ms\n",
      entries, percentile_ms(window(per_record), 50), percentile_ms(window(per_record), 99),
      percentile_ms(window(rewrites), 50), percentile_ms(window(rewrites), 99));
}

}  // namespace

int run_benchmark() {
  velmar::TempDir temp;
  auto start = Stopwatch::now();
  const fs::path input = make_tree(temp.path());
  report("create tree (500 folders x 100 files)", seconds_since(start), 50000);

  std::size_t count = 0;
  const double plain = fastest(
      3, [&] { return velmar::discover_product_groups(input, "自动识别", 3).size(); }, count);
  report("discover_product_groups 自动识别 (fastest of 3)", plain, count);
  const double recursive = fastest(
      3, [&] { return velmar::discover_product_groups(input, "递归扫描全部图片", 3).size(); },
      count);
  report("discover_product_groups 递归扫描全部图片 (fastest of 3)", recursive, count);

  // Grouping alone: 50,000 names in one list.
  std::vector<fs::path> names;
  for (const auto& entry : fs::recursive_directory_iterator(input)) {
    if (entry.is_regular_file()) names.push_back(entry.path());
  }
  start = Stopwatch::now();
  const auto grouped = velmar::build_groups_from_images(names, 3);
  report("build_groups_from_images (50,000 in one list)", seconds_since(start), grouped.size());

  // 5,000 outputs recorded one after another into one registry, each timed.
  const fs::path registry_dir = input / "款式_0";
  const fs::path registry_file =
      registry_dir / velmar::path_from_text(velmar::GENERATED_OUTPUT_REGISTRY_NAME);
  std::vector<double> per_record(5000, 0.0);
  std::vector<double> rewrites(5000, 0.0);
  double recording = 0;
  for (int i = 0; i < 5000; ++i) {
    const auto one = Stopwatch::now();
    velmar::record_generated_output(registry_dir,
                                    input / "生成图片" / ("output_" + std::to_string(i) + ".png"));
    per_record[static_cast<std::size_t>(i)] = seconds_since(one);
    recording += per_record[static_cast<std::size_t>(i)];
    if ((i >= 500 && i < 1000) || i >= 4500) {
      const std::string text = velmar::read_file_bytes(registry_file);
      const auto rewrite = Stopwatch::now();
      velmar::atomic_write_text(registry_dir / "rewrite_alone.json", text);
      rewrites[static_cast<std::size_t>(i)] = seconds_since(rewrite);
    }
  }
  fs::remove(registry_dir / "rewrite_alone.json");
  report("record_generated_output x 5,000", recording, 5000);
  report_records(per_record, rewrites, 1000);
  report_records(per_record, rewrites, 5000);

  start = Stopwatch::now();
  const PathKeySet registry = velmar::load_generated_output_registry(registry_dir);
  report("load_generated_output_registry (5,000 keys)", seconds_since(start), registry.size());
  velmar::bench::check(registry.size() == 5000, "the registry holds every recorded output");

  // The registry set holds 5,000 keys of outputs elsewhere and every image of one folder.
  PathKeySet excluded_set = registry;
  for (const fs::path& image : velmar::list_images(input / "款式_1")) {
    excluded_set.insert(velmar::_normalized_path_key(image));
  }
  // Plain and excluding discovery in turn, so that a loaded machine slows both alike.
  const auto plain_run = [&] {
    return velmar::discover_product_groups(input, "自动识别", 3).size();
  };
  const auto excluding_run = [&] {
    return velmar::discover_product_groups(input, "自动识别", 3, &excluded_set).size();
  };
  double plain_best = 1e9;
  double excluded_best = 1e9;
  std::size_t excluded_count = 0;
  for (int round = 0; round < 5; ++round) {
    plain_best = std::min(plain_best, fastest(1, plain_run, count));
    excluded_best = std::min(excluded_best, fastest(1, excluding_run, excluded_count));
  }
  report("discover_product_groups 自动识别, fastest of 5 in turn", plain_best, count);
  report("... with 5,100 excluded, fastest of 5 in turn", excluded_best, excluded_count);
  std::printf("exclusion cost: %.2f x plain discovery (goal at most 1.20)\n",
              excluded_best / plain_best);
  return 0;
}

int main() { return velmar::bench::finish([] { return run_benchmark(); }); }
