#include "app/main_window_provider_window.h"
#include "app/product_image_app.h"

// The settings of the main window: collection from the window's variables and the
// bridge's attributes, the save behind the task page's "保存设置", and the save of the
// model dialogs.

#include "settings/collect.h"
#include "settings/save.h"
#include "tk/dialogs.h"

namespace velmar {

namespace {

// A whole-number variable as the collection reads it: the toolkit's error when its
// text is not a number.
WholeNumberReader reader(const tk::IntVar& var) {
  return [&var] { return var.get(); };
}

}  // namespace

WindowValues ProductImageApp::_window_values() {
  MainWindowVariables& v = main_window_->vars();
  WindowValues w;
  w.ui_theme = ui_theme;
  w.work_mode = v.work_mode_var.get();
  w.prompt_box_text = main_window_->panels().materials().text_prompt_text().get("1.0", "end-1c");
  w.cost_mode = v.cost_mode_var.get();
  w.generation_mode = v.generation_mode_var.get();
  w.input_dir = v.input_dir_var.get();
  w.output_dir = v.output_dir_var.get();
  w.reference_dir = v.reference_dir_var.get();
  w.group_mode = v.group_mode_var.get();
  w.prompt_mode = v.prompt_mode_var.get();
  w.image_ratio = v.image_ratio_var.get();
  w.image_size_level = v.image_size_level_var.get();
  w.quality = v.quality_var.get();
  w.format = v.format_var.get();
  w.background = v.image_background_var.get();
  w.storage_mode = v.storage_mode_var.get();
  w.art_style = v.art_style_var.get();
  w.artist_style = v.artist_style_var.get();
  w.pattern_layout = v.pattern_layout_var.get();
  w.ornament_pattern = v.ornament_pattern_var.get();
  w.similarity = v.similarity_var.get();
  w.ref_mode = v.ref_mode_var.get();
  w.output_language = v.output_language_var.get();
  w.prompt_source_mode = v.prompt_source_mode_var.get();
  w.builtin_generation_mode = v.builtin_generation_mode_var.get();
  w.builtin_style = v.builtin_style_var.get();
  w.builtin_framework = v.builtin_framework_var.get();
  w.builtin_prompt_kind = v.builtin_prompt_kind_var.get();
  w.builtin_product_name = v.builtin_product_name_var.get();
  w.builtin_product_length = v.builtin_product_length_var.get();
  w.builtin_product_width = v.builtin_product_width_var.get();
  w.builtin_product_height = v.builtin_product_height_var.get();
  w.pet_outfit_requirement = v.pet_outfit_requirement_var.get();
  w.hot_element_text = v.hot_element_text_var.get();

  w.text_prompt_count = reader(v.text_prompt_count_var);
  w.max_refs = reader(v.max_refs_var);
  w.concurrency = reader(v.concurrency_var);
  w.builtin_prompt_count = reader(v.builtin_prompt_count_var);

  w.prompt_values = prompt_values;

  w.video_model = v.video_model_var.get();
  w.video_ratio = v.video_ratio_var.get();
  w.video_duration = reader(v.video_duration_var);
  w.video_resolution = v.video_resolution_var.get();
  w.video_template = v.video_template_var.get();
  w.video_language = v.video_language_var.get();
  w.image_video_template_enabled = main_window_->image_video_template_on();

  w.tertiary_style_reference_path = tertiary_style_reference_path;
  w.tertiary_prompt_jobs = tertiary_prompt_jobs;
  w.multi_style_selection_active = multi_style_selection_active;
  w.optional_reference_enabled = optional_reference_enabled;
  w.active_prompt_rule_entry = active_prompt_rule_entry;
  w.active_entry_category_key = active_entry_category_key;
  w.custom_img2img_entry_active = custom_img2img_entry_active;
  w.custom_prompt_common_rule = custom_prompt_common_rule;
  w.root_images_only = root_images_only;
  return w;
}

Settings ProductImageApp::collect_settings() {
  MainWindowProviderWindow window(main_window_->vars(),
                                  [this] { main_window_->update_linked_image_size(); });
  return velmar::collect_settings(_window_values(), provider_state, main_window_->mode_prompts(),
                                  window, [this](const std::string& line) { log(line); });
}

void ProductImageApp::save_current_settings() {
  SaveReport report =
      velmar::save_current_settings([this] { return collect_settings(); }, settings);
  try {
    tk::dialogs().message_box(nullptr,
                              report.saved ? tk::MessageKind::info : tk::MessageKind::error,
                              report.title, report.text);
    log(report.log_line);
  } catch (const std::exception& error) {
    // The file was written, but the confirmation could not be shown: reported as a
    // failure with this error, the file and the window's record staying replaced.
    report = save_failure_report(error.what());
    try {
      tk::dialogs().message_box(nullptr, tk::MessageKind::error, report.title, report.text);
    } catch (const std::exception&) {
      // No box can be shown at all; the log line below still tells.
    }
    log(report.log_line);
  }
}

void ProductImageApp::_save_models_only() {
  velmar::save_models_only([this] { return collect_settings(); });
}

}  // namespace velmar
