#pragma once

// Tk's "send" command lets any program on the same X display run Tcl in this process. The
// program never uses it, so it is removed once, when the interpreter is made at start-up.
// Thread rule: the event-loop thread.

#include "tk/interp.h"

namespace velmar {

/// Removes the interpreter's "send" command; nothing happens when it is already gone.
void disable_tk_send(tk::Interp& interp);

}  // namespace velmar
