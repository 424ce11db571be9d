#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tk/photo.h"
#include "tk/widget.h"

namespace velmar {

/// One card of the rolling preview grid: its widgets (the frame in the grid and its
/// three labels) and the file it shows now. The card's number is the preview count at
/// its last fill.
struct PreviewCard {
  std::unique_ptr<tk::TtkFrame> card;
  /// Shows the thumbnail; a click opens the media preview.
  std::unique_ptr<tk::TtkLabel> image;
  /// "第 <number> 个".
  std::unique_ptr<tk::TtkLabel> sequence;
  /// The file name.
  std::unique_ptr<tk::TtkLabel> name;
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
