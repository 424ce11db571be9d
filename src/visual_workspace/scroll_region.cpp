/*
 * Fits a canvas's scroll region and shows or hides its scroll bar, both from one reading of the
 * canvas height.
 */
#include "visual_workspace/scroll_region.h"

#include "workspace_logic/grid_rules.h"

namespace velmar {

bool fit_scroll_region(tk::Canvas& canvas, tk::Widget& bar, int width, int content_height) {
  // Tk reports a height of 1 until the canvas is laid out.
  const int view = canvas.winfo_height();
  canvas.configure({{"-scrollregion",
                     tk::Value::list({0, 0, width, scroll_region_height(content_height, view)})}});
  const bool needed = scrollbar_needed(content_height, view);
  if (needed) {
    bar.grid();
  } else {
    canvas.call({"yview", "moveto", 0});
    bar.grid_remove();
  }
  return needed;
}

}  // namespace velmar
