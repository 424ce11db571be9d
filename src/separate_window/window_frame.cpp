/*
 * Creates a toplevel window under the main window, applies the title and sizes, and hands its
 * ownership to the caller.
 */
#include "separate_window/window_frame.h"

namespace velmar {

std::unique_ptr<tk::Toplevel> open_window_frame(tk::Widget& main_window, const WindowFrame& frame) {
  auto win = std::make_unique<tk::Toplevel>(main_window);
  win->title(frame.title);
  win->geometry(frame.geometry);
  win->minsize(frame.min_width, frame.min_height);
  return win;
}

}  // namespace velmar
