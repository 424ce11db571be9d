#pragma once

#include <atomic>

namespace velmar {

/// The thread of a run as the window sees it: the run marks it ended when its body
/// returns. Shared between the run's thread and the window.
struct RunWorker {
  std::atomic<bool> alive{true};
  bool is_alive() const { return alive.load(); }
};

}  // namespace velmar
