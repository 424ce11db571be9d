/*
 * Deletes Tk's send by renaming it to the empty name, checking first because rename raises an
 * error for a missing command.
 */
#include "launch/tk_send.h"

namespace velmar {

void disable_tk_send(tk::Interp& interp) {
  if (interp.call({"info", "commands", "send"}).as_strings().empty()) return;
  interp.call({"rename", "send", ""});
}

}  // namespace velmar
