#pragma once

#include <optional>

namespace velmar::platform {

/// A native top-level window: on X11 the window id of the toplevel's frame (Tk's `wm frame`).
using NativeWindow = unsigned long;

/// A screen rectangle in pixels.
struct WorkArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool operator==(const WorkArea&) const = default;
};

/// What the borderless main window needs from the desktop's window system.
/// Call from the event-loop thread only.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  /// Asks the window manager to draw no frame around `window` while it keeps its taskbar
  /// entry, focus and minimising. Returns whether the request was made.
  virtual bool remove_decorations(NativeWindow window) = 0;

  /// The part of the screen not covered by panels and docks, or std::nullopt when the
  /// desktop does not say (no window manager).
  virtual std::optional<WorkArea> work_area() = 0;

  /// Minimises `window` to the taskbar. Returns whether the request was made.
  virtual bool minimize(NativeWindow window) = 0;

  /// Whether a native dark frame style can be requested; callers skip it when not.
  virtual bool composition_available() = 0;
};

}  // namespace velmar::platform
