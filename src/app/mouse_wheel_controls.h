#pragma once

#include "tk/event.h"
#include "tk/interp.h"

namespace velmar {

/// The item a wheel step selects in a list of `count` values from `current` (−1 when
/// the shown text is none of them, counted as 0): one item towards the first for a
/// positive `delta`, else towards the last, clamped at both ends.
int wheel_step_index(int current, int count, int delta);

/// One wheel step over a themed combo box: the neighbouring value is selected and
/// "<<ComboboxSelected>>" generated (also at either end); nothing for a disabled box or
/// one without values. Errors are swallowed. Always ends the event.
tk::EventResult wheel_combobox(tk::Interp& interp, const tk::Event& event);

/// One wheel step over a themed spin box, as a click on its up arrow (positive delta)
/// or down arrow; nothing while disabled. Errors are swallowed. Always ends the event.
tk::EventResult wheel_spinbox(tk::Interp& interp, const tk::Event& event);

}  // namespace velmar
