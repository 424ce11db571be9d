// The rolling preview grid under a run's results: 200 previews of 4000 x 3000 JPEG results
// added to a real main window (run it under Xvfb), the first 100 making cards, the next 100
// refilling the oldest. Each add is driven as the event loop would run it: the request (the
// pump's call of the add), then, once the thumbnail worker has posted the finished pixels,
// the pump pass that makes the card and the event-loop turns that draw it, each turn timed on
// its own. Prints the event-loop time per add (the sum of those callbacks; the waits in
// between are the worker's and not counted), the longest single callback, the time from request to
// card, the resident memory and the toolkit images held; every add decodes its file anew (each
// file's time is moved on before it is added again, so the thumbnail cache never answers).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window_test_support.h"
#include "bench_checks.h"
#include "images/test_support.h"
#include "images/thumbnail.h"
#include "process_meters.h"
// Last: it brings Tcl's macros.
#include "event_loop_times.h"

int run_benchmark() {
  using namespace velmar;
  constexpr int kFiles = 8;
  constexpr int kAdds = 200;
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

  // What one add cost on the event loop when the thumbnail was decoded there.
  {
    std::vector<double> decodes;
    for (int i = 0; i < 5; ++i) {
      const double start = bench::wall_seconds();
      image_thumbnail(files[static_cast<std::size_t>(i)], {145, 135});
      decodes.push_back(bench::wall_seconds() - start);
    }
    std::printf(
        "  one thumbnail decode with shrink-on-load (the event loop's share before): "
        "median %.1f ms\n",
        1e3 * bench::median(decodes));
  }

  testing::MainWindowFixture f;
  ProductImageApp& app = *f.app;
  f.app->workspace().show_editor();
  f.show_window();
  f.interp->update();
  app._drain_log_queue();

  std::vector<bench::AddTimes> adds;
  const auto first_time = std::filesystem::last_write_time(files[0]);
  for (int i = 1; i <= kAdds; ++i) {
    const std::filesystem::path& file = files[static_cast<std::size_t>(i % kFiles)];
    std::filesystem::last_write_time(file, first_time + std::chrono::seconds(i));
    bench::AddTimes add;
    const double requested = bench::wall_seconds();
    app._add_main_preview(file);
    const double request = bench::wall_seconds() - requested;
    // The worker decodes meanwhile; the event loop is free. Each pump pass that runs once
    // something is queued counts, until the card is made.
    double pump = 0;
    const double give_up = requested + 30;
    while (app.main_window().preview_grid()->pending() > 0 && bench::wall_seconds() < give_up) {
      if (app.window_ui_queue().size() == 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      const double pump_start = bench::wall_seconds();
      app._drain_log_queue();  // the pump pass that makes the card
      const double pass = bench::wall_seconds() - pump_start;
      pump += pass;
      add.longest_callback = std::max(add.longest_callback, pass);
    }
    // The event-loop turns that follow (the idle scroll, the geometry work and the drawing of
    // the card), each timed on its own: one turn is one callback the user may wait on.
    const bench::EventTurns drawing = bench::run_pending_turns();
    const double draw = drawing.total;
    const double longest_turn = drawing.longest;
    if (std::getenv("VELMAR_BENCH_DETAIL"))
      std::printf("    add %d: request %.2f pump %.2f drawing turns %.2f (longest %.2f) ms\n", i,
                  1e3 * request, 1e3 * pump, 1e3 * draw, 1e3 * longest_turn);
    add.event_loop = request + pump + draw;
    add.longest_callback = std::max({add.longest_callback, request, longest_turn});
    add.to_card = bench::wall_seconds() - requested;
    adds.push_back(add);
    if (i == 100 || i == 200) {
      std::printf("  after %4d adds: resident %6ld KiB, cards %zu, toolkit images %zu\n", i,
                  bench::resident_kib(), app.main_window().preview_grid()->cards().size(),
                  f.interp->call({"image", "names"}).as_strings().size());
    }
  }
  bench::check(app.main_window().preview_grid()->pending() == 0, "every add made its card");
  bench::check(app.main_window().preview_grid()->cards().size() == 100, "100 cards after 200 adds");
  bench::check(app.main_window().preview_grid()->cards().back()->number == kAdds,
               "the newest card is number 200");

  const std::vector<bench::AddTimes> making(adds.begin(), adds.begin() + 100);
  const std::vector<bench::AddTimes> refilling(adds.begin() + 100, adds.end());
  bench::print_add_times("cards 1-100 made", making);
  bench::print_add_times("cards refilled", refilling);
  std::printf("  peak resident %ld KiB\n", bench::peak_kib());

  std::vector<double> loop;
  double longest = 0;
  for (const bench::AddTimes& add : making) {
    loop.push_back(add.event_loop);
    longest = std::max(longest, add.longest_callback);
  }
  const double per_add_ms = 1e3 * bench::median(loop);
  std::printf(
      "goal: preview add event-loop time at most 15 ms: %s (%.2f ms median over 100 adds)\n",
      per_add_ms <= 15 ? "met" : "missed", per_add_ms);
  std::printf("goal: no single callback over 30 ms: %s (%.2f ms longest over 100 adds)\n",
              1e3 * longest <= 30 ? "met" : "missed", 1e3 * longest);
  return 0;
}

int main() {
  return velmar::bench::finish([] { return run_benchmark(); });
}
