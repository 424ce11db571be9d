#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "tk/event.h"
#include "tk/widget.h"

namespace velmar::tk {

/// The wheel step that Windows reports and that every wheel callback receives.
inline constexpr int kWheelStep = 120;

namespace detail {
/// Binds <MouseWheel> (delta as reported) and <Button-4>/<Button-5> (X11's wheel
/// buttons, delivered as +120 / -120 in Event::delta) on `tag`, owned by `owner`.
void bind_wheel(Widget& owner, const std::string& tag, EventHandler handler, BindMode mode);

template <typename F>
EventHandler wheel_handler(F&& f) {
  using Fn = std::decay_t<F>;
  if constexpr (std::is_invocable_v<Fn&, int>) {
    return event_handler(
        [fn = Fn(std::forward<F>(f))](const Event& e) mutable { return fn(e.delta); });
  } else {
    return event_handler(std::forward<F>(f));
  }
}
}  // namespace detail

/// Calls `handler` for every wheel step over `widget`, with the delta +120 (away from the
/// user) or -120, whichever way the system reports the wheel. `handler` takes (int delta)
/// or (const Event&) and may return EventResult::stop.
template <typename F>
void bind_mouse_wheel(Widget& widget, F&& handler, BindMode mode = BindMode::replace) {
  detail::bind_wheel(widget, widget.path(), detail::wheel_handler(std::forward<F>(handler)), mode);
}

/// The same on a binding tag (a class such as "TCombobox", or "all"), owned by `owner`.
template <typename F>
void bind_mouse_wheel_tag(Widget& owner, const std::string& tag, F&& handler,
                          BindMode mode = BindMode::replace) {
  detail::bind_wheel(owner, tag, detail::wheel_handler(std::forward<F>(handler)), mode);
}

/// Gives every widget at or below `root` (an opened list of a box and a menu, windows of
/// their own, excepted) the binding tag `tag`, after the widget's own bindings and ahead of
/// its class's: a wheel binding on `tag` then runs before a box's class stepping and can
/// end the event there, so that a page scrolls under a still pointer and no box steps.
/// Widgets that carry the tag already are left as they are.
void put_tag_ahead_of_class(Interp& interp, const std::string& root, const std::string& tag);

/// Whether the widget `path` carries the binding tag `tag`.
bool carries_tag(Interp& interp, const std::string& path, const std::string& tag);

}  // namespace velmar::tk
