// What the application gives the workspace's task page: the main window's variables and box
// value lists with the style option tables, and the application of the task page bridge's
// values onto its attributes and variables before a run starts.

#include "app/product_image_app.h"
#include "base/text.h"
#include "workspace_logic/task_bridge.h"

namespace velmar {

TaskPageBindings ProductImageApp::_task_page_bindings() {
  const auto table = [](const std::vector<std::string>& options) {
    return [&options] { return options; };
  };
  TaskPageBindings bindings = main_window_->task_page_bindings();
  bindings.boxes.art_style = table(art_style_options);
  bindings.boxes.artist_style = table(artist_style_options);
  bindings.boxes.pattern_layout = table(pattern_layout_options);
  bindings.boxes.ornament_pattern = table(ornament_pattern_options);
  return bindings;
}

void ProductImageApp::_apply_task_run(const TaskRunWrites& w) {
  MainWindowVariables& v = main_window_->vars();
  active_prompt_rule_entry = w.active_prompt_rule_entry;
  active_entry_category_key = w.active_entry_category_key;
  // Through the header's switch, so that the text of the mode left stays under it and the
  // editor shows the mode the run takes. The page's start has checked that no run lives.
  _switch_work_mode(w.work_mode);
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
  main_window_->update_prompt_source_ui(main_window_rule_inputs());
  tk::Text& box = main_window_->panels().materials().text_prompt_text();
  box.configure({{"-state", "normal"}});
  box.erase("1.0", "end");
  box.insert("1.0", w.prompt_text);
  main_window_->mode_prompts()[v.work_mode_var.get()] = w.prompt_text;
  main_window_->update_text_prompt_summary(main_window_rule_inputs());
}

}  // namespace velmar
