#pragma once

// The runs' handle on the application object: the application's UI-queue poster and the
// object its calls are for. A run thread never holds the window: it holds this handle, whose
// poster drops every call once the application has closed its queue (as it is destroyed), so
// a line or a window call a run posts after the window is gone touches no freed memory.
//
// Thread rule: any thread calls `with_app`, `post` and `log`. The call given to `with_app`
// runs while the queue is held open and must only put items onto the window's queues (the
// log queue), which never wait for the window.

#include <functional>
#include <string>

#include "tk/ui_queue.h"

namespace velmar {

class ProductImageApp;

/// See the file comment.
class AppLink {
 public:
  AppLink(tk::UiPoster poster, ProductImageApp& app) : poster_(std::move(poster)), app_(&app) {}

  /// Runs `call` with the application object while its queue is open; returns whether it ran.
  bool with_app(const std::function<void(ProductImageApp& app)>& call) const;
  /// Puts `call` into the window's UI queue (it runs on the event loop in the pump's next
  /// pass); dropped once the queue is closed.
  void post(std::function<void(ProductImageApp& app)> call) const;
  /// One line of the window log; dropped once the queue is closed.
  void log(const std::string& line) const;

 private:
  tk::UiPoster poster_;
  ProductImageApp* app_;
};

}  // namespace velmar
