#pragma once

// The scroll rule of the workspace's scrolling canvases (the home, card, playbook, works,
// task and editor pages, and the editor's result previews): a scroll region is never shorter
// than its view, so that a view whose content fits never moves, by the wheel or otherwise,
// and the scroll bar shows only for content that does not fit. Event-loop thread only.

#include "tk/widget.h"

namespace velmar {

/// Sets the scroll region of `canvas` to (0, 0, `width`, `scroll_region_height` of
/// `content_height` in the canvas's height). Content that needs scrolling (`scrollbar_needed`) grids `bar` again
/// where it stood; other content moves the view to its top and takes `bar` out of the grid,
/// its place kept. Returns whether the content needs scrolling.
bool fit_scroll_region(tk::Canvas& canvas, tk::Widget& bar, int width, int content_height);

}  // namespace velmar
