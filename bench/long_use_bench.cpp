// Memory over long use of the real main window (run it under Xvfb): 1,000 results saved into
// the output folder the way an image-to-image run saves them (<output>/<product>/<product>_<n>
// .jpg, 25 products, two of the results videos), each reported to the window the way a run
// reports it (its log lines, then the preview posted through the application's handle). In
// between the window is used: the editor page with the rolling preview grid, the home page
// with the recent-works strip and the task page with its preview are shown in turn, each
// drawn by the run-state mirror's own calls; every 10th result the works page is opened (until
// its pictures are placed) and closed again, and the media preview is opened from the newest
// card, stepped back and forth and closed; every 50th result the theme is switched (the two
// looks in turn). Prints the resident memory after 100 and after 1,000 results with what the
// toolkit holds then, and what every closed media preview left behind against the moment
// before it opened: photos, timers (Tcl's and the program's own), Tcl commands (the callbacks
// of bindings and buttons), bindings and widgets. Ends with the two goal lines.

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window_test_support.h"
#include "bench_checks.h"
#include "images/test_support.h"
#include "platform/heap_tuning.h"
#include "process_meters.h"
#include "tk/toolkit_holdings.h"
// Tcl last: its macros must not reach other headers.
#include <tcl.h>

namespace {

namespace fs = std::filesystem;
using namespace velmar;

constexpr int kResults = 1000;
constexpr int kProducts = 25;
/// The results that are videos.
constexpr int kVideoResults[] = {300, 700};

using tk::testing::ToolkitHoldings;

/// Adds the counts of `more` to `sum`.
void add_to(ToolkitHoldings& sum, const ToolkitHoldings& more) {
  sum.photos += more.photos;
  sum.tcl_timers += more.tcl_timers;
  sum.program_timers += more.program_timers;
  sum.commands += more.commands;
  sum.bindings += more.bindings;
  sum.widgets += more.widgets;
}

/// Runs what is ready: the queue pump's pass (window calls and log lines), then every event
/// and idle callback due, until nothing is left.
void run_ready(ProductImageApp& app) {
  app._drain_log_queue();
  while (Tcl_DoOneEvent(TCL_DONT_WAIT | TCL_ALL_EVENTS) != 0) {
  }
}

/// Runs the window for `seconds` of real time, so that short timers fire.
void run_for(ProductImageApp& app, double seconds) {
  const double end = bench::wall_seconds() + seconds;
  while (bench::wall_seconds() < end) {
    run_ready(app);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

/// Runs the window until `done` holds (the worker's results are posted meanwhile), at most a
/// minute; then once more what is ready. Returns whether it held.
template <typename Done>
bool settle(ProductImageApp& app, Done done) {
  const double give_up = bench::wall_seconds() + 60;
  for (;;) {
    run_ready(app);
    if (done()) return true;
    if (bench::wall_seconds() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
}

/// The toplevel windows of class `window_class` directly below the main window.
std::vector<std::string> toplevels_of_class(tk::Interp& interp, const std::string& window_class) {
  std::vector<std::string> found;
  for (const std::string& child : interp.call({"winfo", "children", "."}).as_strings())
    if (interp.call({"winfo", "toplevel", child}).str() == child &&
        interp.call({"winfo", "class", child}).str() == window_class)
      found.push_back(child);
  return found;
}

/// The themed buttons anywhere below `window`.
std::vector<std::string> buttons_below(tk::Interp& interp, const std::string& window) {
  std::vector<std::string> found;
  std::vector<std::string> queue{window};
  while (!queue.empty()) {
    const std::string widget = queue.back();
    queue.pop_back();
    if (interp.call({"winfo", "class", widget}).str() == "TButton") found.push_back(widget);
    for (const std::string& child : interp.call({"winfo", "children", widget}).as_strings())
      queue.push_back(child);
  }
  return found;
}

/// The picture of one product: a 1280 × 1280 JPEG of fine noise (about what a generated
/// result weighs).
std::string product_picture(int product) {
  return test_images::encode(
      test_images::noise_rgb(1280, 1280, 10, static_cast<std::uint32_t>(product + 1)), ".jpg",
      vips::VImage::option()->set("Q", 85));
}

/// Writes `bytes` as `file`, its folder made first.
void write_file(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// What one printed moment shows.
void print_moment(int results, tk::Interp& interp, ProductImageApp& app) {
  const ToolkitHoldings now = tk::testing::toolkit_holdings(interp);
  std::printf("  after %4d results: resident %.1f MB; cards %zu; the toolkit holds %s\n", results,
              static_cast<double>(bench::resident_kib()) / 1024.0,
              app.main_window().preview_grid()->cards().size(), tk::testing::describe(now).c_str());
}

}  // namespace

int run_benchmark() {
  // As the program's start does.
  platform::give_large_blocks_their_own_pages();
  TempDir folder;
  const fs::path out = folder / "out";
  std::vector<std::string> pictures;
  for (int product = 0; product < kProducts; ++product)
    pictures.push_back(product_picture(product));
  std::printf(
      "long use: %d results of %d products (1280x1280 JPEGs, %.0f KB each; results %d and %d "
      "videos) saved into the output folder and shown by the main window\n",
      kResults, kProducts, static_cast<double>(pictures[0].size()) / 1e3, kVideoResults[0],
      kVideoResults[1]);

  testing::MainWindowFixture f;
  ProductImageApp& app = *f.app;
  tk::Interp& interp = *f.interp;
  VisualWorkspace& workspace = app.workspace();
  app.main_window().vars().output_dir_var.set(out.string());
  bench::check(f.show_window(), "the main window is on the screen");
  run_ready(app);
  const std::string task_key = workspace.entry_tables()->IMG2IMG_METHODS.at(1).key;
  workspace._open_img2img_playbook(task_key, 1, "主图");
  bench::check(workspace.task_page_ready, "the task page opens");
  workspace.show_editor();
  run_ready(app);
  const std::shared_ptr<AppLink> link = app.app_link();

  long resident_at_100 = 0;
  ToolkitHoldings left_by_previews;
  long previews_opened = 0;
  ToolkitHoldings works_page_holds;
  bool light = false;
  const double started = bench::wall_seconds();
  for (int i = 1; i <= kResults; ++i) {
    // The run saves the result into its product's folder and reports it.
    const int product = (i - 1) % kProducts;
    const std::string base = "product_" + std::to_string(product + 1);
    const bool video =
        std::find(std::begin(kVideoResults), std::end(kVideoResults), i) != std::end(kVideoResults);
    const fs::path file = out / base / (base + "_" + std::to_string(i) + (video ? ".mp4" : ".jpg"));
    write_file(file,
               video ? std::string(4096, '\x01') : pictures[static_cast<std::size_t>(product)]);
    link->log("任务完成：" + base + "，第 " + std::to_string(i) + " 张");
    link->log("已保存：" + file.filename().string());
    link->post([file](ProductImageApp& a) { a._show_saved_result(file); });
    bench::check(settle(app, [&] { return app.main_window().preview_grid()->pending() == 0; }),
                 "result " + std::to_string(i) + " made its card");

    // The page shown in turn, drawn as the run-state mirror's pass draws it.
    switch (i % 3) {
      case 0:
        workspace.show_editor();
        break;
      case 1:
        workspace.show_home();
        if (workspace.render_gallery) workspace.render_gallery();
        settle(app, [&] { return workspace.home_pictures().waiting() == 0; });
        break;
      default:
        workspace.show_img2img_task();
        workspace.task_page->_render_task_preview();
        settle(app, [&] { return workspace.task_page->task_preview_pending() == 0; });
        break;
    }

    if (i % 10 == 0) {
      // The works page, opened until its pictures are placed, then closed.
      const ToolkitHoldings before = tk::testing::toolkit_holdings(interp);
      workspace.show_all_works();
      bench::check(settle(app, [&] { return workspace.works_pictures().waiting() == 0; }),
                   "the works page placed its pictures");
      workspace.show_home();
      run_ready(app);
      works_page_holds =
          tk::testing::holdings_beyond(before, tk::testing::toolkit_holdings(interp));
    }
    if (i % 10 == 5) {
      // The media preview from the newest card, stepped back and forth, then closed as the
      // window manager closes it.
      workspace.show_editor();
      run_for(app, 0.2);  // what the page's showing armed has run
      const ToolkitHoldings before = tk::testing::toolkit_holdings(interp);
      const std::vector<std::string> names_before = tk::testing::toolkit_names(interp);
      interp.call(
          {"event", "generate", app.main_window().preview_grid()->cards().back()->image->path(), "<Button-1>"});
      run_ready(app);
      const std::vector<std::string> opened = toplevels_of_class(interp, "MediaPreview");
      if (bench::check(opened.size() == 1, "the media preview opens")) {
        ++previews_opened;
        for (const char* step : {"◀ 上一个", "下一个 ▶"}) {
          for (const std::string& button : buttons_below(interp, opened[0]))
            if (interp.call({button, "cget", "-text"}).str() == step)
              interp.call({button, "invoke"});
          run_ready(app);
        }
        interp.call({"destroy", opened[0]});
      }
      run_ready(app);
      const ToolkitHoldings left =
          tk::testing::holdings_beyond(before, tk::testing::toolkit_holdings(interp));
      if (std::getenv("VELMAR_BENCH_DETAIL") && left != ToolkitHoldings{})
        for (const std::string& name :
             tk::testing::names_beyond(names_before, tk::testing::toolkit_names(interp)))
          std::printf("    result %d: the closed media preview left %s\n", i, name.c_str());
      add_to(left_by_previews, left);
    }
    if (i % 50 == 0) {
      light = !light;
      app._apply_color_theme(light ? "light" : "dark");
      run_ready(app);
    }
    // With VELMAR_BENCH_DETAIL: every 50 results the resident set beside the allocator's
    // figures and the photos the galleries keep.
    if (std::getenv("VELMAR_BENCH_DETAIL") && i % 50 == 0) {
      settle(app, [] { return true; });
      const struct mallinfo2 heap = mallinfo2();
      std::printf(
          "    %4d: resident %.1f MB; heap %.1f MB (in use %.1f, free %.1f), mapped %.1f MB; "
          "photos %zu, strip kept %zu, works kept %zu\n",
          i, static_cast<double>(bench::resident_kib()) / 1024.0,
          static_cast<double>(heap.arena) / 1048576.0,
          static_cast<double>(heap.uordblks) / 1048576.0,
          static_cast<double>(heap.fordblks) / 1048576.0,
          static_cast<double>(heap.hblkhd) / 1048576.0,
          interp.call({"image", "names"}).as_strings().size(), workspace._home_photo_cache.size(),
          workspace._all_works_photo_cache.size());
    }
    if (i == 100 || i == kResults) {
      workspace.show_editor();
      settle(app, [] { return true; });
      print_moment(i, interp, app);
      if (i == 100) resident_at_100 = bench::resident_kib();
    }
  }
  const double growth_mb = static_cast<double>(bench::resident_kib() - resident_at_100) / 1024.0;
  std::printf("  %d results in %.0f s; peak resident %.1f MB\n", kResults,
              bench::wall_seconds() - started, static_cast<double>(bench::peak_kib()) / 1024.0);
  std::printf(
      "  the works page, closed, keeps for its next showing beyond what the window held before "
      "it opened: %s\n",
      tk::testing::describe(works_page_holds).c_str());
  std::printf("  %ld media previews opened and closed left behind: %s\n", previews_opened,
              tk::testing::describe(left_by_previews).c_str());
  bench::check(app.main_window().preview_grid()->total() == kResults, "every result was counted");

  std::printf("goal: resident growth from 100 to 1,000 results at most 20 MB: %s (%.1f MB)\n",
              growth_mb <= 20 ? "met" : "missed", growth_mb);
  std::printf(
      "goal: closed windows leave no photos, timers or bindings behind: %s (%s over %ld "
      "media previews)\n",
      left_by_previews == ToolkitHoldings{} ? "met" : "missed",
      tk::testing::describe(left_by_previews).c_str(), previews_opened);
  return 0;
}

int main() {
  return velmar::bench::finish([] { return run_benchmark(); });
}
