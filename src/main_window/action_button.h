#pragma once

#include <functional>
#include <string>

#include "tk/interp.h"
#include "tk/widget.h"

namespace velmar {

/// A themed push button that owns the action it runs. Its toolkit command is set only
/// while it has an action, so a button without one is told apart by the toolkit alone
/// (`is_button_without_action`) and stays disabled whatever state the window gives it.
/// The state the window gives it (at construction through "-state", "normal" when none
/// is given, and later through `set_state`) is kept and shown once it has an action.
class ActionButton : public tk::TtkButton {
 public:
  /// A button with `options` (text, style, state) and no action yet: disabled until it
  /// gets one, then in the state of `options` ("normal" when they name none).
  ActionButton(tk::Widget& parent, const tk::Options& options);

  /// Gives the button `action` (an empty one takes the action away and disables the
  /// button). A button that had no action takes the state last given to it; one whose
  /// action is replaced keeps the state it shows.
  void set_action(std::function<void()> action);
  bool has_action() const { return static_cast<bool>(action_); }

  /// Gives the button the state `state` ("normal" or "disabled"): shown at once while it
  /// has an action, kept for the moment it gets one otherwise.
  void set_state(const std::string& state);

 private:
  std::function<void()> action_;
  /// The toolkit command that runs `action_`, made once and freed with the button.
  std::string command_;
  /// The state the window wants the button in once it has an action.
  std::string state_ = "normal";
};

/// Whether the widget at `path` is a themed push button without a command (an
/// `ActionButton` without an action). Toolkit errors (a destroyed widget) give false.
bool is_button_without_action(tk::Interp& interp, const std::string& path);

}  // namespace velmar
