#pragma once

#include <string>

#include "app/theme_palette.h"
#include "tk/interp.h"

namespace velmar {

/// Recolours the widget at `path` and everything below it, parents before children, by
/// widget class: text views, lists, entries and spin boxes take the field colours, frames,
/// canvases and toplevels the panel colour, labels the panel and text colours; every
/// other class (buttons, check buttons, themed widgets) is left to its style. The cursor
/// colour follows `ui_theme`. Toolkit errors skip a widget, or the walk below it.
void repaint_widget_tree(tk::Interp& interp, const std::string& path, const Palette& p,
                         const std::string& ui_theme);

}  // namespace velmar
