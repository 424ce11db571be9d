/*
 * Checks the state helpers against real Tk widgets in a shared interpreter, reading each result
 * back with `cget`. The tests cover which widget classes follow a panel, how the keep-disabled
 * rule overrides it, and which errors are dropped and which reach the caller. Each test builds its
 * own frames under the root, so the walks do not touch another test's widgets.
 */
#include "main_window/widget_state.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "tk/test_interp.h"

namespace velmar {
namespace {

std::string state_of(tk::Widget& widget) { return widget.cget("-state").str(); }

// The combo box and the entry sit one level deeper, in `inner`, so they change only if the walk
// recurses. The plain Tk button and entry have classes for which `tree_state_for_class` returns an
// empty string, and so they are skipped.
TEST(SetTreeState, ThemedControlsFollowThePanelPlainOnesKeepTheirState) {
  tk::Interp& interp = tk::testing::shared_interp();
  tk::Frame panel(interp.root());
  tk::TtkFrame inner(panel);
  tk::Combobox box(inner, {{"-state", "readonly"}});
  tk::TtkEntry entry(inner);
  tk::TtkSpinbox spin(panel, {{"-from", 1}, {"-to", 3}});
  tk::TtkButton button(panel);
  tk::TtkCheckbutton check(panel);
  tk::Button plain_button(panel, {{"-state", "normal"}});
  tk::Entry plain_entry(panel, {{"-state", "disabled"}});
  tk::TtkLabel label(panel);

  // The second round starts from the enabled state the first one left, which shows that the switch
  // can be repeated and that the combo box returns to "readonly", not "normal".
  for (int round = 0; round < 2; ++round) {
    set_tree_state(interp, panel.path(), false);
    for (tk::Widget* w : std::initializer_list<tk::Widget*>{&box, &entry, &spin, &button, &check}) {
      EXPECT_EQ(state_of(*w), "disabled") << w->path();
    }
    EXPECT_EQ(state_of(plain_button), "normal");
    EXPECT_EQ(state_of(plain_entry), "disabled");

    set_tree_state(interp, panel.path(), true);
    EXPECT_EQ(state_of(box), "readonly");
    for (tk::Widget* w : std::initializer_list<tk::Widget*>{&entry, &spin, &button, &check}) {
      EXPECT_EQ(state_of(*w), "normal") << w->path();
    }
    EXPECT_EQ(state_of(plain_button), "normal");
    EXPECT_EQ(state_of(plain_entry), "disabled");
  }
  // The frames themselves have no state option and are left alone; no error escapes.
  EXPECT_NO_THROW(set_tree_state(interp, inner.path(), true));
}

TEST(SetTreeState, KeptDisabledWidgetsAndEmptyPanels) {
  tk::Interp& interp = tk::testing::shared_interp();
  tk::Frame panel(interp.root());
  tk::TtkButton locked(panel);
  tk::TtkButton free(panel);
  // Enabling with a rule: `locked` would get "normal" from its class, but the rule's answer
  // replaces that with "disabled".
  set_tree_state(interp, panel.path(), true,
                 [&](const std::string& path) { return path == locked.path(); });
  EXPECT_EQ(state_of(locked), "disabled");
  EXPECT_EQ(state_of(free), "normal");

  tk::Frame empty(interp.root());
  EXPECT_NO_THROW(set_tree_state(interp, empty.path(), false));
  // `winfo children` fails for an unknown path; the walk treats that as a panel without children.
  EXPECT_NO_THROW(set_tree_state(interp, ".no.such.widget", false));
}

TEST(SetWidgetState, NeverFails) {
  tk::Interp& interp = tk::testing::shared_interp();
  tk::Frame frame(interp.root());
  EXPECT_NO_THROW(set_widget_state(&frame, "disabled"));
  EXPECT_NO_THROW(set_widget_state(nullptr, "disabled"));
  auto button = std::make_unique<tk::TtkButton>(frame);
  set_widget_state(button.get(), "disabled");
  EXPECT_EQ(state_of(*button), "disabled");
  // A second handle to the same path outlives the button, so the last call configures a widget
  // that Tk no longer has.
  auto gone = tk::Widget::reference(interp, button->path());
  button.reset();
  EXPECT_NO_THROW(set_widget_state(gone.get(), "normal"));
}

TEST(WidgetState, ACallFromAnotherThreadIsNotSwallowed) {
  tk::Interp& interp = tk::testing::shared_interp();
  tk::Frame panel(interp.root());
  tk::TtkButton button(panel);
  int refused = 0;
  // The exceptions are caught inside the thread because one that escaped it would end the process.
  // `refused` needs no lock, since it is read after `join`.
  std::thread worker([&] {
    try {
      set_widget_state(&button, "disabled");
    } catch (const tk::WrongThreadError&) {
      ++refused;
    }
    try {
      set_tree_state(interp, panel.path(), false);
    } catch (const tk::WrongThreadError&) {
      ++refused;
    }
  });
  worker.join();
  EXPECT_EQ(refused, 2);
  EXPECT_EQ(state_of(button), "normal");

  // Only the toolkit's errors are dropped; the caller's own rule fails loudly.
  struct RuleFailed : std::runtime_error {
    RuleFailed() : std::runtime_error("rule failed") {}
  };
  // The rule is asked even when `enabled` is false, because only an empty class state skips it;
  // the button in the panel is enough to reach it.
  EXPECT_THROW(set_tree_state(interp, panel.path(), false,
                              [](const std::string&) -> bool { throw RuleFailed{}; }),
               RuleFailed);
}

}  // namespace
}  // namespace velmar
