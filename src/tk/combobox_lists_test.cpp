/*
 * Opens real combo box lists in a shared interpreter and compares where they land with the box,
 * the screen and the measured values. One helper builds a box, posts its list and reads the
 * geometry back; the test calls it for a narrow box, a roomy one, one near the right edge and one
 * with a value wider than the screen.
 */
#include "tk/combobox_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tk/test_interp.h"
#include "tk/widget.h"

namespace velmar::tk {
namespace {

/// The opened list of a combo box `chars` characters wide at screen x `x`, holding `values`:
/// its width and its screen x.
struct Opened {
  int width = 0;
  int x = 0;
  int box_width = 0;
  int longest = 0;  ///< the longest value in the list's font
};

Opened open_list(Interp& interp, int x, int chars, const std::vector<std::string>& values) {
  Toplevel top(interp.root());
  top.geometry("+" + std::to_string(x) + "+0");
  Combobox box(top, {{"-width", chars}, {"-values", Value::List(values.begin(), values.end())}});
  box.pack();
  // The placement reads the box's position and width from the screen, so the window has to be laid
  // out before the list is posted.
  interp.update();
  interp.call({"ttk::combobox::Post", box.path()});
  interp.update();
  const std::string list = box.path() + ".popdown.f.l";
  Opened out;
  // The place the list was given: "<width>x<height>+<x>+<y>".
  const std::string geometry = interp.call({"wm", "geometry", box.path() + ".popdown"}).str();
  // stoi stops at the first character that is no digit: "120x80+40+20" gives the width 120, and
  // the text after the first plus gives x 40.
  out.width = std::stoi(geometry);
  out.x = std::stoi(geometry.substr(geometry.find('+') + 1));
  out.box_width = box.winfo_width();
  const Value font(interp.call({list, "cget", "-font"}).str());
  for (const std::string& value : values)
    out.longest = std::max(
        out.longest, static_cast<int>(interp.call({"font", "measure", font, value}).as_int()));
  interp.call({"ttk::combobox::Unpost", box.path()});
  interp.update();
  return out;
}

TEST(ComboboxLists, TheOpenedListHoldsTheLongestValueWithinTheScreen) {
  Interp& interp = testing::shared_interp();
  widen_combobox_lists(interp);  // a second time changes nothing
  const int screen = static_cast<int>(interp.call({"winfo", "screenwidth", "."}).as_int());

  const Opened narrow = open_list(interp, 40, 4, {"短", "中心主视觉辐射构图"});
  EXPECT_GT(narrow.width, narrow.box_width);
  EXPECT_GE(narrow.width, narrow.longest);
  EXPECT_EQ(narrow.x, 40 + 0) << "under its box";

  const Opened wide = open_list(interp, 40, 30, {"短", "长一点"});
  EXPECT_EQ(wide.width, wide.box_width) << "a list that fits stays as wide as its box";

  // Only 60 pixels remain to the right of the box, so a wider list has to start left of it.
  const Opened at_edge = open_list(interp, screen - 60, 4, {"中心主视觉辐射构图"});
  EXPECT_GE(at_edge.width, at_edge.longest);
  EXPECT_LE(at_edge.x + at_edge.width, screen) << "moved left to stay on the screen";

  // The width is capped at the screen's, so the shifted left edge comes out as screen minus
  // screen, 0.
  const Opened too_long = open_list(interp, 40, 4, {std::string(400, 'W')});
  EXPECT_EQ(too_long.width, screen);
  EXPECT_EQ(too_long.x, 0);
}

}  // namespace
}  // namespace velmar::tk
