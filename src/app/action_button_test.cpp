#include "app/action_button.h"

#include <gtest/gtest.h>

#include "app/widget_state.h"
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
  EXPECT_EQ(state(button), "disabled");  // the window decides when it is usable
  button.configure({{"-state", "normal"}});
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

TEST(ActionButton, OnlyThemedButtonsWithoutACommandCountAsWithoutAction) {
  tk::Interp& interp = shared_interp();
  tk::Toplevel top(interp.root());
  tk::TtkButton with_command(top, {{"-command", "set ::x 1"}});
  tk::TtkEntry entry(top);
  EXPECT_FALSE(is_button_without_action(interp, with_command.path()));
  EXPECT_FALSE(is_button_without_action(interp, entry.path()));
  EXPECT_FALSE(is_button_without_action(interp, ".no_such_widget"));
}

TEST(ActionButton, APanelGivesButtonsWithoutActionNoOtherStateThanDisabled) {
  tk::Interp& interp = shared_interp();
  tk::Toplevel top(interp.root());
  tk::TtkFrame panel(top);
  ActionButton without(panel, {{"-text", "a"}});
  ActionButton with(panel, {{"-text", "b"}});
  with.set_action([] {});
  set_tree_state(interp, panel.path(), true, [&interp](const std::string& path) {
    return is_button_without_action(interp, path);
  });
  EXPECT_EQ(state(without), "disabled");
  EXPECT_EQ(state(with), "normal");
}

}  // namespace
}  // namespace velmar
