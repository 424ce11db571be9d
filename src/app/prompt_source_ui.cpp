/*
 * Applies the prompt-source rules to the window. Four mode texts go into prompt_source_states, the
 * states it returns are written to widgets and variables, and the summary line is then rebuilt
 * from the values now in force. _build_prompt_source_panel must have run before, since it creates
 * prompt_summary_var and the log group's widgets.
 */
#include "app/main_window_controls.h"
#include "app/product_image_app.h"
#include "app/prompt_source_states.h"
#include "app/prompt_source_summary.h"

namespace velmar {

void MainWindowControls::_update_prompt_source_ui() {
  ProductImageApp& app = self();
  // None of the variables set further down is among these four inputs, so one pass is enough and
  // the order of the state calls does not change the result.
  const PromptSourceStates s =
      prompt_source_states(prompt_source_mode_var->get(), builtin_prompt_kind_var->get(),
                           ref_mode_var->get(), app.work_mode_var->get());
  _set_widget_state(manual_prompt_btn.get(), s.manual_prompt_btn);
  for (tk::Widget* box : std::initializer_list<tk::Widget*>{
           builtin_generation_mode_box.get(), builtin_style_box.get(), builtin_framework_box.get(),
           builtin_prompt_kind_box.get()}) {
    _set_widget_state(box, s.one_click_boxes);
  }
  _set_widget_state(builtin_product_name_entry.get(), s.product_entries);
  _set_widget_state(builtin_prompt_count_spin.get(), s.prompt_count_spin);
  for (tk::Widget* entry : std::initializer_list<tk::Widget*>{builtin_product_length_entry.get(),
                                                              builtin_product_width_entry.get(),
                                                              builtin_product_height_entry.get()}) {
    _set_widget_state(entry, s.product_entries);
  }
  _set_widget_state(output_language_box.get(), s.output_language_box);
  // Overwrites the stored choice. A later call without the flag only sets the state of the box and
  // does not bring the earlier choice back; the same holds for max_refs_var below.
  if (s.force_all_prompts) prompt_mode_var->set("每组跑全部提示词");
  _set_widget_state(prompt_mode_box.get(), s.prompt_mode_box);
  if (s.force_single_reference) max_refs_var->set(1);
  _set_widget_state(max_refs_spin.get(), s.max_refs_spin);
  _set_widget_state(reference_dir_entry.get(), s.reference_row);
  _set_widget_state(reference_dir_btn.get(), s.reference_row);

  // A look that is neither editable nor locked leaves the editor, its caption and the paragraph
  // count as they are.
  if (s.editor == PromptEditorLook::editable) {
    _show_prompt_editor(true);
    main_prompt_label_var->set(std::string(REFERENCE_PROMPT_CAPTION));
    // The count state is dereferenced unchecked, so the rules must supply one whenever the look is
    // editable.
    _set_widget_state(text_prompt_count_spin.get(), *s.text_prompt_count_spin);
  } else if (s.editor == PromptEditorLook::locked) {
    _show_prompt_editor(false);
    main_prompt_label_var->set(std::string(PROMPT_EDITOR_CAPTION));
  }
  _update_prompt_summary();
}

void MainWindowControls::_update_prompt_summary() {
  ProductImageApp& app = self();
  PromptSummaryInputs in;
  in.source = prompt_source_mode_var->get();
  in.prompt_values = prompt_values;
  // Tk keeps a newline at the end of a text widget; "end-1c" leaves it out, so an empty editor
  // gives an empty string.
  in.editor_text = app.text_prompt_text->get("1.0", "end-1c");
  in.reference_dir = reference_dir_var->get();
  in.language = output_language_var->get();
  in.generation_mode = builtin_generation_mode_var->get();
  in.style = builtin_style_var->get();
  in.framework = builtin_framework_var->get();
  in.ref_mode = ref_mode_var->get();
  in.prompt_kind = builtin_prompt_kind_var->get();
  // The count is passed as a callable and read only if prompt_source_summary asks for it.
  prompt_summary_var->set(
      prompt_source_summary(in, [this] { return builtin_prompt_count_var->get(); }));
}

}  // namespace velmar
