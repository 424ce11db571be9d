#pragma once

// The calls a separate window hands out while holding its state only weakly: widget
// callbacks that do nothing once the window is gone, and window calls of a run's worker
// posted through the UI queue, which fail (into the main window's log) once it is gone.
// Thread rule: the callbacks and the posted calls run on the event-loop thread; `post_to_window`
// itself may be called from any thread.

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "base/errors.h"

namespace velmar {

/// A window callback that runs `f` with the state only while the state lives.
template <typename State, typename F>
std::function<void()> guarded(const std::weak_ptr<State>& weak, F&& f) {
  return [weak, f = std::forward<F>(f)] {
    if (std::shared_ptr<State> state = weak.lock()) f(state);
  };
}

/// Puts `call` on `queue_ui`; when it runs after the state is gone it throws Error
/// `gone_message` instead.
template <typename State>
void post_to_window(const std::function<void(std::function<void()>)>& queue_ui,
                    std::weak_ptr<State> weak, std::function<void(State&)> call,
                    std::string gone_message) {
  queue_ui([weak = std::move(weak), call = std::move(call), gone = std::move(gone_message)] {
    std::shared_ptr<State> state = weak.lock();
    if (!state) throw Error(gone);
    call(*state);
  });
}

}  // namespace velmar
