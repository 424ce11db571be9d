/*
 * Shows or hides a scroll bar according to the two view fractions a scrolled widget reports. The
 * Tcl command built in the constructor hands them to set, which maps or unmaps the bar before
 * passing them on to the scroll bar itself.
 */
#include "title_writer/auto_scrollbar.h"

#include <cstdlib>

namespace velmar {

namespace {

double fraction(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

}  // namespace

AutoScrollbar::AutoScrollbar(tk::Widget& parent, const tk::Options& options, std::string manager)
    : tk::TtkScrollbar(parent, options), manager_(std::move(manager)) {
  set_command_ = command_with_args([this](const std::vector<std::string>& args) {
    // Calls with fewer than two words are ignored.
    if (args.size() >= 2) set(args[0], args[1]);
    return tk::Value();
  });
}

void AutoScrollbar::set(const std::string& first, const std::string& last) {
  const bool whole = fraction(first) <= 0.0 && fraction(last) >= 1.0;
  if (whole) {
    // Tk is asked which manager holds the bar now; for a bar already hidden the answer is empty
    // and nothing is done.
    const std::string current = interp().call({"winfo", "manager", path()}).str();
    if (current == "grid") {
      grid_remove();
    } else if (current == "pack") {
      pack_forget();
    }
  } else if (manager_ == "grid") {
    grid();
  } else {
    // Unlike grid_remove, pack_forget drops the options, so they are given again each time.
    pack({{"-side", "right"}, {"-fill", "y"}});
  }
  call({"set", first, last});
}

}  // namespace velmar
