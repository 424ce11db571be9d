#include "app/main_window_controls.h"

#include <iostream>

#include "app/product_image_app.h"
#include "app/widget_state.h"
#include "base/time_format.h"
#include "visual_workspace/editor_page.h"
#include "visual_workspace/rounded_panel.h"

namespace velmar {

MainWindowControls::~MainWindowControls() = default;

ProductImageApp& MainWindowControls::self() { return static_cast<ProductImageApp&>(*this); }
const ProductImageApp& MainWindowControls::self() const {
  return static_cast<const ProductImageApp&>(*this);
}

void MainWindowControls::_set_widget_state(tk::Widget* widget, const std::string& state) {
  if (widget == nullptr) return;
  std::string applied = state;
  if (applied != "disabled") {
    auto found = _action_of_widget.find(widget->path());
    if (found != _action_of_widget.end() && !*found->second) applied = "disabled";
  }
  set_widget_state(widget, applied);
}

void MainWindowControls::_set_tree_state(tk::Widget* parent, bool enabled) {
  if (parent == nullptr) return;
  set_tree_state(self().interp(), parent->path(), enabled, [this](const std::string& path) {
    auto found = _action_of_widget.find(path);
    return found != _action_of_widget.end() && !*found->second;
  });
}

std::unique_ptr<tk::TtkButton> MainWindowControls::_action_button(
    tk::Widget& parent, const std::function<void()>& action, tk::Options options) {
  auto button = std::make_unique<tk::TtkButton>(parent, options);
  const std::function<void()>* slot = &action;
  button->configure({{"-command", button->command([slot] {
                        if (*slot) (*slot)();
                      })}});
  _action_of_widget[button->path()] = slot;
  if (!action) set_widget_state(button.get(), "disabled");
  return button;
}

bool MainWindowControls::_run_active() const {
  const bool alive = worker && worker->is_alive();
  const bool stopping = generation_stop_event && generation_stop_event->is_set();
  return alive && !stopping;
}

void MainWindowControls::_flush_startup_notes() {
  for (const std::string& note : _startup_notes) _log_window_line(note);
  _startup_notes.clear();
}

void MainWindowControls::_log_window_line(const std::string& line) {
  ProductImageApp& app = self();
  std::cerr << line << '\n';
  if (!app.log_text) return;
  try {
    app.log_text->insert("end", "[" + now_stamp(real_clock(), "%H:%M:%S") + "] " + line + "\n");
    app.log_text->see("end");
  } catch (const tk::TclError&) {
    // A log view being torn down: standard error has the line.
  }
}

}  // namespace velmar
