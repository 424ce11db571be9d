#include "main_window/widget_state.h"

#include <vector>

#include "main_window/action_button.h"

namespace velmar {

void set_widget_state(tk::Widget* widget, const std::string& state) {
  if (widget == nullptr) return;
  try {
    widget->configure({{"-state", state}});
  } catch (const tk::TclError&) {
    // A control without a state option, or one already destroyed, keeps what it has.
  }
}

void set_control_state(tk::Interp& interp, tk::Widget& widget, const std::string& state) {
  if (auto* button = dynamic_cast<ActionButton*>(&widget)) {
    // The button keeps the state for the moment it gets its action.
    try {
      button->set_state(state);
    } catch (const tk::TclError&) {
    }
    return;
  }
  const bool locked = state != "disabled" && is_button_without_action(interp, widget.path());
  set_widget_state(&widget, locked ? std::string("disabled") : state);
}

std::string tree_state_for_class(const std::string& widget_class, bool enabled) {
  if (widget_class == "TCombobox") return enabled ? "readonly" : "disabled";
  if (widget_class == "TEntry" || widget_class == "TSpinbox" || widget_class == "TButton" ||
      widget_class == "TCheckbutton") {
    return enabled ? "normal" : "disabled";
  }
  return {};
}

namespace {

std::vector<std::string> children_of(tk::Interp& interp, const std::string& path) {
  try {
    return interp.call({"winfo", "children", path}).as_strings();
  } catch (const tk::TclError&) {
    return {};  // a path that names no window has no children
  }
}

}  // namespace

void set_tree_state(tk::Interp& interp, const std::string& parent_path, bool enabled,
                    const std::function<bool(const std::string& path)>& keep_disabled) {
  for (const std::string& child : children_of(interp, parent_path)) {
    set_tree_state(interp, child, enabled, keep_disabled);
    try {
      std::string state =
          tree_state_for_class(interp.call({"winfo", "class", child}).str(), enabled);
      if (state.empty()) continue;
      if (keep_disabled && keep_disabled(child)) state = "disabled";
      interp.call({child, "configure", "-state", state});
    } catch (const tk::TclError&) {
      // One control that refuses the state does not stop the walk.
    }
  }
}

}  // namespace velmar
