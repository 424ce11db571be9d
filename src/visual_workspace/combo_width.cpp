/*
 * Measures a combo box's values in the box's own font, turns the longest into a count of "0"
 * widths and raises `-width` to it. The recursive walk applies this to each themed combo box in a
 * widget tree.
 */
#include "visual_workspace/combo_width.h"

#include <algorithm>
#include <vector>

#include "tk/style.h"

namespace velmar {

namespace {

int measure(tk::Interp& interp, const tk::Value& font, const std::string& text) {
  return static_cast<int>(interp.call({"font", "measure", font, text}).as_int());
}

}  // namespace

void widen_combo_box_to_values(tk::Interp& interp, const std::string& path) {
  const tk::Value font = tk::themed_widget_font(interp, path, "TCombobox", "TkTextFont");
  int longest = 0;
  for (const std::string& value : interp.call({path, "cget", "-values"}).as_strings())
    longest = std::max(longest, measure(interp, font, value));
  // No values, or none but empty ones: nothing to fit.
  if (longest == 0) return;
  // The box counts its width in the widths of the font's "0"; one more for the margins.
  const int average = std::max(1, measure(interp, font, "0"));
  // Rounds up: a longest value of 100 pixels and a "0" of 7 give 106 / 7 = 15, then 16 with the
  // margin.
  const int wanted = (longest + average - 1) / average + 1;
  if (interp.call({path, "cget", "-width"}).as_int() < wanted)
    interp.call({path, "configure", "-width", wanted});
}

void widen_combo_boxes_below(tk::Interp& interp, const std::string& root) {
  if (interp.call({"winfo", "class", root}).str() == "TCombobox")
    widen_combo_box_to_values(interp, root);
  for (const std::string& child : interp.call({"winfo", "children", root}).as_strings())
    widen_combo_boxes_below(interp, child);
}

}  // namespace velmar
