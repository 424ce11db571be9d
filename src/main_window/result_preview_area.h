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
/// three labels) and the file it shows now. The card's number is the one its preview
/// drew when it was requested (the preview count then).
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
class ResultPreviewArea {
 public:
  explicit ResultPreviewArea(tk::Widget& results);

  tk::Labelframe& results_frame() { return results_frame_; }
  tk::Canvas& main_preview_canvas() { return main_preview_canvas_; }
  tk::TtkScrollbar& main_preview_scroll() { return main_preview_scroll_; }
  tk::TtkFrame& main_preview_frame() { return main_preview_frame_; }
  /// The canvas window item that holds `main_preview_frame`.
  int main_preview_window() const { return main_preview_window_; }

 private:
  tk::Labelframe results_frame_;
  tk::Canvas main_preview_canvas_;
  tk::TtkScrollbar main_preview_scroll_;
  tk::TtkFrame main_preview_frame_;
  int main_preview_window_;
};

}  // namespace velmar
