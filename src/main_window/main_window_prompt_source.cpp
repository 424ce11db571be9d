// The main window's prompt-source rules: the controls that follow the prompt source, the
// reference mode, the prompt kind and the work mode, and the prompt summary.

#include "main_window/main_window.h"
#include "main_window/prompt_source_states.h"
#include "main_window/prompt_source_summary.h"
#include "records/task_plan.h"

namespace velmar {

// Takes every control's state from one call of prompt_source_states, so a new rule belongs there
// and this method only applies it. The summary is redone at the end for every source.
void MainWindow::update_prompt_source_ui(const MainWindowRuleInputs& inputs) {
  MainWindowVariables& v = vars_;
  MaterialsPanel& materials = panels_.materials();
  PromptSourcePanel& source = panels_.prompt_source();
  ParametersPanel& parameters = panels_.parameters();
  const PromptSourceStates s =
      prompt_source_states(v.prompt_source_mode_var.get(), v.builtin_prompt_kind_var.get(),
                           v.ref_mode_var.get(), v.work_mode_var.get());
  set_state(source.manual_prompt_btn(), s.manual_prompt_btn);
  for (tk::Widget* box : {&source.builtin_generation_mode_box(), &source.builtin_style_box(),
                          &source.builtin_framework_box(), &source.builtin_prompt_kind_box()}) {
    set_state(*box, s.one_click_boxes);
  }
  set_state(source.builtin_product_name_entry(), s.product_entries);
  set_state(source.builtin_prompt_count_spin(), s.prompt_count_spin);
  for (tk::Widget* entry :
       {&source.builtin_product_length_entry(), &source.builtin_product_width_entry(),
        &source.builtin_product_height_entry()}) {
    set_state(*entry, s.product_entries);
  }
  set_state(source.output_language_box(), s.output_language_box);
  // The variable itself is overwritten, not just its box locked, and nothing here brings the
  // earlier choice back once the force ends.
  if (s.force_all_prompts) v.prompt_mode_var.set(std::string(PROMPT_MODE_ALL_PROMPTS));
  set_state(parameters.prompt_mode_box(), s.prompt_mode_box);
  // As above, the number is replaced: a 3 set before stays 1 after the limit is lifted, until
  // someone changes it.
  if (s.force_single_reference) v.max_refs_var.set(1);
  set_state(parameters.max_refs_spin(), s.max_refs_spin);
  set_state(materials.reference_dir_entry(), s.reference_row);
  set_state(materials.reference_dir_btn(), s.reference_row);

  // A look that is neither editable nor locked leaves the editor and its caption untouched.
  if (s.editor == PromptEditorLook::editable) {
    show_prompt_editor(true, inputs.editor_colors);
    v.main_prompt_label_var.set(std::string(REFERENCE_PROMPT_CAPTION));
    // Read without a check, so prompt_source_states must fill this state whenever it asks for an
    // editable editor.
    set_state(materials.text_prompt_count_spin(), *s.text_prompt_count_spin);
  } else if (s.editor == PromptEditorLook::locked) {
    show_prompt_editor(false, inputs.editor_colors);
    v.main_prompt_label_var.set(std::string(PROMPT_EDITOR_CAPTION));
  }
  update_prompt_summary(inputs);
}

void MainWindow::update_prompt_summary(const MainWindowRuleInputs& inputs) {
  MainWindowVariables& v = vars_;
  PromptSummaryInputs in;
  in.source = v.prompt_source_mode_var.get();
  in.prompt_values = inputs.manual_prompts;
  // Tk ends every text box with a newline of its own; "end-1c" leaves it out, so an empty editor
  // gives "".
  in.editor_text = panels_.materials().text_prompt_text().get("1.0", "end-1c");
  in.reference_dir = v.reference_dir_var.get();
  in.language = v.output_language_var.get();
  in.generation_mode = v.builtin_generation_mode_var.get();
  in.style = v.builtin_style_var.get();
  in.framework = v.builtin_framework_var.get();
  in.ref_mode = v.ref_mode_var.get();
  in.prompt_kind = v.builtin_prompt_kind_var.get();
  // The count is handed over as a call, so its variable is read only if the summary asks for it.
  // That read throws when the box holds no whole number; apply_work_mode_ui holds such a failure
  // until the run bar is updated.
  v.prompt_summary_var.set(
      prompt_source_summary(in, [&v] { return v.builtin_prompt_count_var.get(); }));
}

}  // namespace velmar
