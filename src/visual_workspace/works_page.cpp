/*
 * Draws the grid of saved pictures and keeps it fitted to its canvas. A render scans the output
 * folder, sums up what it would show in a signature and stops there when the last drawn signature
 * is equal; otherwise it destroys the old widgets and lays out new ones. Loading more and resizing
 * both end in that render, the first at once and the second after a pause.
 */
#include <algorithm>

#include "visual_workspace/scroll_region.h"
#include "visual_workspace/visual_workspace.h"
#include "workspace_logic/grid_rules.h"
#include "workspace_logic/output_scan.h"

namespace velmar {

void VisualWorkspace::_render_all_works() {
  all_works_render_job.reset();
  // Tk reports a width of 1 for a canvas that has not been laid out yet; the floor of 300 keeps
  // such a value out of the column count.
  const int width = std::max(300, all_works_canvas().winfo_width());
  // The scan's own times: a file gone between the listing and its status is not listed.
  const std::vector<OutputImage>& found =
      output_scan_.scan(app_.main_window.output_dir_text ? app_.main_window.output_dir_text() : "");
  // A negative limit counts as 0 here, since the cast would otherwise turn it into a huge count.
  const std::size_t count =
      std::min(found.size(), static_cast<std::size_t>(std::max(0, _all_works_limit)));
  WorksSignature next;
  std::vector<std::filesystem::path> shown;
  for (std::size_t i = 0; i < count; ++i) {
    next.files.emplace_back(found[i].path.string(), found[i].mtime_ns);
    shown.push_back(found[i].path);
  }
  // Whole steps of 40 px, so small width changes leave the signature equal: 419 and 420 both give
  // 10, while 440 gives 11 and rebuilds the grid.
  next.width_step = width / 40;
  next.limit = _all_works_limit;
  if (all_works_snapshot && *all_works_snapshot == next) return;
  all_works_snapshot = next;

  tk::Widget& inner = all_works_inner();
  works_pictures_->begin(shown);
  works_tiles_.clear();
  for (const std::string& child : inner.winfo_children()) interp().call({"destroy", child});
  if (shown.empty()) {
    auto empty = std::make_unique<tk::TtkLabel>(
        inner, tk::Options{{"-text", "暂无作品。"}, {"-style", "PS.Workspace.TLabel"}});
    empty->grid({{"-row", 0}, {"-column", 0}, {"-pady", 40}});
    works_tiles_.push_back(std::move(empty));
    return;
  }
  const int columns = works_columns(width);
  for (int column = 0; column < columns; ++column)
    inner.grid_columnconfigure(column, {{"-weight", 1}, {"-uniform", "all_works_columns"}});
  for (int i = 0; i < static_cast<int>(shown.size()); ++i) {
    auto tile =
        std::make_unique<tk::TtkFrame>(inner, tk::Options{{"-style", "PS.Workspace.TFrame"}});
    // Tiles fill row by row: with 3 columns, tile 7 goes to row 2, column 1.
    tile->grid({{"-row", i / columns},
                {"-column", i % columns},
                {"-padx", 7},
                {"-pady", 7},
                {"-sticky", "n"}});
    works_pictures_->fill(*tile, shown[static_cast<std::size_t>(i)], open_as_shown(shown));
    works_tiles_.push_back(std::move(tile));
  }
  if (found.size() > shown.size()) {
    auto more = std::make_unique<tk::TtkButton>(
        inner, tk::Options{{"-text", "加载更多作品（剩余 " +
                                         std::to_string(found.size() - shown.size()) + " 张）"},
                           {"-style", "Workspace.TButton"}});
    more->configure({{"-command", more->command([this] { _load_more_works(); })}});
    more->grid({{"-row", rows_for(static_cast<int>(shown.size()), columns)},
                {"-column", 0},
                {"-columnspan", columns},
                {"-pady", 18}});
    works_tiles_.push_back(std::move(more));
  }
  prune_photo_cache(_all_works_photo_cache, shown, 180, kWorksPhotoLimit);
}

void VisualWorkspace::_load_more_works() {
  _all_works_limit += 80;
  // Without a snapshot the render cannot take its early return.
  all_works_snapshot.reset();
  _render_all_works();
}

void VisualWorkspace::_update_all_works_scroll() {
  tk::Canvas& canvas = all_works_canvas();
  fit_scroll_region(canvas, *all_works_scroll_, canvas.winfo_width(),
                    all_works_inner().winfo_reqheight());
}

void VisualWorkspace::_resize_all_works_canvas(int width) {
  tk::Canvas& canvas = all_works_canvas();
  const std::vector<int> items = canvas.find_withtag("all");
  if (!items.empty()) canvas.itemconfigure(items.front(), {{"-width", width}});
  // Tk works out requested sizes when idle, so the inner frame's height for the new width is read
  // only then.
  after_idle([this] { _update_all_works_scroll(); });
  // Each resize replaces the waiting render, so dragging the window edge leads to one render, 140
  // ms after the last change.
  if (all_works_render_job) after_cancel(*all_works_render_job);
  all_works_render_job = after(140, [this] {
    all_works_render_job.reset();
    _render_all_works();
  });
}

}  // namespace velmar
