/*
 * Keeps the state a button should have apart from the state it shows: both setters decide by
 * whether an action is held, and "-command" mirrors that, so code that knows only a widget path
 * can ask the same question.
 */
#include "main_window/action_button.h"

#include <utility>

namespace velmar {

namespace {

/// The state named in `options`, "normal" when they name none.
std::string built_state(const tk::Options& options) {
  for (const auto& [name, value] : options)
    if (name == "-state") return value.to_text();
  return "normal";
}

}  // namespace

ActionButton::ActionButton(tk::Widget& parent, const tk::Options& options)
    : tk::TtkButton(parent, options), command_(command([this] {
        if (action_) action_();
      })),
      state_(built_state(options)) {
  // The base was built with the caller's "-state"; this overrides it once `state_` has kept that
  // value.
  configure({{"-state", "disabled"}});
}

void ActionButton::set_action(std::function<void()> action) {
  const bool had_action = has_action();
  action_ = std::move(action);
  configure({{"-command", action_ ? command_ : std::string()}});
  if (!action_) {
    configure({{"-state", "disabled"}});
  } else if (!had_action) {
    configure({{"-state", state_}});
  }
}

void ActionButton::set_state(const std::string& state) {
  state_ = state;
  configure({{"-state", has_action() ? state_ : std::string("disabled")}});
}

bool is_button_without_action(tk::Interp& interp, const std::string& path) {
  try {
    // The class is asked first, so a widget of another class is not asked for its "-command".
    return interp.call({"winfo", "class", path}).str() == "TButton" &&
           interp.call({path, "cget", "-command"}).str().empty();
  } catch (const tk::TclError&) {
    return false;
  }
}

}  // namespace velmar
