// The home page's show after every card picture changed (an entry bundle installed): 36 home
// entries whose pictures are noise PNGs of 1128 x 453, each written anew before the show.
// Times every event-loop callback from the show until the last card is painted (the
// pictures are decoded on the home page's worker), and the time until then; then a theme
// switch with the same pictures, and, beside both, the same show with the pictures decoded
// on the event loop (a workspace whose queue drops posts). Goal lines: no event-loop
// callback over 30 ms, every card painted within 1 s. Needs a display (run under xvfb-run).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/atomic_file.h"
#include "bench_checks.h"
#include "catalog/tables.h"
#include "images/test_support.h"
#include "testing/temp_dir.h"
#include "tk/interp.h"
#include "tk/ui_queue.h"
#include "tk/widget.h"
#include "visual_workspace/visual_workspace.h"
// Tcl last: its macros must not reach other headers.
#include "event_loop_times.h"

namespace {

namespace fs = std::filesystem;
using velmar::TempDir;

constexpr int kCards = 36;
constexpr int kRounds = 3;

/// Writes a noise picture of 1128 x 453 for every entry in `folder`/entry_cards.
void write_pictures(const fs::path& folder, std::uint32_t seed) {
  fs::create_directories(folder / "entry_cards");
  for (int i = 0; i < kCards; ++i) {
    const auto picture_seed = static_cast<std::uint32_t>(seed * kCards + i);
    velmar::write_file_bytes(
        folder / "entry_cards" / ("bench_" + std::to_string(i) + ".png"),
        velmar::test_images::png_of(velmar::test_images::noise_rgb(1128, 453, 127, picture_seed)));
  }
}

/// What one measured step held the event loop for, and how long until every card showed.
struct StepTimes {
  double longest_ms = 0;
  double painted_ms = 0;
};

/// Whether every card of `workspace` shows a picture and none is on its way.
bool all_painted(velmar::tk::Interp& interp, velmar::VisualWorkspace& workspace) {
  if (workspace.home_picture_decodes()->pending() != 0) return false;
  for (const auto& card : workspace.cards)
    if (interp.call({card->path(), "find", "all"}).as_strings().empty()) return false;
  return true;
}

/// Runs `step` as one callback, then the event loop one turn at a time (each timed) until
/// every card is painted; at most 60 s.
StepTimes measure(velmar::tk::Interp& interp, velmar::VisualWorkspace& workspace,
                  const std::function<void()>& step) {
  StepTimes times;
  const double start = velmar::bench::wall_seconds();
  step();
  times.longest_ms = 1e3 * (velmar::bench::wall_seconds() - start);
  while (!all_painted(interp, workspace) && velmar::bench::wall_seconds() - start < 60) {
    const velmar::bench::EventTurns turns = velmar::bench::run_pending_turns();
    times.longest_ms = std::max(times.longest_ms, 1e3 * turns.longest);
    if (turns.total == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  times.painted_ms = 1e3 * (velmar::bench::wall_seconds() - start);
  velmar::bench::check(all_painted(interp, workspace), "every card was painted");
  return times;
}

/// A workspace in `top` with 36 home entries whose pictures lie in `assets`; its pictures
/// come back through `ui` (a default poster: decoded on the event loop).
struct Home {
  Home(velmar::tk::Toplevel& top, const fs::path& assets, velmar::tk::UiPoster ui) : editor(top) {
    velmar::catalog::EntryTables tables = velmar::catalog::builtin_entry_tables();
    tables.METHODS.clear();
    for (int i = 0; i < kCards; ++i)
      tables.METHODS.push_back({"入口 " + std::to_string(i), "", "bench_" + std::to_string(i)});
    snapshot = std::make_shared<const velmar::catalog::EntryTables>(tables);
    velmar::WorkspaceHost host{
        .root = top, .editor = editor, .header_home_active = home, .header_other_active = other};
    host.catalog_view.entry_tables = [this] { return snapshot; };
    host.catalog_view.asset_path = [assets](std::string_view name) { return assets / name; };
    host.main_window.ui_theme = [this] { return theme; };
    host.files.main_preview_paths = [] { return std::vector<fs::path>{}; };
    host.files.ui = std::move(ui);
    workspace.emplace(std::move(host), 0);
    workspace->finish();
  }
  velmar::EditorPage editor;
  bool home = true;
  bool other = false;
  std::string theme = "dark";
  velmar::catalog::EntryTablesSnapshot snapshot;
  std::optional<velmar::VisualWorkspace> workspace;
};

/// The show of the home page after every picture changed, `kRounds` times: the worst figures.
StepTimes show_after_change(velmar::tk::Interp& interp, Home& home, const fs::path& assets,
                            std::uint32_t& seed) {
  StepTimes worst;
  for (int round = 0; round < kRounds; ++round) {
    home.workspace->show_all_works();
    interp.update();
    write_pictures(assets, ++seed);
    const StepTimes times = measure(interp, *home.workspace, [&] { home.workspace->show_home(); });
    worst.longest_ms = std::max(worst.longest_ms, times.longest_ms);
    worst.painted_ms = std::max(worst.painted_ms, times.painted_ms);
  }
  return worst;
}

/// A theme switch each way with the same pictures: the worst figures.
StepTimes theme_switches(velmar::tk::Interp& interp, Home& home) {
  StepTimes worst;
  for (const bool light : {true, false}) {
    home.theme = light ? "light" : "dark";
    const StepTimes times = measure(interp, *home.workspace, [&] {
      home.workspace->apply_theme(light, light ? "#f0f0f0" : "#202020");
    });
    worst.longest_ms = std::max(worst.longest_ms, times.longest_ms);
    worst.painted_ms = std::max(worst.painted_ms, times.painted_ms);
  }
  return worst;
}

int run_benchmark() {
  velmar::tk::Interp interp;
  interp.call({"ttk::style", "theme", "use", "clam"});
  TempDir assets;
  std::uint32_t seed = 1;
  write_pictures(assets.path(), seed);

  velmar::tk::UiQueue queue;
  velmar::tk::QueuePump pump(interp, queue, 5);
  pump.start();
  StepTimes worker_show;
  StepTimes worker_theme;
  {
    velmar::tk::Toplevel top(interp.root());
    top.geometry("1920x1080+0+0");
    top.grid_columnconfigure(0, {{"-weight", 1}});
    Home home(top, assets.path(), queue.poster());
    measure(interp, *home.workspace, [] {});  // the start's paint
    worker_show = show_after_change(interp, home, assets.path(), seed);
    worker_theme = theme_switches(interp, home);
  }
  StepTimes loop_show;
  StepTimes loop_theme;
  {
    velmar::tk::Toplevel top(interp.root());
    top.geometry("1920x1080+0+0");
    top.grid_columnconfigure(0, {{"-weight", 1}});
    Home home(top, assets.path(), velmar::tk::UiPoster());
    measure(interp, *home.workspace, [] {});
    loop_show = show_after_change(interp, home, assets.path(), seed);
    loop_theme = theme_switches(interp, home);
  }
  std::printf(
      "show of 主页 after every picture changed (%d cards, 1128x453 noise PNGs, worst of %d): "
      "longest event-loop callback %.1f ms, every card painted after %.0f ms (decoded on the "
      "worker); decoded on the event loop: longest callback %.1f ms, painted after %.0f ms\n",
      kCards, kRounds, worker_show.longest_ms, worker_show.painted_ms, loop_show.longest_ms,
      loop_show.painted_ms);
  std::printf(
      "theme switch with the same pictures (each way): longest event-loop callback %.1f ms, "
      "every card painted after %.0f ms (decoded on the worker); decoded on the event loop: "
      "longest callback %.1f ms\n",
      worker_theme.longest_ms, worker_theme.painted_ms, loop_theme.longest_ms);
  std::printf("goal: no event-loop callback over 30 ms: %s (%.1f ms)\n",
              worker_show.longest_ms <= 30 ? "met" : "missed", worker_show.longest_ms);
  std::printf("goal: every card painted within 1 s: %s (%.0f ms)\n",
              worker_show.painted_ms <= 1000 ? "met" : "missed", worker_show.painted_ms);
  return 0;
}

}  // namespace

int main() {
  return velmar::bench::finish([] { return run_benchmark(); });
}
