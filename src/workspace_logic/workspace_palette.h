#pragma once

// The colours the workspace's pages share in each theme: the page background that every
// page, page canvas, card and themed frame takes, and the look of the pages' back buttons
// "← 返回上级目录". Every page reads them here, so a theme has one place. Any thread.

#include <string>

namespace velmar {

/// A rounded button's resting colour, its colour under the pointer and its text colour.
struct ButtonLook {
  std::string normal;
  std::string active;
  std::string fg;
};

/// The workspace's shared colours in one theme.
struct WorkspacePalette {
  /// The background of the pages, the page canvases, the cards and the themed frames.
  std::string background;
  /// The back buttons of the works, category, task and editor pages.
  ButtonLook back;
};

/// The light palette when `light`, else the dark one.
const WorkspacePalette& workspace_palette(bool light);

}  // namespace velmar
