#include <exception>

#include "app/main_window_controls.h"
#include "app/product_image_app.h"
#include "app/prompt_source_states.h"
#include "app/work_mode.h"
#include "base/text.h"

namespace velmar {

void MainWindowControls::_apply_work_mode_ui() {
  ProductImageApp& app = self();
  const std::string mode = app.work_mode_var->get();
  const bool video = is_video_mode(mode);
  const bool image = mode == "图生图";
  const bool reference_prompt = image && strip(prompt_source_mode_var->get()) == "参考图出图";
  const bool editable = mode == "文生图" || video || reference_prompt;
  const bool input_enabled = image || mode == "图生视频";

  if (image) {
    collector_quick_btn->grid();
  } else {
    collector_quick_btn->grid_remove();
  }

  _show_prompt_editor(editable);
  _set_widget_state(text_prompt_count_spin.get(),
                    mode == "文生图" || mode == "文生视频" ? "normal" : "disabled");

  _set_widget_state(input_dir_entry.get(), input_enabled ? "normal" : "disabled");
  _set_widget_state(input_dir_btn.get(), input_enabled ? "normal" : "disabled");
  // The controls that only serve image-to-image runs; they stay disabled in the other
  // modes, also after the parameter panel as a whole is enabled for "文生图" below.
  const std::vector<std::pair<tk::Widget*, const char*>> image_only{
      {group_mode_box.get(), "readonly"},  {prompt_mode_box.get(), "readonly"},
      {ref_mode_box.get(), "readonly"},    {max_refs_spin.get(), "normal"},
      {view_products_btn.get(), "normal"}, {preview_group_btn.get(), "normal"},
      {manual_prompt_btn.get(), "normal"}, {prompt_source_box.get(), "readonly"}};
  const auto set_image_only = [&] {
    for (const auto& [widget, enabled_state] : image_only) {
      _set_widget_state(widget, image ? enabled_state : "disabled");
    }
  };
  set_image_only();
  _set_widget_state(reference_dir_entry.get(), reference_prompt ? "normal" : "disabled");
  _set_widget_state(reference_dir_btn.get(), reference_prompt ? "normal" : "disabled");

  _set_tree_state(builtin_frame.get(), image);
  _set_tree_state(image_params_frame.get(), !video);
  if (!image) set_image_only();
  // The panel's group rule has just unlocked the format box; a transparent background
  // keeps it, and the task page's, locked to png.
  if (!video) _update_image_background_controls();

  if (video) {
    video_left_frame->grid();
    _set_widget_state(video_model_box.get(), "readonly");
    _set_widget_state(video_ratio_box.get(), "readonly");
    _set_widget_state(video_duration_spin.get(), "normal");
    for (tk::Widget* widget : _image_right_widgets) widget->grid_remove();
    video_page->grid();
    _update_video_controls();
  } else {
    video_left_frame->grid_remove();
    video_page->grid_remove();
    for (tk::Widget* widget : _image_right_widgets) widget->grid();
    main_prompt_label_var->set(std::string(PROMPT_EDITOR_CAPTION));
  }

  // The follow-up refresh may fail (a count box that holds no whole number); the run bar
  // still follows the mode, and the failure is reported afterwards.
  std::exception_ptr refresh_failure;
  try {
    if (mode == "文生图") _update_text_prompt_summary();
    if (image) _update_prompt_source_ui();
  } catch (...) {
    refresh_failure = std::current_exception();
  }

  if (start_btn) start_btn->configure({{"-text", "开始" + mode}});
  if (resume_btn)
    _set_widget_state(resume_btn.get(), image && !_run_active() ? "normal" : "disabled");
  if (refresh_failure) std::rethrow_exception(refresh_failure);
}

}  // namespace velmar
