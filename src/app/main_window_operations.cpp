#include "app/product_image_app.h"
#include "records/builtin_services.h"

// The main window's small shared operations: what the main window's rules take from the
// application, the run test, the start-up notes.

namespace velmar {

PromptEditorColors ProductImageApp::_prompt_editor_colors() const {
  const Palette p = _theme_palette();
  return {.editable = p.field,
          .locked = p.button,
          .text = p.text,
          .cursor = insert_color_for(ui_theme)};
}

MainWindowRuleInputs ProductImageApp::main_window_rule_inputs() const {
  MainWindowRuleInputs inputs{.editor_colors = _prompt_editor_colors(),
                              .theme = ui_theme,
                              .manual_prompts = prompt_values,
                              .run_active = _run_active()};
  const std::vector<std::string>& models = module_setup()->video_models;
  if (!models.empty()) inputs.first_video_model = models.front();
  return inputs;
}

bool ProductImageApp::_run_active() const {
  const std::shared_ptr<StopEvent> event = run_control->generation_stop_event();
  return worker.alive() && !(event && event->is_set());
}

void ProductImageApp::_flush_startup_notes() {
  for (const std::string& note : _startup_notes) log(note);
  _startup_notes.clear();
}

}  // namespace velmar
