#pragma once

// Hands the interpreter's callback errors (commands, bindings, timers, traces and Tcl
// background errors all end there) to one handler for as long as this object lives, so
// that a handler capturing a window never outlives it, also when the window's
// construction fails half-way. Event-loop thread only.

#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "tk/interp.h"

namespace velmar {

/// The interpreter's callback error handler, set for this object's lifetime.
class CallbackErrorRoute {
 public:
  CallbackErrorRoute(tk::Interp& interp, std::function<void(std::exception_ptr)> handler)
      : interp_(interp), interp_alive_(interp.alive_token()) {
    interp_.set_callback_error_handler(std::move(handler));
  }
  /// Gives the interpreter back its default handler (standard error).
  ~CallbackErrorRoute() {
    if (*interp_alive_) interp_.set_callback_error_handler({});
  }
  CallbackErrorRoute(const CallbackErrorRoute&) = delete;
  CallbackErrorRoute& operator=(const CallbackErrorRoute&) = delete;

 private:
  tk::Interp& interp_;
  std::shared_ptr<const bool> interp_alive_;
};

}  // namespace velmar
