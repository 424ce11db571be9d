/*
 * Checks that one wheel event moves a themed combo or spin box by one step and ends there instead
 * of scrolling the page behind it. The index arithmetic is tested alone; the other tests send
 * events to real widgets on a page whose window-wide bindings count what gets past the box.
 */
#include "app/mouse_wheel_controls.h"

#include <gtest/gtest.h>

#include "app/app_test_support.h"

namespace velmar {
namespace {

TEST(WheelStep, ClampedAtBothEnds) {
  EXPECT_EQ(wheel_step_index(1, 3, 120), 0);
  EXPECT_EQ(wheel_step_index(1, 3, -120), 2);
  EXPECT_EQ(wheel_step_index(0, 3, 120), 0);
  EXPECT_EQ(wheel_step_index(2, 3, -120), 2);
  EXPECT_EQ(wheel_step_index(-1, 3, 120), 0);
  // -1 is first raised to 0, so a step down lands on 1, not on 0.
  EXPECT_EQ(wheel_step_index(-1, 3, -120), 1);
  EXPECT_EQ(wheel_step_index(1, 3, 240), 0);
  // A delta of 0 is not positive and so counts as a step towards the last item.
  EXPECT_EQ(wheel_step_index(0, 3, 0), 1);
}

class WheelControls : public testing::AppFixture {
 protected:
  void SetUp() override {
    make_app().cancel_timers();
    app().deiconify();  // shown by hand, as the start-up timers are cancelled
    app().grid_rowconfigure(5, {{"-weight", 0}});
    page_ = std::make_unique<tk::Frame>(app());
    page_->grid({{"-row", 5}, {"-column", 0}});
    // A page that scrolls on the wheel through a window-wide binding.
    page_->bind_all("<MouseWheel>", [this] { ++page_scrolls_; });
    // Under X11 the wheel arrives as buttons 4 (up) and 5 (down).
    page_->bind_all("<Button-4>", [this] { ++page_scrolls_; });
    page_->bind_all("<Button-5>", [this] { ++page_scrolls_; });
    interp().update();
  }

  void wheel(tk::Widget& w, int delta) {
    w.event_generate("<MouseWheel>", {{"-delta", delta}, {"-x", 3}, {"-y", 3}});
  }
  void button(tk::Widget& w, int number) {
    w.event_generate("<ButtonPress-" + std::to_string(number) + ">", {{"-x", 3}, {"-y", 3}});
  }

  std::unique_ptr<tk::Frame> page_;
  // Stays 0 as long as the boxes end their wheel events.
  int page_scrolls_ = 0;
};

TEST_F(WheelControls, ComboBoxStepsOneItemClampedAndAnnouncesEachStep) {
  tk::Combobox box(*page_, {{"-values", tk::Value::list({"A", "B", "C"})}, {"-state", "readonly"}});
  box.grid();
  int selected = 0;
  box.bind("<<ComboboxSelected>>", [&] { ++selected; });
  box.set("B");
  wheel(box, 120);
  EXPECT_EQ(box.get(), "A");
  wheel(box, 120);  // at the first item: stays, still announced
  EXPECT_EQ(box.get(), "A");
  EXPECT_EQ(selected, 2);
  // Only the sign of the delta counts: -240 moves from A to B, not to C.
  wheel(box, -240);
  EXPECT_EQ(box.get(), "B");
  button(box, 5);
  button(box, 5);
  button(box, 5);  // at the last item: stays
  EXPECT_EQ(box.get(), "C");
  button(box, 4);
  EXPECT_EQ(box.get(), "B");
  // Two steps up, one down, three of button 5 and one of button 4 make 7; setting the text by code
  // announces nothing.
  EXPECT_EQ(selected, 7);
  EXPECT_EQ(page_scrolls_, 0);
}

TEST_F(WheelControls, UnknownTextCountsAsTheFirstItem) {
  tk::Combobox box(*page_, {{"-values", tk::Value::list({"A", "B", "C"})}});
  box.set("other");
  wheel(box, -120);
  EXPECT_EQ(box.get(), "B");
  box.set("other");
  wheel(box, 120);
  EXPECT_EQ(box.get(), "A");
}

TEST_F(WheelControls, DisabledOrEmptyBoxesKeepTheirValueAndThePageStill) {
  tk::Combobox disabled(*page_, {{"-values", tk::Value::list({"A", "B"})}});
  disabled.set("A");
  disabled.configure({{"-state", "disabled"}});
  tk::Combobox empty(*page_);
  tk::TtkSpinbox spin(*page_, {{"-from", 0}, {"-to", 10}, {"-increment", 1}});
  spin.set(5);
  spin.configure({{"-state", "disabled"}});
  // Down, because a step up from the first item would leave A even in an enabled box.
  wheel(disabled, -120);
  button(empty, 5);
  wheel(spin, 120);
  button(spin, 4);
  EXPECT_EQ(disabled.get(), "A");
  EXPECT_EQ(empty.get(), "");
  EXPECT_EQ(spin.get(), "5");
  EXPECT_EQ(page_scrolls_, 0);
}

TEST_F(WheelControls, SpinBoxStepsLikeItsArrows) {
  tk::TtkSpinbox spin(*page_, {{"-from", 0}, {"-to", 3}, {"-increment", 1}});
  spin.set(1);
  wheel(spin, 120);
  EXPECT_EQ(spin.get(), "2");
  // A delta of 0 steps down here too, from 2 to 1.
  wheel(spin, 0);
  EXPECT_EQ(spin.get(), "1");
  button(spin, 4);
  button(spin, 4);
  button(spin, 4);  // at the bound, as the arrow does
  EXPECT_EQ(spin.get(), "3");
  EXPECT_EQ(page_scrolls_, 0);
}

TEST_F(WheelControls, ClassicWidgetsAreNotAffected) {
  tk::Spinbox classic(*page_, {{"-from", 0}, {"-to", 9}});
  classic.grid();
  interp().update();
  const std::string before = classic.get();
  wheel(classic, 120);
  EXPECT_EQ(classic.get(), before);
  // The classic box has the class Spinbox, not TSpinbox, so the event passes it and reaches the
  // page.
  EXPECT_EQ(page_scrolls_, 1);
}

}  // namespace
}  // namespace velmar
