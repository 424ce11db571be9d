#pragma once

#include <string>

#include "tk/interp.h"

namespace velmar {

/// Widens the themed combo box at `path` so that its longest value shows whole, in the box
/// and in its opened list: its "-width" (in the font's average characters) becomes at least
/// what that value needs; a box already wide enough is left alone.
void widen_combo_box_to_values(tk::Interp& interp, const std::string& path);

/// The same for every themed combo box at or below the widget at `root`.
void widen_combo_boxes_below(tk::Interp& interp, const std::string& root);

}  // namespace velmar
