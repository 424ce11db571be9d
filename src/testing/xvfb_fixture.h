#pragma once

#include <string>
#include <vector>

// Xlib's own type, declared here so that Xlib's macros stay out of the includers.
typedef struct _XDisplay Display;

namespace velmar {

/// A private X server (Xvfb) for one test, on a free display number that the server
/// picks itself; stopped when the object ends. Throws std::runtime_error when it does
/// not come up.
class XvfbServer {
 public:
  /// `screen` is Xvfb's screen 0 geometry and depth, "WIDTHxHEIGHTxDEPTH".
  explicit XvfbServer(const std::string& screen = "1920x1080x24");
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  /// The display name to connect to, ":N".
  const std::string& display_name() const { return display_name_; }

 private:
  int pid_ = -1;
  std::string display_name_;
};

/// The openbox window manager running on a display for one test; started at
/// construction, which returns once openbox has finished starting up and handles windows
/// (its EWMH check window is in place), and stopped when the object ends. Needs xprop. Throws
/// std::runtime_error when it does not come up.
class OpenboxWm {
 public:
  explicit OpenboxWm(const std::string& display_name);
  ~OpenboxWm();
  OpenboxWm(const OpenboxWm&) = delete;
  OpenboxWm& operator=(const OpenboxWm&) = delete;

 private:
  int pid_ = -1;
};

/// The 32-bit items of the property `name` of `window` (an X Window) when it has the
/// type `type` (an X Atom); empty when absent or of another type or format.
std::vector<long> window_property_items(Display* display, unsigned long window, const char* name,
                                        unsigned long type);

/// Polls `ready` (every 10 ms, up to `seconds` of real time) until it returns true;
/// returns its last answer. For waiting on another process (X server, window manager).
template <typename Ready>
bool wait_until(Ready ready, double seconds = 10.0);

// ---- implementation of the template ----

namespace detail {
double monotonic_seconds();
void sleep_briefly();
}  // namespace detail

template <typename Ready>
bool wait_until(Ready ready, double seconds) {
  const double deadline = detail::monotonic_seconds() + seconds;
  while (!ready()) {
    if (detail::monotonic_seconds() > deadline) return ready();
    detail::sleep_briefly();
  }
  return true;
}

}  // namespace velmar
