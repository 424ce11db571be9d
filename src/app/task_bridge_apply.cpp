// What the main window gives the workspace's task page: the window variables and box value
// lists its controls are bound to, and the application of the task page bridge's values onto its
// attributes and variables before a run starts.

#include "app/product_image_app.h"
#include "base/text.h"
#include "workspace_logic/task_bridge.h"

namespace velmar {

TaskPageBindings ProductImageApp::_task_page_bindings() {
  MainWindowVariables& v = main_window_->vars();
  const auto values_of = [](tk::Widget& box) {
    return [&box] { return box.cget("-values").as_strings(); };
  };
  const auto table = [](const std::vector<std::string>& options) {
    return [&options] { return options; };
  };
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
      .boxes = {.image_ratio = values_of(main_window_->panels().parameters().image_ratio_box()),
                .image_size_level =
                    values_of(main_window_->panels().parameters().image_size_level_box()),
                .image_background =
                    values_of(main_window_->panels().parameters().image_background_box()),
                .output_language =
                    values_of(main_window_->panels().prompt_source().output_language_box()),
                .art_style = table(art_style_options),
                .artist_style = table(artist_style_options),
                .pattern_layout = table(pattern_layout_options),
                .ornament_pattern = table(ornament_pattern_options)},
  };
}

void ProductImageApp::_apply_task_run(const TaskRunWrites& w) {
  MainWindowVariables& v = main_window_->vars();
  active_prompt_rule_entry = w.active_prompt_rule_entry;
  active_entry_category_key = w.active_entry_category_key;
  v.work_mode_var.set(w.work_mode);
  custom_img2img_entry_active = w.custom_img2img_entry_active;
  custom_prompt_common_rule = w.custom_prompt_common_rule;
  root_images_only = w.root_images_only;
  if (!w.complete) return;
  optional_reference_enabled = w.optional_reference_enabled;
  v.reference_dir_var.set(w.reference_dir);
  if (w.builtin_generation_mode) v.builtin_generation_mode_var.set(*w.builtin_generation_mode);
  if (w.builtin_style) v.builtin_style_var.set(*w.builtin_style);
  if (w.builtin_framework) v.builtin_framework_var.set(*w.builtin_framework);
  tertiary_style_reference_path = w.tertiary_style_reference_path;
  v.prompt_source_mode_var.set(w.prompt_source_mode);
  tertiary_prompt_jobs = Json::array();
  for (const PromptJob& job : w.tertiary_prompt_jobs)
    tertiary_prompt_jobs.push_back(prompt_job_record(job));
  multi_style_selection_active = w.multi_style_selection_active;
  v.ref_mode_var.set(w.ref_mode);
  v.max_refs_var.set(w.max_refs);
  v.prompt_mode_var.set(w.prompt_mode);
  const auto count = static_cast<std::int64_t>(w.prompt_values.size());
  v.text_prompt_count_var.set(count);
  v.builtin_prompt_count_var.set(count);
  prompt_values = w.prompt_values;
  _update_prompt_source_ui();
  tk::Text& box = main_window_->panels().materials().text_prompt_text();
  box.configure({{"-state", "normal"}});
  box.erase("1.0", "end");
  box.insert("1.0", w.prompt_text);
  main_window_->mode_prompts()[v.work_mode_var.get()] = w.prompt_text;
  _update_text_prompt_summary();
}

}  // namespace velmar
