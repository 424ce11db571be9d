#pragma once

#include <functional>
#include <string>

#include "tk/interp.h"
#include "tk/widget.h"

namespace velmar {

/// Sets the "state" option of `widget` to `state`; does nothing for a null widget and
/// swallows the toolkit's errors (tk::TclError: no state option, destroyed widget). A
/// call from another thread than the interpreter's throws tk::WrongThreadError.
void set_widget_state(tk::Widget* widget, const std::string& state);

/// Sets a control's state the way the main window does: like `set_widget_state`, except that
/// a button without an action stays disabled (an `ActionButton` keeps `state` for the moment it
/// gets one; another themed push button without a command is given "disabled"). Never fails.
void set_control_state(tk::Interp& interp, tk::Widget& widget, const std::string& state);

/// The state a themed widget class takes in an enabled or disabled panel: combo boxes
/// "readonly"/"disabled"; entries, spin boxes, buttons and check buttons
/// "normal"/"disabled"; empty for every other class (left unchanged).
std::string tree_state_for_class(const std::string& widget_class, bool enabled);

/// Gives every descendant of the widget at `parent_path` (not the parent itself) the
/// state of its class for `enabled`, depth first, a child's descendants before the
/// child. A widget for which `keep_disabled` answers true gets "disabled" whatever
/// `enabled` says. A toolkit error (tk::TclError) on one widget skips it and the walk
/// goes on; tk::WrongThreadError and errors of `keep_disabled` pass through.
void set_tree_state(tk::Interp& interp, const std::string& parent_path, bool enabled,
                    const std::function<bool(const std::string& path)>& keep_disabled = {});

}  // namespace velmar
