/*
 * Gives other pages access to the window's own state without copying it. Variables go out as
 * pointers, box lists as functions that ask the widget when called, and text views as widget
 * pointers. All of them point into the window's members, so they are valid only while the window
 * lives; the window cannot be copied, which keeps those addresses fixed.
 */
#include "main_window/main_window.h"

// What the main window lends other pages: the variables and box lists the workspace's task
// page is bound to, and the text views a look restyles.

namespace velmar {

TaskPageBindings MainWindow::task_page_bindings() {
  MainWindowVariables& v = vars_;
  // `box` is a reference, so the returned function refers to the panel's widget itself and not to
  // a local of this lambda. Each call reads "-values" afresh, so a list changed after the binding
  // was made is seen by the next call.
  const auto values_of = [](tk::Widget& box) {
    return [&box] { return box.cget("-values").as_strings(); };
  };
  // Designated initialisers must follow the order in which the struct declares its fields, so a
  // new binding has to be inserted at its declared place.
  return {
      .variables = {.input_dir = &v.input_dir_var,
                    .output_dir = &v.output_dir_var,
                    .storage_mode = &v.storage_mode_var,
                    .image_ratio = &v.image_ratio_var,
                    .image_size_level = &v.image_size_level_var,
                    .quality = &v.quality_var,
                    .image_background = &v.image_background_var,
                    .format = &v.format_var,
                    .concurrency = &v.concurrency_var,
                    .art_style = &v.art_style_var,
                    .artist_style = &v.artist_style_var,
                    .pattern_layout = &v.pattern_layout_var,
                    .ornament_pattern = &v.ornament_pattern_var,
                    .similarity = &v.similarity_var,
                    .output_language = &v.output_language_var,
                    .ref_mode = &v.ref_mode_var,
                    .max_refs = &v.max_refs_var,
                    .group_mode = &v.group_mode_var,
                    .builtin_prompt_kind = &v.builtin_prompt_kind_var,
                    .builtin_product_name = &v.builtin_product_name_var,
                    .builtin_product_length = &v.builtin_product_length_var,
                    .builtin_product_width = &v.builtin_product_width_var,
                    .builtin_product_height = &v.builtin_product_height_var,
                    .pet_outfit_requirement = &v.pet_outfit_requirement_var,
                    .hot_element_text = &v.hot_element_text_var},
      .boxes = {.image_ratio = values_of(panels_.parameters().image_ratio_box()),
                .image_size_level = values_of(panels_.parameters().image_size_level_box()),
                .image_background = values_of(panels_.parameters().image_background_box()),
                .output_language = values_of(panels_.prompt_source().output_language_box())},
  };
}

// Callers may rely on the positions, so a further view should not be put between these three.
std::vector<tk::Widget*> MainWindow::text_views() {
  return {&panels_.materials().text_prompt_text(), &panels_.prompt_source().log_text(),
          &panels_.video().video_log_text()};
}

}  // namespace velmar
