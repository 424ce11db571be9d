#include "app/product_image_app.h"
#include "main_window/action_button.h"
#include "main_window/widget_state.h"

// The main window's small shared operations: control states, the run test, the start-up
// notes.

namespace velmar {

void ProductImageApp::_set_widget_state(tk::Widget& widget, const std::string& state) {
  set_control_state(interp(), widget, state);
}

void ProductImageApp::_set_tree_state(tk::Widget& parent, bool enabled) {
  tk::Interp& in = interp();
  set_tree_state(in, parent.path(), enabled,
                 [&in](const std::string& path) { return is_button_without_action(in, path); });
}

void ProductImageApp::set_actions(const MainWindowActions& actions) {
  if (panels_) panels_->set_actions(actions);
}

tk::Frame* ProductImageApp::prompt_editor() {
  return panels_ ? &panels_->materials().prompt_editor_panel().inner() : nullptr;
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
