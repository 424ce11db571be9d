/*
 * Sets or reads Tk's input method switch through one `tk useinputmethods` command.
 */
#include "tk/input_methods.h"

namespace velmar::tk {

void set_input_methods(Interp& interp, bool on) { interp.call({"tk", "useinputmethods", on}); }

bool input_methods_on(Interp& interp) { return interp.call({"tk", "useinputmethods"}).as_bool(); }

}  // namespace velmar::tk
