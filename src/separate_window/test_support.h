#pragma once

// Test support of the separate windows' window tests: the main window's queue pump run until
// a condition holds.
// Thread rule: event-loop thread.

#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tk/interp.h"
#include "tk/ui_queue.h"

namespace velmar::testing {

/// Runs the calls queued on `queue` as the main window's pump does (a call that throws leaves
/// "界面更新失败，已忽略：<error>" in `log`), then the toolkit's events, until `done` holds;
/// false when it does not within about 10 s.
inline bool pump_window_calls(tk::Interp& interp, tk::UiQueue& queue, std::vector<std::string>& log,
                              const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i) {
    for (std::function<void()>& call : queue.take_all()) {
      try {
        call();
      } catch (const std::exception& error) {
        log.push_back("界面更新失败，已忽略：" + std::string(error.what()));
      }
    }
    interp.update();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace velmar::testing
