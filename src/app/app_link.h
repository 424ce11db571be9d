#pragma once

// The runs' handle on the application object. A run thread never holds the window: it
// holds this handle, which the window empties as it is destroyed, so a line or a window
// call a run posts after the window is gone is dropped and touches no freed memory.
//
// Thread rule: any thread calls `with_app`; the event-loop thread calls `detach`, once. The
// call given to `with_app` runs under the handle's lock and must only put items onto the
// window's queues (the log queue, the UI queue), which never wait for the window.

#include <functional>
#include <mutex>

namespace velmar {

class ProductImageApp;

/// See the file comment.
class AppLink {
 public:
  explicit AppLink(ProductImageApp& app) : app_(&app) {}
  AppLink(const AppLink&) = delete;
  AppLink& operator=(const AppLink&) = delete;

  /// Runs `call` with the application object while it exists; returns whether it ran.
  bool with_app(const std::function<void(ProductImageApp& app)>& call);
  /// Puts `call` into the window's UI queue (it runs on the event loop in the pump's next
  /// pass); dropped once the window is gone.
  void post(std::function<void(ProductImageApp& app)> call);
  /// One line of the window log; dropped once the window is gone.
  void log(const std::string& line);
  /// The window is going away: every later call is dropped.
  void detach();

 private:
  std::mutex mutex_;
  ProductImageApp* app_;
};

}  // namespace velmar
