// The main window's rules over the generation parameters (the pixel size that follows the
// ratio and level, the format boxes that a transparent background locks to PNG), run by the
// main window.

#include "app/product_image_app.h"

namespace velmar {

void ProductImageApp::_update_linked_image_size() {
  if (!vars_) return;
  main_window_->update_linked_image_size();
}

void ProductImageApp::_update_image_background_controls() {
  if (!vars_ || !panels_) return;
  main_window_->update_image_background_controls();
}

void ProductImageApp::set_task_format_box(tk::Widget& box) {
  main_window_->set_task_format_box(box);
}

}  // namespace velmar
