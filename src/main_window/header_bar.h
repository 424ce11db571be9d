#pragma once

#include <optional>

#include "tk/photo.h"
#include "tk/widget.h"

namespace velmar {

/// The main window's header bar in `row` of the root window: the brand (icon when
/// there is one, and the name) and the two switches drawn on canvases, the work-mode
/// switch (562 × 38) and the theme switch (112 × 30). The window binds their clicks.
class HeaderBar {
 public:
  /// `icon` must outlive the bar.
  HeaderBar(tk::Widget& root, int row, const std::optional<tk::PhotoImage>& icon);

  tk::Frame& header_bar() { return header_bar_; }
  tk::Frame& header_brand() { return header_brand_; }
  tk::Frame& header_brand_inner() { return header_brand_inner_; }
  /// Only when the header icon could be read.
  std::optional<tk::Label>& header_icon_label() { return header_icon_label_; }
  tk::Label& header_brand_label() { return header_brand_label_; }
  tk::Canvas& mode_switch() { return mode_switch_; }
  tk::Canvas& theme_switch() { return theme_switch_; }

 private:
  tk::Frame header_bar_;
  tk::Frame header_brand_;
  tk::Frame header_brand_inner_;
  std::optional<tk::Label> header_icon_label_;
  tk::Label header_brand_label_;
  tk::Canvas mode_switch_;
  tk::Canvas theme_switch_;
};

}  // namespace velmar
