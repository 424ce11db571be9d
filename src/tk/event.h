#pragma once

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace velmar::tk {

/// The fields of a Tk event delivered to a C++ binding. Fields that the event type does
/// not carry are 0 (numbers) or empty (text).
struct Event {
  std::string widget;  ///< %W: path of the widget the event is for
  int x = 0;           ///< %x: pointer x relative to the widget
  int y = 0;           ///< %y
  int x_root = 0;      ///< %X: pointer x on the screen
  int y_root = 0;      ///< %Y
  int delta = 0;       ///< %D: wheel delta (±120 per step from bind_mouse_wheel)
  std::string keysym;  ///< %K
  std::string text;    ///< %A: the character typed, empty when none
  int state = 0;       ///< %s: modifier and button state
  int button = 0;      ///< %b: button number of a press or release
  int width = 0;       ///< %w: new width of a <Configure> event
  int height = 0;      ///< %h
};

/// What a binding tells Tk after it ran: go on with the next binding tag, or stop the
/// event here (Tk's "break").
enum class EventResult { proceed, stop };

/// Whether a binding replaces the sequence's binding or is added beside it ("+").
enum class BindMode { replace, add };

/// A C++ event binding.
using EventHandler = std::function<EventResult(const Event&)>;

/// Turns a callable taking (const Event&) or nothing, returning void or EventResult,
/// into an EventHandler.
template <typename F>
EventHandler event_handler(F&& f) {
  using Fn = std::decay_t<F>;
  if constexpr (std::is_invocable_v<Fn&, const Event&>) {
    using R = std::invoke_result_t<Fn&, const Event&>;
    if constexpr (std::is_void_v<R>) {
      return [fn = Fn(std::forward<F>(f))](const Event& e) mutable {
        fn(e);
        return EventResult::proceed;
      };
    } else {
      return [fn = Fn(std::forward<F>(f))](const Event& e) mutable -> EventResult { return fn(e); };
    }
  } else {
    static_assert(std::is_invocable_v<Fn&>, "a binding takes (const Event&) or nothing");
    using R = std::invoke_result_t<Fn&>;
    if constexpr (std::is_void_v<R>) {
      return [fn = Fn(std::forward<F>(f))](const Event&) mutable {
        fn();
        return EventResult::proceed;
      };
    } else {
      return [fn = Fn(std::forward<F>(f))](const Event&) mutable -> EventResult { return fn(); };
    }
  }
}

}  // namespace velmar::tk
