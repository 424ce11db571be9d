#pragma once

// The frame of a separate window: its title, first size and smallest size, and the new
// toplevel window over the main window that carries them.
// Thread rule: event-loop thread.

#include <memory>

#include "tk/widget.h"

namespace velmar {

/// A separate window's title, first geometry and smallest size.
struct WindowFrame {
  const char* title;
  const char* geometry;
  int min_width;
  int min_height;
};

/// A new toplevel window over `main_window` with the title and sizes of `frame`.
std::unique_ptr<tk::Toplevel> open_window_frame(tk::Widget& main_window, const WindowFrame& frame);

}  // namespace velmar
