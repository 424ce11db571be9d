// Benchmark of input discovery and grouping over a large folder tree, and of recording
// many outputs into one output registry. Prints wall times and the peak resident set.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "records/folder_listing.h"
#include "records/input_discovery.h"
#include "records/output_registry.h"
#include "records/product_grouping.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;
using velmar::PathKeySet;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void report(const char* what, double seconds, std::size_t count) {
  std::printf("%-48s %9.3f s  %8zu items  peak RSS %ld KiB\n", what, seconds, count,
              peak_rss_kib());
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

}  // namespace

int main() {
  velmar::TempDir temp;
  auto start = std::chrono::steady_clock::now();
  const fs::path input = make_tree(temp.path());
  report("create tree (500 folders x 100 files)", seconds_since(start), 50000);

  for (const char* mode : {"自动识别", "递归扫描全部图片"}) {
    start = std::chrono::steady_clock::now();
    const auto groups = velmar::discover_product_groups(input, mode, 3);
    report((std::string("discover_product_groups ") + mode).c_str(), seconds_since(start),
           groups.size());
  }

  // Grouping alone: 50,000 names in one list.
  std::vector<fs::path> names;
  for (const auto& entry : fs::recursive_directory_iterator(input)) {
    if (entry.is_regular_file()) names.push_back(entry.path());
  }
  start = std::chrono::steady_clock::now();
  const auto grouped = velmar::build_groups_from_images(names, 3);
  report("build_groups_from_images (50,000 in one list)", seconds_since(start), grouped.size());

  // 5,000 outputs recorded one after another into one registry.
  const fs::path registry_dir = input / "款式_0";
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < 5000; ++i) {
    velmar::record_generated_output(registry_dir,
                                    input / "生成图片" / ("output_" + std::to_string(i) + ".png"));
  }
  report("record_generated_output x 5,000", seconds_since(start), 5000);

  start = std::chrono::steady_clock::now();
  const PathKeySet registry = velmar::load_generated_output_registry(registry_dir);
  report("load_generated_output_registry (5,000 keys)", seconds_since(start), registry.size());

  start = std::chrono::steady_clock::now();
  const auto excluded = velmar::discover_product_groups(input, "自动识别", 3, &registry);
  report("discover_product_groups with 5,000 excluded", seconds_since(start), excluded.size());
  return 0;
}
