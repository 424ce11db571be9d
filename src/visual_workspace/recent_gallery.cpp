/*
 * Fills the home page's strip of recent works. Size changes go through _schedule_gallery(), which
 * gathers a burst into one _render_gallery(); that picks the files, compares them with the last
 * snapshot and rebuilds the tiles only on a difference. Pictures come from home_pictures_, which
 * may deliver them after the tiles already stand.
 */
#include <algorithm>

#include "visual_workspace/visual_workspace.h"
#include "workspace_logic/grid_rules.h"
#include "workspace_logic/output_scan.h"

namespace velmar {

namespace {

constexpr std::size_t kStripMost = 36;

/// Destroys every child of `frame`, those of other owners included.
void destroy_children(tk::Widget& frame) {
  for (const std::string& child : frame.winfo_children()) frame.interp().call({"destroy", child});
}

}  // namespace

std::vector<std::filesystem::path> VisualWorkspace::_all_output_paths() {
  return output_paths_of(output_scan_.scan(
      app_.main_window.output_dir_text ? app_.main_window.output_dir_text() : ""));
}

void VisualWorkspace::_schedule_gallery() {
  // Each call restarts the 150 ms wait, so the render follows the last change of a burst.
  if (render_job) after_cancel(*render_job);
  render_job = after(150, [this] {
    render_job.reset();
    _render_gallery();
  });
}

std::function<void(const std::filesystem::path&)> VisualWorkspace::open_as_shown(
    std::vector<std::filesystem::path> shown) const {
  if (!app_.files.open_media_as_shown) return app_.files.open_media_preview;
  // The closure owns its copy of the list, so a tile steps through the pictures as they were
  // drawn.
  return [open = app_.files.open_media_as_shown,
          shown = std::move(shown)](const std::filesystem::path& path) { open(path, shown); };
}

void VisualWorkspace::_render_gallery() {
  render_job.reset();
  if (!works) return;
  std::vector<std::filesystem::path> previews = app_.files.main_preview_paths
                                                    ? app_.files.main_preview_paths()
                                                    : std::vector<std::filesystem::path>{};
  // Takes the tail of the list: of 40 previews, entries 4 to 39. The minimum keeps the start from
  // falling before the first one.
  std::vector<std::filesystem::path> selection(
      previews.end() - static_cast<std::ptrdiff_t>(std::min(previews.size(), kStripMost)),
      previews.end());
  if (selection.empty()) {
    const std::vector<OutputImage>& found = output_scan_.scan(
        app_.main_window.output_dir_text ? app_.main_window.output_dir_text() : "");
    for (std::size_t i = 0; i < found.size() && i < kStripMost; ++i)
      selection.push_back(found[i].path);
  }
  GallerySnapshot next;
  for (const auto& path : selection) next.paths.push_back(path.string());
  // Lets a change be noticed although paths and width are the same.
  next.revision = app_.files.main_preview_revision ? app_.files.main_preview_revision() : 0;
  next.width = works->winfo_width();
  if (snapshot && *snapshot == next) return;
  // Stored before the empty case returns, so the placeholder is not rebuilt each time either.
  snapshot = next;

  // The reversed selection: the tiles' order, which the preview steps through.
  const std::vector<std::filesystem::path> as_shown(selection.rbegin(), selection.rend());
  home_pictures_->begin(as_shown);
  gallery_tiles_.clear();
  destroy_children(*works);
  if (selection.empty()) {
    auto empty = std::make_unique<tk::TtkLabel>(
        *works, tk::Options{{"-text", "暂无作品，完成生成后会自动显示在这里。"},
                            {"-style", "PS.Workspace.TLabel"},
                            {"-foreground", "#999999"}});
    empty->pack({{"-pady", 30}});
    gallery_tiles_.push_back(std::move(empty));
    return;
  }
  const int columns = strip_columns(next.width);
  // Grid column options belong to the frame and outlive the destroyed tiles, so they are reset.
  for (int column = 0; column < 12; ++column)
    works->grid_columnconfigure(column, {{"-weight", 0}, {"-uniform", ""}});
  int n = 0;
  for (auto it = selection.rbegin(); it != selection.rend(); ++it, ++n) {
    auto tile =
        std::make_unique<tk::TtkFrame>(*works, tk::Options{{"-style", "PS.Workspace.TFrame"}});
    // With 5 columns, tile 7 lands in row 1, column 2.
    tile->grid({{"-row", n / columns},
                {"-column", n % columns},
                {"-sticky", "n"},
                {"-padx", 2},
                {"-pady", 4}});
    home_pictures_->fill(*tile, *it, open_as_shown(as_shown));
    gallery_tiles_.push_back(std::move(tile));
  }
  prune_photo_cache(_home_photo_cache, selection, 180, kStripPhotoLimit);
}

}  // namespace velmar
