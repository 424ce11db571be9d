#pragma once

#include "tk/interp.h"

namespace velmar::tk {

/// Switches the toolkit's use of input methods (how Chinese is typed) on or off for the
/// display of `interp`. While it is on, the toolkit makes an input context for each window at
/// that window's first event; while it is off, it makes none, and a window that had events
/// meanwhile gets its context at its first event after the switch back on.
void set_input_methods(Interp& interp, bool on);

/// Whether the toolkit uses input methods on the display of `interp`.
bool input_methods_on(Interp& interp);

}  // namespace velmar::tk
