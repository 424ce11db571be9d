// The main window's screen for the work mode: which controls serve the mode, the video
// page and its controls fitted to the chosen model, and the run bar's start and continue
// buttons.

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "main_window/main_window.h"
#include "main_window/prompt_source_states.h"
#include "main_window/work_mode.h"
#include "run_options/labels.h"
#include "video/controls.h"

namespace velmar {

namespace {

tk::Value list_of(const std::vector<std::string>& items) {
  tk::Value::List list;
  for (const std::string& item : items) list.emplace_back(item);
  return tk::Value::list(std::move(list));
}

tk::Value list_of(const std::vector<long long>& items) {
  tk::Value::List list;
  for (long long item : items) list.emplace_back(item);
  return tk::Value::list(std::move(list));
}

}  // namespace

void MainWindow::apply_work_mode_ui(const MainWindowRuleInputs& inputs) {
  MainWindowVariables& v = vars_;
  MainWindowPanels& p = panels_;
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

  show_prompt_editor(editable, inputs.editor_colors);
  set_state(materials.text_prompt_count_spin(),
            mode == label(WorkMode::text_to_image) || mode == label(WorkMode::text_to_video)
                ? "normal"
                : "disabled");

  set_state(materials.input_dir_entry(), input_enabled ? "normal" : "disabled");
  set_state(materials.input_dir_btn(), input_enabled ? "normal" : "disabled");
  // The controls that only serve image-to-image runs; they stay disabled in the other
  // modes, also after the parameter panel as a whole is enabled for "文生图" below.
  const std::pair<tk::Widget*, const char*> image_only[] = {
      {&parameters.group_mode_box(), "readonly"}, {&parameters.prompt_mode_box(), "readonly"},
      {&parameters.ref_mode_box(), "readonly"},   {&parameters.max_refs_spin(), "normal"},
      {&source.view_products_btn(), "normal"},    {&source.preview_group_btn(), "normal"},
      {&source.manual_prompt_btn(), "normal"},    {&source.prompt_source_box(), "readonly"}};
  const auto set_image_only = [&] {
    for (const auto& [widget, enabled_state] : image_only) {
      set_state(*widget, image ? enabled_state : "disabled");
    }
  };
  set_image_only();
  set_state(materials.reference_dir_entry(), reference_prompt ? "normal" : "disabled");
  set_state(materials.reference_dir_btn(), reference_prompt ? "normal" : "disabled");

  set_panel_state(source.builtin_frame(), image);
  set_panel_state(parameters.image_params_frame(), !video);
  if (!image) set_image_only();
  // The panel's group rule has just unlocked the format box; a transparent background
  // keeps it, and the task page's, locked to png.
  if (!video) update_image_background_controls();

  if (video) {
    video_page.video_left_frame().grid();
    set_state(video_page.video_model_box(), "readonly");
    set_state(video_page.video_ratio_box(), "readonly");
    set_state(video_page.video_duration_spin(), "normal");
    for (tk::Widget* widget : source.image_right_widgets()) widget->grid_remove();
    video_page.video_page().grid();
    update_video_controls(inputs);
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
    if (mode == label(WorkMode::text_to_image)) update_text_prompt_summary(inputs);
    if (image) update_prompt_source_ui(inputs);
  } catch (...) {
    // Held and thrown again once the run bar followed the mode, whatever it is.
    refresh_failure = std::current_exception();
  }

  p.run_bar().start_btn().configure({{"-text", "开始" + mode}});
  set_state(p.run_bar().resume_btn(), image && !inputs.run_active ? "normal" : "disabled");
  if (refresh_failure) std::rethrow_exception(refresh_failure);
}

void MainWindow::update_video_controls(const MainWindowRuleInputs& inputs) {
  MainWindowVariables& v = vars_;
  VideoSettingsPage& video = panels_.video();
  VideoControlsInput input;
  input.model = v.video_model_var.get();
  if (inputs.first_video_model) input.first_model = *inputs.first_video_model;
  input.resolution = v.video_resolution_var.get();
  input.ratio = v.video_ratio_var.get();
  try {
    input.duration = v.video_duration_var.get();
  } catch (const tk::TclError&) {
    input.duration = std::nullopt;
  }
  input.template_switch = v.video_gpt_enabled_var.get();
  input.mode = v.work_mode_var.get();
  input.theme = inputs.theme;
  const VideoControlsState state = video_controls_state(input);

  video.video_resolution_box().configure({{"-values", list_of(state.resolution_choices)}});
  if (v.video_resolution_var.get() != state.resolution)
    v.video_resolution_var.set(state.resolution);
  video.video_ratio_box().configure({{"-values", list_of(state.ratio_choices)}});
  if (v.video_ratio_var.get() != state.ratio) v.video_ratio_var.set(state.ratio);
  set_state(video.video_resolution_box(), state.resolution_box_state);
  set_state(video.video_duration_spin(), state.duration_spin_state);
  if (state.duration_config) {
    const DurationSpinConfig& spin = *state.duration_config;
    video.video_duration_spin().configure(
        {{"-from", spin.from}, {"-to", spin.to}, {"-values", list_of(spin.values)}});
  }
  // An unreadable duration box ends the pass here with the box's own reading error.
  if (state.duration_unreadable) v.video_duration_var.get();
  if (state.store_duration) v.video_duration_var.set(*state.store_duration);

  if (state.store_template_enabled) image_video_template_enabled_ = *state.store_template_enabled;
  set_state(video.video_gpt_check(), state.gpt_check_state);
  set_state(video.video_template_box(), state.template_box_state);
  set_state(video.video_language_box(), state.language_box_state);
  if (!state.prompt_box) return;
  const VideoPromptBoxState& box = *state.prompt_box;
  panels_.materials().text_prompt_text().configure({{"-state", box.state},
                                                    {"-background", box.background},
                                                    {"-foreground", box.foreground},
                                                    {"-insertbackground", box.cursor}});
  v.main_prompt_label_var.set(box.label);
  set_state(panels_.materials().text_prompt_count_spin(), box.count_spin_state);
  update_text_prompt_summary(inputs);
}

}  // namespace velmar
