#include "workspace_logic/workspace_palette.h"

namespace velmar {

const WorkspacePalette& workspace_palette(bool light) {
  static const WorkspacePalette kLight{"#ececec", {"#e2e6ea", "#d2d8de", "#20252b"}};
  static const WorkspacePalette kDark{"#1b1b1b", {"#30343a", "#414851", "#f4f6f8"}};
  return light ? kLight : kDark;
}

}  // namespace velmar
