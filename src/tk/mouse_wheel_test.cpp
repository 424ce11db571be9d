/*
 * Generates wheel and button events on packed widgets and checks the deltas, the end of an event
 * at a binding that returns stop, and the tag order put_tag_ahead_of_class builds. The widgets are
 * packed and update() runs before events are generated, so that Tk has laid them out by then.
 */
#include "tk/mouse_wheel.h"

#include <gtest/gtest.h>

#include "tk/test_interp.h"

namespace velmar::tk {
namespace {

TEST(MouseWheelTest, ButtonsAndWheelEventsGiveSignedSteps) {
  Interp& interp = testing::shared_interp();
  Frame frame(interp.root(), {{"-width", 40}, {"-height", 40}});
  frame.pack();
  interp.update();
  std::vector<int> deltas;
  bind_mouse_wheel(frame, [&](int delta) { deltas.push_back(delta); });
  frame.event_generate("<Button-4>");
  frame.event_generate("<Button-5>");
  frame.event_generate("<MouseWheel>", {{"-delta", 240}});
  frame.event_generate("<MouseWheel>", {{"-delta", -120}});
  // Buttons give a fixed 120 or -120, while a MouseWheel delta passes through unchanged: 240 is
  // one call with 240, not two with 120.
  EXPECT_EQ(deltas, (std::vector<int>{120, -120, 240, -120}));
}

TEST(MouseWheelTest, ClassWheelBindingCanStopTheEvent) {
  Interp& interp = testing::shared_interp();
  Frame owner(interp.root());
  Frame frame(interp.root(), {{"-width", 40}, {"-height", 40}});
  frame.pack();
  interp.update();
  std::vector<std::string> seen;
  // "Frame" is the Tk class of `frame`, so the binding reaches it without naming it; `owner` is a
  // different widget that only owns the handler.
  bind_mouse_wheel_tag(owner, "Frame", [&](const Event& e) {
    seen.push_back("class " + std::to_string(e.delta));
    return EventResult::stop;
  });
  // Tk walks the bindtags in the order widget, class, toplevel, all. The stop at the class
  // therefore keeps this handler from running.
  owner.bind_all("<Button-4>", [&] { seen.push_back("all"); });
  frame.event_generate("<Button-4>");
  EXPECT_EQ(seen, (std::vector<std::string>{"class 120"}));
}

TEST(MouseWheelTest, APagesTagStandsAheadOfEachClassBelowItsRootOnceAndEndsTheBoxesStepping) {
  Interp& interp = testing::shared_interp();
  Frame root(interp.root());
  Combobox box(root, {{"-values", Value::list({"A", "B", "C"})}, {"-state", "readonly"}});
  TtkSpinbox spin(root, {{"-from", 1}, {"-to", 10}});
  Toplevel list(root);  // a window of its own below the root, as an opened list is
  root.pack();
  box.pack();
  spin.pack();
  interp.update();
  box.set("B");
  spin.set("5");
  std::vector<std::string> seen;
  bind_mouse_wheel_tag(root, "PageWheel", [&](const Event& e) {
    seen.push_back(e.widget);
    return EventResult::stop;
  });
  put_tag_ahead_of_class(interp, root.path(), "PageWheel");
  // The repeated call must find the tag and change nothing; a duplicate would show in the list
  // compared below.
  put_tag_ahead_of_class(interp, root.path(), "PageWheel");
  EXPECT_EQ(interp.call({"bindtags", box.path()}).as_strings(),
            (std::vector<std::string>{box.path(), "PageWheel", "TCombobox", ".", "all"}));
  EXPECT_TRUE(carries_tag(interp, root.path(), "PageWheel"));
  EXPECT_TRUE(carries_tag(interp, spin.path(), "PageWheel"));
  EXPECT_FALSE(carries_tag(interp, list.path(), "PageWheel"));
  // Tk's own class bindings step both boxes on the wheel; the tag ends the event first.
  for (Widget* over : {static_cast<Widget*>(&box), static_cast<Widget*>(&spin)}) {
    over->event_generate("<Button-5>");
    over->event_generate("<Button-4>");
    over->event_generate("<MouseWheel>", {{"-delta", -120}});
  }
  // The three events add up to one step down, so boxes that stepped on each of them would not end
  // on "B" and 5.
  EXPECT_EQ(box.get() + "|" + spin.get(), "B|5");
  // Three events over each of two boxes make six calls.
  EXPECT_EQ(seen.size(), 6U);
}

}  // namespace
}  // namespace velmar::tk
