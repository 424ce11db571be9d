/*
 * Makes populating the image task simply show the current task, ignoring both arguments.
 */
#include "visual_workspace/visual_workspace.h"

namespace velmar {

void VisualWorkspace::_populate_img2img_task(const std::string&, int) { show_current_task(); }

}  // namespace velmar
