#pragma once

// How a window benchmark times the event loop's share of an add it drives: the turns still
// pending after its callbacks (geometry, idle calls, drawing), run one at a time, each timed on
// its own, since one turn is one callback the user may wait on; and the figures of many adds.
// Include it last: Tcl's macros must not reach other headers.

#include <tcl.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "process_meters.h"

namespace velmar::bench {

/// The median of `values`; 0 for none.
inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

/// The figures of one add, in seconds.
struct AddTimes {
  double event_loop = 0;        // the sum of its event-loop callbacks
  double longest_callback = 0;  // the longest of them
  double to_card = 0;           // from the request to the card drawn, waits included
};

/// Prints one line of `adds` (at least one) under `name`: the event-loop time per add (median
/// and largest), the longest single callback and the median time from request to card.
inline void print_add_times(const char* name, const std::vector<AddTimes>& adds) {
  std::vector<double> loop, to_card;
  double longest = 0;
  for (const AddTimes& add : adds) {
    loop.push_back(add.event_loop);
    to_card.push_back(add.to_card);
    longest = std::max(longest, add.longest_callback);
  }
  std::printf(
      "  %s (%zu adds): event-loop time per add median %.2f ms, max %.2f ms; longest single "
      "callback %.2f ms; request to card median %.1f ms\n",
      name, adds.size(), 1e3 * median(loop), 1e3 * *std::max_element(loop.begin(), loop.end()),
      1e3 * longest, 1e3 * median(to_card));
}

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
