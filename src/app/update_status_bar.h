#pragma once

// The road of the visible update check onto the window: the check's thread posts its reports
// and its outcome through a gate that the application closes when it ends, so a check that
// outlives the window (the window never waits for it) drops its posts instead of touching a
// freed queue. The bar's operations themselves are members of ProductImageApp
// (update_status_bar.cpp).

#include <functional>
#include <memory>
#include <mutex>

#include "tk/ui_queue.h"

namespace velmar {

/// A closable road onto a UI queue. Any thread may post; after `close` (or the gate's end)
/// posts are dropped.
class UiPostGate {
 public:
  /// A post of one window call; returns whether the call was queued.
  using Post = std::function<bool(std::function<void()>)>;

  explicit UiPostGate(tk::UiQueue& queue);
  ~UiPostGate();
  UiPostGate(const UiPostGate&) = delete;
  UiPostGate& operator=(const UiPostGate&) = delete;

  /// A post that stays safe to call after the gate and its queue are gone.
  Post post() const;
  /// Drops every later post; waits for a post in progress.
  void close();

 private:
  struct State {
    std::mutex mutex;
    tk::UiQueue* queue = nullptr;
  };
  std::shared_ptr<State> state_;
};

}  // namespace velmar
