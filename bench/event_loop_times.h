#pragma once

// How a window benchmark times the event loop's own work after a callback it drove: the turns
// still pending (geometry, idle calls, drawing), run one at a time, each timed on its own, since
// one turn is one callback the user may wait on. Include it last: Tcl's macros must not reach
// other headers.

#include <tcl.h>

#include <algorithm>

#include "process_meters.h"

namespace velmar::bench {

/// The time the pending turns took, in seconds: all of them, and the longest.
struct EventTurns {
  double total = 0;
  double longest = 0;
};

/// Runs the pending event-loop turns without waiting until none is left.
inline EventTurns run_pending_turns() {
  EventTurns turns;
  for (;;) {
    const double start = wall_seconds();
    if (Tcl_DoOneEvent(TCL_DONT_WAIT | TCL_ALL_EVENTS) == 0) break;
    const double turn = wall_seconds() - start;
    turns.total += turn;
    turns.longest = std::max(turns.longest, turn);
  }
  return turns;
}

}  // namespace velmar::bench
