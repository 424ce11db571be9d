#pragma once

#include <optional>

#include "tk/photo.h"
#include "tk/widget.h"

namespace velmar {

/// The main window's header bar in `row` of the root window: the brand (icon when
/// there is one, and the name) and the two switches drawn on canvases, the work-mode
/// switch (562 × 38) and the theme switch (112 × 30). The window binds their clicks.
struct HeaderBar {
  /// `icon` must outlive the bar.
  HeaderBar(tk::Widget& root, int row, const std::optional<tk::PhotoImage>& icon);

  tk::Frame header_bar;
  tk::Frame header_brand;
  tk::Frame header_brand_inner;
  /// Only when the header icon could be read.
  std::optional<tk::Label> header_icon_label;
  tk::Label header_brand_label;
  tk::Canvas mode_switch;
  tk::Canvas theme_switch;
};

}  // namespace velmar
