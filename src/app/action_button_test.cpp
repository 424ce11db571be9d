/*
 * Checks how ActionButton ties its -state option to whether it holds an action, and how
 * is_button_without_action recognises such buttons by widget path. Each test builds its own
 * Toplevel on the interpreter from shared_interp, and states are read back from the widget itself
 * through cget. The last test hands that predicate to set_tree_state, so that a change to a whole
 * panel passes over buttons without an action.
 */
#include "main_window/action_button.h"

#include <gtest/gtest.h>

#include "main_window/widget_state.h"
#include "tk/test_interp.h"

namespace velmar {
namespace {

using tk::testing::shared_interp;

std::string state(tk::Widget& widget) { return widget.cget("-state").str(); }

TEST(ActionButton, RunsTheActionItOwnsAndIsDisabledWithoutOne) {
  tk::Interp& interp = shared_interp();
  tk::Toplevel top(interp.root());
  ActionButton button(top, {{"-text", "开始"}});
  EXPECT_EQ(state(button), "disabled");
  EXPECT_FALSE(button.has_action());
  EXPECT_TRUE(is_button_without_action(interp, button.path()));

  int runs = 0;
  button.set_action([&runs] { ++runs; });
  EXPECT_TRUE(button.has_action());
  EXPECT_FALSE(is_button_without_action(interp, button.path()));
  EXPECT_EQ(state(button), "normal");  // built without a state: a toolkit button's own
  button.invoke();
  EXPECT_EQ(runs, 1);

  // A new action replaces the old one; an empty one disables the button at once.
  int other = 0;
  button.set_action([&other] { ++other; });
  button.invoke();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(other, 1);
  button.set_action({});
  EXPECT_EQ(state(button), "disabled");
  EXPECT_TRUE(is_button_without_action(interp, button.path()));
}

TEST(ActionButton, ShowsTheStateItWasBuiltWithOrGivenOnceItHasAnAction) {
  tk::Interp& interp = shared_interp();
  tk::Toplevel top(interp.root());
  ActionButton built_disabled(top, {{"-text", "暂停"}, {"-state", "disabled"}});
  // Gaining an action does not by itself enable the button: the state it was built with is what
  // shows, here disabled.
  built_disabled.set_action([] {});
  EXPECT_EQ(state(built_disabled), "disabled");

  // A state given before the action waits for it; one given after shows at once.
  ActionButton given(top, {{"-text", "选择"}, {"-state", "disabled"}});
  given.set_state("normal");
  EXPECT_EQ(state(given), "disabled");
  // The state shown now is the last one given, normal, not the disabled it was built with.
  given.set_action([] {});
  EXPECT_EQ(state(given), "normal");
  given.set_state("disabled");
  EXPECT_EQ(state(given), "disabled");
  // A replaced action keeps the state shown; a taken action disables.
  given.configure({{"-state", "normal"}});
  given.set_action([] {});
  EXPECT_EQ(state(given), "normal");
  given.set_action({});
  // With the action taken away, a request for normal must not make the button look usable.
  given.set_state("normal");
  EXPECT_EQ(state(given), "disabled");
}

TEST(ActionButton, OnlyThemedButtonsWithoutACommandCountAsWithoutAction) {
  tk::Interp& interp = shared_interp();
  tk::Toplevel top(interp.root());
  // A Tcl script as -command is enough to count as having a command; no set_action is involved.
  tk::TtkButton with_command(top, {{"-command", "set ::x 1"}});
  tk::TtkEntry entry(top);
  EXPECT_FALSE(is_button_without_action(interp, with_command.path()));
  EXPECT_FALSE(is_button_without_action(interp, entry.path()));
  // A path that names no widget must give false, not a Tcl error.
  EXPECT_FALSE(is_button_without_action(interp, ".no_such_widget"));
}

TEST(ActionButton, APanelGivesButtonsWithoutActionNoOtherStateThanDisabled) {
  tk::Interp& interp = shared_interp();
  tk::Toplevel top(interp.root());
  tk::TtkFrame panel(top);
  ActionButton without(panel, {{"-text", "a"}});
  ActionButton with(panel, {{"-text", "b"}});
  with.set_action([] {});
  // The predicate picks out paths by whether they lack an action, so the same call leaves one
  // button disabled and the other normal.
  set_tree_state(interp, panel.path(), true, [&interp](const std::string& path) {
    return is_button_without_action(interp, path);
  });
  EXPECT_EQ(state(without), "disabled");
  EXPECT_EQ(state(with), "normal");
}

}  // namespace
}  // namespace velmar
