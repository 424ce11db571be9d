#pragma once

// The widget callbacks a separate window hands out while holding its state only weakly:
// they do nothing once the window's state is gone. (A run's worker reaches the window
// through the window's road onto the UI queue instead; see tk/ui_queue.h.)
// Thread rule: event-loop thread only.

#include <functional>
#include <memory>
#include <utility>

namespace velmar {

/// A window callback that runs `f` with the state only while the state lives.
template <typename State, typename F>
std::function<void()> guarded(const std::weak_ptr<State>& weak, F&& f) {
  return [weak, f = std::forward<F>(f)] {
    if (std::shared_ptr<State> state = weak.lock()) f(state);
  };
}

}  // namespace velmar
