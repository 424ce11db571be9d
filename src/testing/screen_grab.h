#pragma once

#include <string>

// Xlib's own type, declared here so that Xlib's macros stay out of the includers.
typedef struct _XDisplay Display;

namespace velmar {

/// The whole of `screen` on `display` as PNG bytes (8-bit RGB, no metadata), for
/// documentation screenshots. Throws velmar::Error when the screen cannot be read.
std::string grab_screen_png(Display* display, int screen);

}  // namespace velmar
