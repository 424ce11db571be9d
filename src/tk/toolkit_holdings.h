#pragma once

// What the toolkit holds at one moment, counted for tests and benchmarks that check that a
// closed window or a finished use left nothing behind: photos, timers (Tcl's own and the
// program's, which `after info` does not list), Tcl commands (every C++ callback of a binding
// or a button is one), bindings and widgets. Event-loop thread only.

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "tk/interp.h"

namespace velmar::tk::testing {

/// The counts of one moment; see the file comment.
struct ToolkitHoldings {
  long photos = 0;          // `image names`
  long tcl_timers = 0;      // `after info`
  long program_timers = 0;  // `Interp::pending_timers`
  long commands = 0;        // `info commands`
  long bindings = 0;        // bound sequences of every widget, its class and "all"
  long widgets = 0;         // the widget tree from "."
  friend bool operator==(const ToolkitHoldings&, const ToolkitHoldings&) = default;
};

namespace detail {

/// Lists, for every widget of the tree, its path and its class, then "all".
inline constexpr const char* kBindingTagsScript = R"tcl(
  set tags [list all]
  set queue [list .]
  while {[llength $queue] > 0} {
    set w [lindex $queue end]
    set queue [lreplace $queue end end]
    lappend tags $w [winfo class $w]
    foreach child [winfo children $w] { lappend queue $child }
  }
  set tags
)tcl";

}  // namespace detail

/// The binding tags in use, "all" first and then every widget's path and class once each,
/// from the list of `detail::kBindingTagsScript`.
inline std::vector<std::string> unique_tags(std::vector<std::string> tags) {
  std::sort(tags.begin() + 1, tags.end());
  tags.erase(std::unique(tags.begin() + 1, tags.end()), tags.end());
  return tags;
}

/// What `interp` holds now.
inline ToolkitHoldings toolkit_holdings(Interp& interp) {
  ToolkitHoldings now;
  now.photos = static_cast<long>(interp.call({"image", "names"}).as_strings().size());
  now.tcl_timers = static_cast<long>(interp.call({"after", "info"}).as_strings().size());
  now.program_timers = static_cast<long>(interp.pending_timers());
  now.commands = static_cast<long>(interp.call({"info", "commands"}).as_strings().size());
  const std::vector<std::string> tree =
      interp.call({"eval", detail::kBindingTagsScript}).as_strings();
  now.widgets = static_cast<long>(tree.size() - 1) / 2;  // a path and a class each, and "all"
  for (const std::string& tag : unique_tags(tree))
    now.bindings += static_cast<long>(interp.call({"bind", tag}).as_strings().size());
  return now;
}

/// What `after` holds beyond `before`, count by count (none below zero).
inline ToolkitHoldings holdings_beyond(const ToolkitHoldings& before,
                                       const ToolkitHoldings& after) {
  auto more = [](long a, long b) { return std::max(0L, a - b); };
  return {more(after.photos, before.photos),
          more(after.tcl_timers, before.tcl_timers),
          more(after.program_timers, before.program_timers),
          more(after.commands, before.commands),
          more(after.bindings, before.bindings),
          more(after.widgets, before.widgets)};
}

/// The names behind the counts (photos, commands, "bind <tag> <sequence>"), to tell what
/// stayed: compare two with `names_beyond`.
inline std::vector<std::string> toolkit_names(Interp& interp) {
  std::vector<std::string> names = interp.call({"image", "names"}).as_strings();
  for (const std::string& command : interp.call({"info", "commands"}).as_strings())
    names.push_back(command);
  for (const std::string& tag :
       unique_tags(interp.call({"eval", detail::kBindingTagsScript}).as_strings()))
    for (const std::string& sequence : interp.call({"bind", tag}).as_strings())
      names.push_back("bind " + tag + " " + sequence);
  return names;
}

/// The names of `after` that `before` lacks, sorted.
inline std::vector<std::string> names_beyond(std::vector<std::string> before,
                                             std::vector<std::string> after) {
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  std::vector<std::string> added;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                      std::back_inserter(added));
  return added;
}

/// One line of the counts, for a benchmark's output or a test's message.
inline std::string describe(const ToolkitHoldings& h) {
  char text[256];
  std::snprintf(text, sizeof text,
                "%ld photos, %ld Tcl timers, %ld program timers, %ld commands, %ld bindings, "
                "%ld widgets",
                h.photos, h.tcl_timers, h.program_timers, h.commands, h.bindings, h.widgets);
  return text;
}

}  // namespace velmar::tk::testing
