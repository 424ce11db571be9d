#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tk/photo.h"
#include "tk/widget.h"

namespace velmar {

/// One result card of the preview area: its widgets, its thumbnail and what it shows.
struct PreviewCard {
  std::unique_ptr<tk::Frame> frame;
  std::optional<tk::PhotoImage> image;
  std::int64_t sequence = 0;
  std::string name;
  std::filesystem::path path;
  std::int64_t number = 0;
  bool is_video = false;
};

/// The group "生成结果 · 点击查看大图" in the results column: a canvas scrolled by a
/// vertical scroll bar, holding the frame of the preview cards in a window item.
struct ResultPreviewArea {
  explicit ResultPreviewArea(tk::Widget& results);

  tk::Labelframe results_frame;
  tk::Canvas main_preview_canvas;
  tk::TtkScrollbar main_preview_scroll;
  tk::TtkFrame main_preview_frame;
  /// The canvas window item that holds `main_preview_frame`.
  int main_preview_window;
};

}  // namespace velmar
