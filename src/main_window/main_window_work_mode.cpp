#include <exception>

#include "app/product_image_app.h"
#include "main_window/prompt_source_states.h"
#include "base/text.h"
#include "main_window/work_mode.h"
#include "run_options/labels.h"

namespace velmar {

void ProductImageApp::_apply_work_mode_ui() {
  MainWindowVariables& v = *vars_;
  MainWindowPanels& p = *panels_;
  MaterialsPanel& materials = p.materials();
  ParametersPanel& parameters = p.parameters();
  PromptSourcePanel& source = p.prompt_source();
  VideoSettingsPage& video_page = p.video();

  const std::string mode = v.work_mode_var.get();
  const bool video = is_video_mode(mode);
  const bool image = mode == label(WorkMode::image_to_image);
  const bool reference_prompt =
      image && strip(v.prompt_source_mode_var.get()) == label(PromptSource::reference_image);
  const bool editable = mode == label(WorkMode::text_to_image) || video || reference_prompt;
  const bool input_enabled = image || mode == label(WorkMode::image_to_video);

  if (image) {
    materials.collector_quick_btn().grid();
  } else {
    materials.collector_quick_btn().grid_remove();
  }

  _show_prompt_editor(editable);
  _set_widget_state(materials.text_prompt_count_spin(),
                    mode == label(WorkMode::text_to_image) || mode == label(WorkMode::text_to_video)
                        ? "normal"
                        : "disabled");

  _set_widget_state(materials.input_dir_entry(), input_enabled ? "normal" : "disabled");
  _set_widget_state(materials.input_dir_btn(), input_enabled ? "normal" : "disabled");
  // The controls that only serve image-to-image runs; they stay disabled in the other
  // modes, also after the parameter panel as a whole is enabled for "文生图" below.
  const std::pair<tk::Widget*, const char*> image_only[] = {
      {&parameters.group_mode_box(), "readonly"}, {&parameters.prompt_mode_box(), "readonly"},
      {&parameters.ref_mode_box(), "readonly"},   {&parameters.max_refs_spin(), "normal"},
      {&source.view_products_btn(), "normal"},    {&source.preview_group_btn(), "normal"},
      {&source.manual_prompt_btn(), "normal"},    {&source.prompt_source_box(), "readonly"}};
  const auto set_image_only = [&] {
    for (const auto& [widget, enabled_state] : image_only) {
      _set_widget_state(*widget, image ? enabled_state : "disabled");
    }
  };
  set_image_only();
  _set_widget_state(materials.reference_dir_entry(), reference_prompt ? "normal" : "disabled");
  _set_widget_state(materials.reference_dir_btn(), reference_prompt ? "normal" : "disabled");

  _set_tree_state(source.builtin_frame(), image);
  _set_tree_state(parameters.image_params_frame(), !video);
  if (!image) set_image_only();
  // The panel's group rule has just unlocked the format box; a transparent background
  // keeps it, and the task page's, locked to png.
  if (!video) _update_image_background_controls();

  if (video) {
    video_page.video_left_frame().grid();
    _set_widget_state(video_page.video_model_box(), "readonly");
    _set_widget_state(video_page.video_ratio_box(), "readonly");
    _set_widget_state(video_page.video_duration_spin(), "normal");
    for (tk::Widget* widget : source.image_right_widgets()) widget->grid_remove();
    video_page.video_page().grid();
    _update_video_controls();
  } else {
    video_page.video_left_frame().grid_remove();
    video_page.video_page().grid_remove();
    for (tk::Widget* widget : source.image_right_widgets()) widget->grid();
    v.main_prompt_label_var.set(std::string(PROMPT_EDITOR_CAPTION));
  }

  // The follow-up refresh may fail (a count box that holds no whole number); the run bar
  // still follows the mode, and the failure is reported afterwards.
  std::exception_ptr refresh_failure;
  try {
    if (mode == label(WorkMode::text_to_image)) _update_text_prompt_summary();
    if (image) _update_prompt_source_ui();
  } catch (...) {
    // Held and thrown again once the run bar followed the mode, whatever it is.
    refresh_failure = std::current_exception();
  }

  p.run_bar().start_btn().configure({{"-text", "开始" + mode}});
  _set_widget_state(p.run_bar().resume_btn(), image && !_run_active() ? "normal" : "disabled");
  if (refresh_failure) std::rethrow_exception(refresh_failure);
}

}  // namespace velmar
