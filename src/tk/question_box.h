#pragma once

// The program's own yes/no question box. The toolkit's message box answers "no" when it is
// closed without a choice (Escape, the window's close), so a question whose "no" gives
// something up could not tell a dismissal from a choice; this box can.

#include <string>

#include "tk/dialogs.h"
#include "tk/interp.h"

namespace velmar::tk {

/// Asks `text` under `title` with the buttons "是" and "否" in a box laid out like the
/// toolkit's message boxes (question icon, the theme's colours, the named fonts), modal over
/// the toplevel of `owner_path` (a grab, transient to it while it is shown, placed over it),
/// and waits for the answer while the event loop runs. "是" holds the focus at first; Return
/// or space presses the focused button, Tab moves between them. Answers yes or no for the
/// buttons, dismissed for Escape, the window's close, or the box destroyed with its owner; the
/// box is gone when it returns and the focus and grab are back as they were. Event-loop thread.
MessageAnswer ask_in_question_box(Interp& interp, const std::string& owner_path,
                                  const std::string& title, const std::string& text);

}  // namespace velmar::tk
