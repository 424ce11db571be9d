#include "app/mouse_wheel_controls.h"

#include <algorithm>

#include "app/product_image_app.h"
#include "tk/mouse_wheel.h"

namespace velmar {

int wheel_step_index(int current, int count, int delta) {
  const int start = std::max(current, 0);
  const int direction = delta > 0 ? -1 : 1;
  return std::clamp(start + direction, 0, count - 1);
}

tk::EventResult wheel_combobox(tk::Interp& interp, const tk::Event& event) {
  try {
    const std::string& box = event.widget;
    const std::size_t count = interp.call({box, "cget", "-values"}).as_list().size();
    if (count == 0) return tk::EventResult::stop;
    if (interp.call({box, "cget", "-state"}).str() == "disabled") return tk::EventResult::stop;
    const int current = static_cast<int>(interp.call({box, "current"}).as_int());
    const int next = wheel_step_index(current, static_cast<int>(count), event.delta);
    interp.call({box, "current", next});
    interp.call({"event", "generate", box, "<<ComboboxSelected>>"});
  } catch (const tk::TclError&) {
    // A box gone or without values: the wheel does nothing.
  }
  return tk::EventResult::stop;
}

tk::EventResult wheel_spinbox(tk::Interp& interp, const tk::Event& event) {
  try {
    const std::string& spin = event.widget;
    if (interp.call({spin, "cget", "-state"}).str() != "disabled") {
      // The arrows of a themed spin box send these virtual events.
      interp.call({"event", "generate", spin, event.delta > 0 ? "<<Increment>>" : "<<Decrement>>"});
    }
  } catch (const tk::TclError&) {
    // A box gone: the wheel does nothing.
  }
  return tk::EventResult::stop;
}

void ProductImageApp::_install_mousewheel_controls() {
  tk::Interp& in = interp();
  tk::bind_mouse_wheel_tag(*this, "TCombobox",
                           [&in](const tk::Event& e) { return wheel_combobox(in, e); });
  tk::bind_mouse_wheel_tag(*this, "TSpinbox",
                           [&in](const tk::Event& e) { return wheel_spinbox(in, e); });
  // The stepping above is for the separate windows: the editor's settings and the title
  // writer's column scroll on the wheel, their boxes taking the page's wheel ahead of it
  // (the title writer gives its column that wheel when it builds the page).
  main_window_->panels().editor().bind_settings_wheel();
}

}  // namespace velmar
