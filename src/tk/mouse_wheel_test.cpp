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
  EXPECT_EQ(deltas, (std::vector<int>{120, -120, 240, -120}));
}

TEST(MouseWheelTest, ClassWheelBindingCanStopTheEvent) {
  Interp& interp = testing::shared_interp();
  Frame owner(interp.root());
  Frame frame(interp.root(), {{"-width", 40}, {"-height", 40}});
  frame.pack();
  interp.update();
  std::vector<std::string> seen;
  bind_mouse_wheel_tag(owner, "Frame", [&](const Event& e) {
    seen.push_back("class " + std::to_string(e.delta));
    return EventResult::stop;
  });
  owner.bind_all("<Button-4>", [&] { seen.push_back("all"); });
  frame.event_generate("<Button-4>");
  EXPECT_EQ(seen, (std::vector<std::string>{"class 120"}));
}

}  // namespace
}  // namespace velmar::tk
