/*
 * Keeps a button's Tk command attached only while an action is set, so an empty -command marks a
 * button that does nothing.
 */
#include "app/action_button.h"

#include <utility>

namespace velmar {

ActionButton::ActionButton(tk::Widget& parent, const tk::Options& options)
    : tk::TtkButton(parent, options), command_(command([this] {
        if (action_) action_();
      })) {
  configure({{"-state", "disabled"}});
}

void ActionButton::set_action(std::function<void()> action) {
  action_ = std::move(action);
  configure({{"-command", action_ ? command_ : std::string()}});
  // Setting an action leaves the state alone, so a new button stays disabled until enabled
  // separately.
  if (!action_) configure({{"-state", "disabled"}});
}

bool is_button_without_action(tk::Interp& interp, const std::string& path) {
  try {
    return interp.call({"winfo", "class", path}).str() == "TButton" &&
           interp.call({path, "cget", "-command"}).str().empty();
  } catch (const tk::TclError&) {
    // A window already destroyed raises TclError and counts as no.
    return false;
  }
}

}  // namespace velmar
