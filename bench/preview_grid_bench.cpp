// The rolling preview grid under a long run: 1,000 previews of 4000 x 3000 JPEG results
// added on the event loop of a real main window (run it under Xvfb). Prints the time per
// add (thumbnails decode with shrink-on-load), the resident memory at milestones and the
// peak, and the toolkit images held; past the 100th card the memory stays flat.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/main_window_test_support.h"
#include "bench_checks.h"
#include "images/test_support.h"
#include "process_meters.h"

namespace {

/// The resident set now, in KiB.
long resident_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int run_benchmark() {
  using namespace velmar;
  constexpr int kFiles = 8;
  constexpr int kAdds = 1000;
  TempDir pictures;
  std::vector<std::filesystem::path> files;
  for (int i = 0; i < kFiles; ++i) {
    const std::string jpeg = test_images::encode(
        test_images::noise_rgb(4000, 3000, 12, static_cast<std::uint32_t>(i + 1)), ".jpg",
        vips::VImage::option()->set("Q", 90));
    files.push_back(pictures.write("result_" + std::to_string(i) + ".jpg", jpeg));
  }
  std::printf("preview grid: %d adds of 4000x3000 JPEGs (%d files, %.1f MB each)\n", kAdds, kFiles,
              static_cast<double>(std::filesystem::file_size(files[0])) / 1e6);

  // For comparison: one full-size decode of the same file, without shrink-on-load.
  {
    const double start = bench::wall_seconds();
    computed_in_memory(decode_image_file(files[0], ReadOrder::sequential).image);
    std::printf("  one full-size decode (for comparison): %.1f ms\n",
                1e3 * (bench::wall_seconds() - start));
  }

  testing::MainWindowFixture f;
  ProductImageApp& app = *f.app;
  f.app->workspace().show_editor();
  f.show_window();

  std::vector<double> seconds;
  for (int i = 1; i <= kAdds; ++i) {
    const double start = bench::wall_seconds();
    app._add_main_preview(files[static_cast<std::size_t>(i % kFiles)]);
    f.interp->update();  // the idle scroll and the geometry work of the new card
    seconds.push_back(bench::wall_seconds() - start);
    if (i == 100 || i == 200 || i == 500 || i == 1000) {
      std::printf("  after %4d adds: resident %6ld KiB, cards %zu, toolkit images %zu\n", i,
                  resident_kib(), app.preview_grid().cards().size(),
                  f.interp->call({"image", "names"}).as_strings().size());
    }
  }
  std::vector<double> sorted = seconds;
  std::sort(sorted.begin(), sorted.end());
  double total = 0;
  for (double s : seconds) total += s;
  std::printf("  per add: mean %.1f ms, median %.1f ms, 95th %.1f ms, max %.1f ms\n",
              1e3 * total / kAdds, 1e3 * sorted[kAdds / 2], 1e3 * sorted[kAdds * 95 / 100],
              1e3 * sorted.back());
  std::printf("  peak resident %ld KiB\n", bench::peak_kib());
  return 0;
}

int main() { return velmar::bench::finish([] { return run_benchmark(); }); }
