// The output folder scan and the galleries built on it, on an output folder of 50,000
// empty images in 500 folders with set modification times: the scan alone, one works-page
// render (a rebuild and an unchanged one) and one pass of the home page's refresh while no
// previews exist (the 1.5 s path). Then the works page's paint of 80 real pictures: the time
// the paint holds the event loop (the decodes run on the thumbnail worker) with nothing
// decoded yet and with every picture kept, and the time until the last picture is placed.
// Needs a display (run under xvfb-run).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_checks.h"
#include "images/thumbnail_worker.h"
#include "testing/png_writer.h"
#include "testing/temp_dir.h"
#include "tk/interp.h"
#include "tk/ui_queue.h"
#include "tk/widget.h"
#include "visual_workspace/visual_workspace.h"
#include "workspace_logic/output_scan.h"
#include "workspace_logic/output_scan_cache.h"

namespace {

namespace fs = std::filesystem;
using velmar::TempDir;

/// The median of `runs` timings of `work`, in milliseconds.
double median_ms(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void make_tree(const fs::path& root) {
  int n = 0;
  for (int folder = 0; folder < 500; ++folder) {
    const fs::path dir = root / ("run_" + std::to_string(folder));
    fs::create_directories(dir);
    for (int i = 0; i < 100; ++i, ++n) {
      const fs::path file = dir / ("image_" + std::to_string(i) + (i % 2 ? ".png" : ".jpg"));
      std::FILE* made = std::fopen(file.c_str(), "wb");
      if (made != nullptr) std::fclose(made);
      fs::last_write_time(file, fs::file_time_type(std::chrono::seconds(1'700'000'000 + n)));
    }
  }
}

/// `count` noisy 1200 × 900 RGB pictures in `root`, newest last.
void make_pictures(const fs::path& root, int count) {
  std::string samples;
  std::uint32_t seed = 1;
  for (int i = 0; i < 1200 * 900 * 3; ++i) {
    seed = seed * 1664525u + 1013904223u;
    samples += static_cast<char>(seed >> 24);
  }
  const std::string bytes = velmar::stored_png_bytes(1200, 900, 2, samples);
  for (int i = 0; i < count; ++i) {
    const fs::path file = root / ("picture_" + std::to_string(i) + ".png");
    std::FILE* made = std::fopen(file.c_str(), "wb");
    if (made == nullptr) continue;
    std::fwrite(bytes.data(), 1, bytes.size(), made);
    std::fclose(made);
    fs::last_write_time(file, fs::file_time_type(std::chrono::seconds(1'700'000'000 + i)));
  }
}

/// Runs the event loop and the posted calls until `done` holds (at most 120 s); the
/// milliseconds it took.
double pump_until(velmar::tk::Interp& interp, velmar::tk::UiQueue& queue,
                  const std::function<bool()>& done) {
  const auto start = std::chrono::steady_clock::now();
  const auto until = start + std::chrono::seconds(120);
  while (!done() && std::chrono::steady_clock::now() < until) {
    for (auto& call : queue.take_all()) call();
    interp.update();
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

/// The works page's paint of 80 real pictures: event-loop time and time to the last picture.
int paint_benchmark(velmar::tk::Interp& interp) {
  TempDir out;
  make_pictures(out.path(), 80);
  const std::string root = out.path().string();
  velmar::tk::UiQueue queue;
  auto cache = std::make_shared<velmar::ThumbnailCache>(16u << 20);
  auto worker = std::make_shared<velmar::ThumbnailWorker>(
      velmar::ThumbnailWorkerSettings{.cache = cache, .threads = 2});
  velmar::tk::Toplevel top(interp.root());
  top.geometry("1400x900+0+0");
  top.grid_columnconfigure(0, {{"-weight", 1}});
  velmar::EditorPage editor(top);
  bool home = true;
  bool other = false;
  velmar::WorkspaceHost host{
      .root = top, .editor = editor, .header_home_active = home, .header_other_active = other};
  host.main_window.output_dir_text = [&] { return root; };
  host.files.main_preview_paths = [] { return std::vector<fs::path>{}; };
  host.files.thumbnails = worker;
  host.files.ui = queue.poster();
  velmar::VisualWorkspace workspace(std::move(host), 0);
  workspace.finish();
  workspace.show_all_works();
  const auto placed = [&] { return workspace.works_pictures().waiting() == 0; };
  pump_until(interp, queue, placed);
  std::vector<double> cold_paint;
  std::vector<double> cold_placed;
  for (int run = 0; run < 3; ++run) {
    cache->clear();
    workspace._all_works_photo_cache.clear();
    workspace.all_works_snapshot.reset();
    cold_paint.push_back(median_ms(1, [&] { workspace._render_all_works(); }));
    cold_placed.push_back(pump_until(interp, queue, placed));
    velmar::bench::check(workspace.all_work_photos.size() == 80, "every picture was placed");
  }
  std::sort(cold_paint.begin(), cold_paint.end());
  std::sort(cold_placed.begin(), cold_placed.end());
  const double kept = median_ms(5, [&] {
    workspace.all_works_snapshot.reset();
    workspace._render_all_works();
  });
  velmar::bench::check(workspace.works_pictures().waiting() == 0, "kept pictures place at once");
  std::printf(
      "works page paint of 80 pictures (1200 x 900): event loop %.1f ms with nothing decoded "
      "(last picture placed %.0f ms later, decoded on 2 threads), %.1f ms with every picture "
      "kept\n",
      cold_paint[1], cold_placed[1], kept);
  return 0;
}

int run_benchmark() {
  TempDir out;
  make_tree(out.path());
  const std::string root = out.path().string();
  std::size_t found = 0;
  const double scan = median_ms(7, [&] { found = velmar::scan_output_images(root).size(); });
  std::printf("output scan: %zu images, median %.1f ms\n", found, scan);
  velmar::bench::check(found == 50000, "the scan found every image");
  velmar::OutputScanCache cache;
  const double first = median_ms(1, [&] { cache.scan(root); });
  const double kept = median_ms(7, [&] { cache.scan(root); });
  std::printf("kept scan: first walk with watches %.1f ms, unchanged median %.3f ms\n", first,
              kept);
  std::filesystem::last_write_time(out.path() / "run_250" / "image_7.png",
                                   fs::file_time_type(std::chrono::seconds(1'800'000'000)));
  const double after_change = median_ms(1, [&] { cache.scan(root); });
  std::printf("kept scan after one file's time changed: %.1f ms (newest now %s)\n", after_change,
              cache.scan(root).front().path.filename().c_str());

  velmar::tk::Interp interp;
  interp.call({"ttk::style", "theme", "use", "clam"});
  velmar::tk::Toplevel top(interp.root());
  top.geometry("1400x900+0+0");
  top.grid_columnconfigure(0, {{"-weight", 1}});
  velmar::EditorPage editor(top);
  bool home = true;
  bool other = false;
  velmar::WorkspaceHost host{
      .root = top, .editor = editor, .header_home_active = home, .header_other_active = other};
  host.main_window.output_dir_text = [&] { return root; };
  host.files.main_preview_paths = [] { return std::vector<fs::path>{}; };
  velmar::VisualWorkspace workspace(std::move(host), 0);
  workspace.finish();
  interp.update();

  workspace.show_all_works();
  interp.update();
  const double rebuild = median_ms(5, [&] {
    workspace.all_works_snapshot.reset();
    workspace._render_all_works();
  });
  const double unchanged = median_ms(7, [&] { workspace._render_all_works(); });
  std::printf("works page render: rebuild of 80 tiles %.1f ms, unchanged %.1f ms\n", rebuild,
              unchanged);

  workspace.show_home();
  interp.update();
  const double refresh = median_ms(7, [&] { workspace._refresh(); });
  std::printf("refresh pass with home shown and no previews: median %.1f ms\n", refresh);
  return paint_benchmark(interp);
}

int main() { return velmar::bench::finish([] { return run_benchmark(); }); }
