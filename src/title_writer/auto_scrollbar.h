#pragma once

// A themed vertical scroll bar that hides itself while the whole content is visible and
// comes back, with the options it had, when the content is longer than the view.

#include <string>

#include "tk/widget.h"

namespace velmar {

/// Hide when the complete text is visible; reappear for long content.
class AutoScrollbar : public tk::TtkScrollbar {
 public:
  /// `manager` is the geometry manager that shows the bar again: "grid" (shown again with
  /// the grid options kept at its removal) or any other text (packed on the right, filling
  /// vertically).
  AutoScrollbar(tk::Widget& parent, const tk::Options& options, std::string manager = "grid");

  /// The scroll-command hook: hides the bar for `first` ≤ 0 and `last` ≥ 1, shows it
  /// otherwise, then hands both texts unchanged to the scroll bar's own set.
  void set(const std::string& first, const std::string& last);

  /// A Tcl command calling `set` with its two words, for a widget's -yscrollcommand.
  const std::string& set_command() const { return set_command_; }

 private:
  std::string manager_;
  std::string set_command_;
};

}  // namespace velmar
