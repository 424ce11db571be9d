#pragma once

#include <memory>
#include <string>

#include "platform/window_system.h"

typedef struct _XDisplay Display;

namespace velmar::platform {

/// The window system of an X11 display with an EWMH window manager.
class X11WindowSystem : public WindowSystem {
 public:
  /// Works on `display`, which stays owned by the caller (for example Tk's display).
  explicit X11WindowSystem(Display* display);
  /// Opens the display `name` (the DISPLAY variable when empty) and owns it.
  /// Returns null when it cannot be opened.
  static std::unique_ptr<X11WindowSystem> open(const std::string& name = {});

  X11WindowSystem(const X11WindowSystem&) = delete;
  X11WindowSystem& operator=(const X11WindowSystem&) = delete;
  ~X11WindowSystem() override;

  /// Sets _MOTIF_WM_HINTS to "no decorations": the window stays managed (no
  /// override-redirect), so the taskbar, focus and iconify keep working.
  bool remove_decorations(NativeWindow window) override;
  /// _NET_WORKAREA of the current desktop (_NET_CURRENT_DESKTOP) on the root window,
  /// read only while an EWMH window manager runs (_NET_SUPPORTING_WM_CHECK is valid).
  std::optional<WorkArea> work_area() override;
  /// XIconifyWindow.
  bool minimize(NativeWindow window) override;
  /// Always false: X11 has no counterpart of the native dark frame style.
  bool composition_available() override;

  Display* display() const { return display_; }

 private:
  X11WindowSystem(Display* display, bool owned);

  Display* display_;
  bool owned_;
};

/// The parent of `window` on `display` when it is not the screen's root: for the inner window of
/// a Tk toplevel, the wrapper that the window manager manages. 0 when `window` lies directly on
/// the root (Tk has not made the wrapper yet) or cannot be queried.
NativeWindow parent_window(Display* display, NativeWindow window);

/// Whether an EWMH window manager runs on `display`: the root's _NET_SUPPORTING_WM_CHECK
/// names a live window that names itself in the same property.
bool window_manager_running(Display* display);

}  // namespace velmar::platform
