#include "app/main_window_provider_window.h"
#include "app/product_image_app.h"

// The restore of the loaded settings record into the main window: the plan of the
// settings model, applied step by step, with the window's own refreshes at their places.

#include "records/builtin_services.h"
#include "settings/restore.h"

namespace velmar {

void ProductImageApp::_load_settings_to_ui() {
  MainWindowVariables& v = main_window_->vars();
  const RestorePlan plan = restore_plan(settings, *builtin_services(), main_window_->mode_prompts(),
                                        main_window_->image_video_template_on());
  MainWindowProviderWindow window(v, [this] { main_window_->update_linked_image_size(); });

  // 1. The built-in service, the model options and the locked modes.
  apply_restore_service_step(plan, provider_state, window);
  // 2. Folders, grouping and prompt mode.
  v.input_dir_var.set(plan.input_dir);
  v.output_dir_var.set(plan.output_dir);
  v.reference_dir_var.set(plan.reference_dir);
  v.group_mode_var.set(plan.group_mode);
  v.prompt_mode_var.set(plan.prompt_mode);
  // 3. Ratio and level, then the size text they give.
  v.image_ratio_var.set(plan.image_ratio);
  v.image_size_level_var.set(plan.image_size_level);
  main_window_->update_linked_image_size();
  // 4. Output parameters.
  v.quality_var.set(plan.quality);
  v.format_var.set(plan.format);
  v.image_background_var.set(plan.background);
  // 5 to 7. Storage mode, styles, pattern, ornament and similarity.
  v.storage_mode_var.set(plan.storage_mode);
  v.art_style_var.set(plan.art_style);
  v.artist_style_var.set(plan.artist_style);
  v.pattern_layout_var.set(plan.pattern_layout);
  v.ornament_pattern_var.set(plan.ornament_pattern);
  v.similarity_var.set(plan.similarity);
  // 8. A transparent background forces png and locks the format boxes.
  main_window_->update_image_background_controls();
  // 9. References, concurrency and language.
  v.ref_mode_var.set(plan.ref_mode);
  v.max_refs_var.set(plan.max_refs);
  v.concurrency_var.set(plan.concurrency);
  v.output_language_var.set(plan.output_language);
  // 10 and 11. Prompt source and the one-click parameters.
  v.prompt_source_mode_var.set(plan.prompt_source_mode);
  v.builtin_generation_mode_var.set(plan.builtin_generation_mode);
  v.builtin_style_var.set(plan.builtin_style);
  v.builtin_framework_var.set(plan.builtin_framework);
  v.builtin_prompt_kind_var.set(plan.builtin_prompt_kind);
  v.builtin_prompt_count_var.set(plan.builtin_prompt_count);
  v.builtin_product_name_var.set(plan.builtin_product_name);
  v.builtin_product_size_var.set(plan.builtin_product_size);
  v.builtin_product_length_var.set(plan.builtin_product_length);
  v.builtin_product_width_var.set(plan.builtin_product_width);
  v.builtin_product_height_var.set(plan.builtin_product_height);
  v.pet_outfit_requirement_var.set(plan.pet_outfit_requirement);
  v.hot_element_text_var.set(plan.hot_element_text);
  // 12 and 13. Work mode and the video prompt-template switch.
  v.work_mode_var.set(plan.work_mode);
  if (plan.video_gpt_enabled) v.video_gpt_enabled_var.set(*plan.video_gpt_enabled);
  // 14. The prompt view shows the work mode's text.
  tk::Text& prompt_box = main_window_->panels().materials().text_prompt_text();
  prompt_box.configure({{"-state", "normal"}});
  prompt_box.erase("1.0", "end");
  if (!plan.prompt_text.empty()) prompt_box.insert("1.0", plan.prompt_text);
  // 15. Text prompt count.
  v.text_prompt_count_var.set(plan.text_prompt_count);
  // Values that could not be used, each with one line.
  for (const std::string& note : plan.notes) log(note);
  // 16. The refreshes.
  _draw_mode_switch();
  main_window_->apply_work_mode_ui(main_window_rule_inputs());
  main_window_->update_prompt_source_ui(main_window_rule_inputs());
  main_window_->update_prompt_summary(main_window_rule_inputs());
  main_window_->apply_work_mode_ui(main_window_rule_inputs());
}

}  // namespace velmar
