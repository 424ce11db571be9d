#pragma once

// The opened list of every themed combo box is at least as wide as its longest value (the
// toolkit opens it exactly as wide as the box, which cuts long values), within the screen.

#include "tk/interp.h"

namespace velmar::tk {

/// Makes every combo box of `interp` open its list wide enough for its longest value: the
/// list keeps the box's left edge unless it would leave the screen, and is never wider than
/// the screen. Harmless when called again.
void widen_combobox_lists(Interp& interp);

}  // namespace velmar::tk
