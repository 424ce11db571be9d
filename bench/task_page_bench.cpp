// Benchmark of the image-to-image task page (run under Xvfb): filling the page for the
// largest playbook (48 styles, 40 saved prompts), a switch to a playbook of another kind on
// the event loop, the result preview of 30 large results (first drawn, then redrawn after one
// more result with the others' thumbnails kept), and the hover popup's sizing of a
// 5,000-character prompt with the widths of the editor font measured once per code point.
// Prints wall times. A preview redraw is driven as the event loop would run it: the redraw
// itself, then, whenever the thumbnail worker has posted finished pixels, the pump pass that
// places their tiles, then the event-loop turns that draw them, each callback timed on its
// own. Its event-loop time is the sum of those callbacks (the waits in between are the
// worker's and not counted); it ends with the goal line for that time.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/text.h"
#include "bench_checks.h"
#include "images/test_support.h"
#include "images/thumbnail_worker.h"
#include "images/vips_image.h"
#include "process_meters.h"
#include "testing/temp_dir.h"
#include "tk/interp.h"
#include "tk/ui_queue.h"
#include "tk/widget.h"
#include "visual_workspace/task_page.h"
#include "workspace_logic/prompt_popup.h"
#include "workspace_logic/prompt_store.h"
#include "workspace_logic/test_support.h"
// Tcl last: its macros must not reach other headers.
#include <tcl.h>

namespace {

using namespace velmar;

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

/// The figures of one preview redraw, in milliseconds.
struct RedrawTimes {
  double event_loop = 0;        // the sum of its event-loop callbacks
  double longest_callback = 0;  // the longest of them
  double to_tiles = 0;          // from the redraw to its last tile drawn, waits included
  std::size_t tiles = 0;
};

/// Times the callback `call` on the event loop into `times`.
template <typename Call>
auto timed(RedrawTimes& times, Call&& call) {
  const double start = bench::wall_seconds();
  auto result = call();
  const double took = 1e3 * (bench::wall_seconds() - start);
  times.event_loop += took;
  times.longest_callback = std::max(times.longest_callback, took);
  return result;
}

/// Redraws the preview of `page` and runs what follows on the event loop until every tile is
/// placed and drawn: the pump passes of `pump` once the worker has queued results, then the
/// event loop's turns (at most a minute).
RedrawTimes time_redraw(TaskPage& page, tk::UiQueue& queue, tk::QueuePump& pump) {
  RedrawTimes times;
  const double start = bench::wall_seconds();
  timed(times, [&] {
    page._render_task_preview();
    return 0;
  });
  while (page.task_preview_pending() > 0 && bench::wall_seconds() < start + 60) {
    if (queue.size() == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    timed(times, [&] { return pump.drain(); });
  }
  while (timed(times, [] { return Tcl_DoOneEvent(TCL_DONT_WAIT | TCL_ALL_EVENTS); }) != 0) {
  }
  times.to_tiles = 1e3 * (bench::wall_seconds() - start);
  times.tiles = page.task_preview_photos().size();
  return times;
}

void print_redraw(const char* name, const RedrawTimes& times) {
  std::printf(
      "%s: event-loop time %.1f ms (longest single callback %.1f ms), redraw to last tile "
      "%.1f ms, %zu tiles\n",
      name, times.event_loop, times.longest_callback, times.to_tiles, times.tiles);
}

}  // namespace

int run_benchmark() {
  tk::Interp interp;
  interp.call({"ttk::style", "theme", "use", "clam"});
  tk::Toplevel top{interp.root()};
  top.geometry("1600x1000+0+0");
  tk::TtkFrame frame{top};
  frame.pack({{"-fill", "both"}, {"-expand", true}});
  testing::TaskTestCatalog catalog;
  std::vector<StyleDefinition> styles{{"自定义大", std::nullopt, ""}};
  for (int i = 1; i < 48; ++i)
    styles.push_back({"风格" + std::to_string(i), std::nullopt, "提示词 " + std::to_string(i)});
  catalog.maps->CATALOG_STYLE_DEFINITIONS.set({"style_transfer", "大玩法"}, styles);
  TempDir store;
  std::vector<std::string> saved;
  for (int i = 0; i < 40; ++i) saved.push_back(std::string(200, 'x'));
  save_task_prompts(store / "saved_custom_prompts.json", "style_transfer::大玩法::", saved,
                    real_clock(), {});
  // Every binding of the page on a variable of its own.
  std::vector<std::unique_ptr<tk::StringVar>> vars;
  TaskPageHost host{top};
  using V = TaskPageVariables;
  for (tk::Variable* V::*member : {&V::input_dir,
                                   &V::output_dir,
                                   &V::storage_mode,
                                   &V::image_ratio,
                                   &V::image_size_level,
                                   &V::quality,
                                   &V::image_background,
                                   &V::format,
                                   &V::concurrency,
                                   &V::art_style,
                                   &V::artist_style,
                                   &V::pattern_layout,
                                   &V::ornament_pattern,
                                   &V::similarity,
                                   &V::output_language,
                                   &V::ref_mode,
                                   &V::max_refs,
                                   &V::group_mode,
                                   &V::builtin_prompt_kind,
                                   &V::builtin_product_name,
                                   &V::builtin_product_length,
                                   &V::builtin_product_width,
                                   &V::builtin_product_height,
                                   &V::pet_outfit_requirement,
                                   &V::hot_element_text})
    host.bindings.variables.*member =
        vars.emplace_back(std::make_unique<tk::StringVar>(interp)).get();
  catalog::EntryTablesSnapshot published;
  host.entry_tables = [&] { return testing::republish(published, catalog.tables); };
  host.maps = catalog.maps.get();
  host.asset_path = [&](std::string_view name) { return store / std::string(name); };
  host.saved_prompts_file = [&] { return store / "saved_custom_prompts.json"; };
  std::vector<std::filesystem::path> results;
  host.main_preview_paths = [&] { return results; };
  std::int64_t revision = 0;
  host.main_preview_revision = [&] { return revision; };
  // The window's thumbnail worker and event-loop queue; the pump is drained by hand, so
  // each of its passes is timed.
  tk::UiQueue ui_queue;
  tk::QueuePump pump(interp, ui_queue, 1000);
  auto thumbnails = std::make_shared<ThumbnailWorker>(ThumbnailWorkerSettings{
      .cache = std::make_shared<ThumbnailCache>(16u << 20), .threads = 2, .name = "thumbnails"});
  host.thumbnails = thumbnails;
  host.ui = ui_queue.poster();
  auto start = std::chrono::steady_clock::now();
  TaskPage page(frame, std::move(host));
  interp.update();
  std::printf("build of the page: %.1f ms\n", ms_since(start));

  start = std::chrono::steady_clock::now();
  page.populate("style_transfer", 1, "大玩法");
  std::printf("populate, 48 styles and 40 saved prompts: %.1f ms\n", ms_since(start));
  start = std::chrono::steady_clock::now();
  interp.update();
  std::printf("  then the queued layouts on the event loop: %.1f ms\n", ms_since(start));

  start = std::chrono::steady_clock::now();
  page.populate("detail_page", 1, "主图");
  interp.update();
  std::printf("switch to a one-click playbook, layouts included: %.1f ms\n", ms_since(start));

  ensure_vips_started();
  const std::string big = test_images::encode(test_images::noise_rgb(3840, 2160), ".jpg");
  for (int i = 0; i < 30; ++i)
    results.push_back(store.write("r" + std::to_string(i) + ".jpg", big));
  const RedrawTimes first = time_redraw(page, ui_queue, pump);
  print_redraw("preview of 30 results of 3840x2160, none kept (decoded on the worker)", first);
  bench::check(first.tiles == 30, "the first redraw shows 30 tiles");
  results.push_back(store.write("r30.jpg", big));
  ++revision;
  const RedrawTimes again = time_redraw(page, ui_queue, pump);
  print_redraw("  redraw after one more result (29 thumbnails kept from the last one)", again);
  bench::check(again.tiles == 30, "the redraw after one more result shows 30 tiles");

  const std::string font = "{Microsoft YaHei UI} 11";
  std::map<char32_t, int> widths;
  const auto measure = [&](char32_t c) {
    auto [it, added] = widths.try_emplace(c, 0);
    if (added)
      it->second = static_cast<int>(
          interp.call({"font", "measure", font, std::string(utf8_encode(c))}).as_int());
    return it->second;
  };
  std::string prompt;
  for (int i = 0; i < 5000; ++i) prompt += (i % 7 == 0) ? "a" : "字";
  start = std::chrono::steady_clock::now();
  const PopupSize size =
      popup_size(prompt, 1600, 1000, 1920, 1080, measure,
                 static_cast<int>(interp.call({"font", "metrics", font, "-linespace"}).as_int()));
  std::printf("popup size for 5,000 characters: %.2f ms (%dx%d, %d lines, %zu widths measured)\n",
              ms_since(start), size.width, size.height, size.lines, widths.size());
  start = std::chrono::steady_clock::now();
  popup_size(prompt, 1600, 1000, 1920, 1080, measure, 20);
  std::printf("  again with the widths cached: %.2f ms\n", ms_since(start));
  page.populate("style_transfer", 1, "大玩法");
  interp.update();
  page.task_prompt_texts()[0]->erase("1.0", "end");
  page.task_prompt_texts()[0]->insert("1.0", prompt);
  start = std::chrono::steady_clock::now();
  page._show_prompt_popup(0);
  interp.update();
  std::printf("popup opened on a 5,000-character row, drawn: %.1f ms\n", ms_since(start));
  page._hide_prompt_popup();

  constexpr double kGoalMs = 150;
  std::printf(
      "goal: task page redraw of 30 4K results at most 150 ms of event-loop time: %s (%.1f ms)\n",
      first.event_loop <= kGoalMs ? "met" : "missed", first.event_loop);
  return 0;
}

int main() {
  return velmar::bench::finish([] { return run_benchmark(); });
}
