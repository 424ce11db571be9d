// The main window's rules over the generation parameters: the pixel size that follows the
// ratio and level, and the format boxes that a transparent background locks to PNG.

#include "app/product_image_app.h"
#include "base/text.h"
#include "images/format.h"
#include "images/size_presets.h"
#include "images/upload_limits.h"

namespace velmar {

void ProductImageApp::_update_linked_image_size() {
  if (!vars_) return;
  std::string ratio = strip(vars_->image_ratio_var.get());
  if (ratio.empty()) ratio = "1:1 · 方";
  std::string level = strip(vars_->image_size_level_var.get());
  if (level.empty()) level = "1K";
  vars_->size_var.set(selected_image_pixel_size(ratio, level));
}

void ProductImageApp::_update_image_background_controls() {
  if (!vars_ || !panels_) return;
  tk::Combobox& format_box = panels_->parameters().image_format_box();
  if (normalize_image_background(vars_->image_background_var.get()) == "transparent") {
    if (to_lower(strip(vars_->format_var.get())) != "png") vars_->format_var.set("png");
    _set_widget_state(format_box, "disabled");
    if (task_format_box_ && task_format_box_->alive())
      _set_widget_state(*task_format_box_, "disabled");
    return;
  }
  _set_widget_state(format_box, "readonly");
  if (task_format_box_ && task_format_box_->alive())
    _set_widget_state(*task_format_box_, "readonly");
}

void ProductImageApp::set_task_format_box(tk::Widget& box) {
  task_format_box_ = tk::Widget::reference(interp(), box.path());
}

}  // namespace velmar
