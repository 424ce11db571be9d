/*
 * Drives real button widgets in a shared Tk interpreter and reads the result back from the canvas
 * items. The fixture gives each test its own window and parent frame, and collects errors raised
 * in callbacks. Tests that send pointer events first show the button and let the interpreter
 * process pending work; tests that look at drawing alone can skip this. Colours are checked
 * through the fill of the drawn shape, not just through the accessors, so a setter that forgets to
 * repaint is noticed.
 */
#include "rounded_widgets/rounded_button.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "rounded_widgets/rounded_shape.h"
#include "tk/font.h"
#include "tk/test_interp.h"

namespace velmar {
namespace {

using tk::testing::shared_interp;

class RoundedButtonTest : public ::testing::Test {
 protected:
  // The parent has to be packed and updated first, since a button inside an unmapped frame would
  // not be mapped either.
  void SetUp() override {
    parent.pack();
    interp.update();
  }
  // Fails a test that leaves a callback error behind. A test that provokes one on purpose has to
  // clear the list before it ends.
  void TearDown() override { EXPECT_TRUE(errors.messages.empty()); }

  /// The canvas's items in stacking order.
  static std::vector<int> items(RoundedButton& button) { return button.find_withtag("all"); }
  // Relies on the drawing order: the shape is the lowest item and the label the next. The ids are
  // looked up again each time, because a repaint deletes the old items and creates new ones.
  static int shape(RoundedButton& button) { return items(button).at(0); }
  static int label(RoundedButton& button) { return items(button).at(1); }
  static std::string shape_fill(RoundedButton& button) {
    return button.itemcget(shape(button), "-fill").str();
  }
  std::vector<double> label_position(RoundedButton& button) { return button.coords(label(button)); }
  /// Maps the button: pointer and button events reach mapped windows only.
  void show(RoundedButton& button) {
    button.pack();
    interp.update();
  }

  // The order of these members matters, since destruction runs backwards: the frame goes before
  // its window, and the window before the error collector.
  tk::Interp& interp = shared_interp();
  tk::testing::CallbackErrors errors{interp};
  tk::Toplevel top{interp.root()};
  tk::Frame parent{top, {{"-background", "#202020"}}};
  int clicks = 0;
};

TEST_F(RoundedButtonTest, DefaultsDrawTheShapeAndCentredLabelAtTheConfiguredSize) {
  // This button is not packed; its requested size and its items exist without that.
  RoundedButton button(parent, "开始", [this] { ++clicks; });
  EXPECT_EQ(button.winfo_reqwidth(), 148);
  EXPECT_EQ(button.winfo_reqheight(), 34);
  EXPECT_EQ(button.cget("-background").str(), "#202020");
  EXPECT_EQ(button.cget("-highlightthickness").as_int(), 0);
  EXPECT_EQ(button.cget("-bd").as_int(), 0);
  EXPECT_EQ(button.cget("-cursor").str(), "hand2");

  ASSERT_EQ(items(button).size(), 2u);
  int s = shape(button);
  int l = label(button);
  EXPECT_EQ(button.call({"type", s}).str(), "polygon");
  EXPECT_EQ(button.call({"type", l}).str(), "text");
  // The far corner is (148 - 1, 34 - 1) = (147, 33), and 8 is the default radius.
  std::vector<double> outline = rounded_points(1, 1, 147, 33, 8);
  EXPECT_EQ(button.coords(s), std::vector<double>(outline.begin(), outline.end()));
  EXPECT_TRUE(button.itemcget(s, "-smooth").as_bool());
  EXPECT_EQ(button.itemcget(s, "-splinesteps").as_int(), 24);
  EXPECT_EQ(button.itemcget(s, "-fill").str(), "#242424");
  EXPECT_EQ(button.itemcget(s, "-outline").str(), "");
  // Half of 148 is 74 and half of 34 is 17.
  EXPECT_EQ(button.coords(l), (std::vector<double>{74, 17}));
  EXPECT_EQ(button.itemcget(l, "-anchor").str(), "center");
  EXPECT_EQ(button.itemcget(l, "-fill").str(), "#f2f2f2");
  EXPECT_EQ(button.itemcget(l, "-text").str(), "开始");
  EXPECT_TRUE(button.enabled());
  EXPECT_EQ(button.normal_bg(), "#242424");
  EXPECT_EQ(button.selected_bg(), "#3b3b3b");
  EXPECT_FALSE(button.disabled_bg().has_value());
}

TEST_F(RoundedButtonTest, ParentWithoutBackgroundGivesTheWorkspaceColour) {
  // A themed frame has no -background option, so asking for it raises the error that leads to the
  // fallback colour.
  tk::TtkFrame themed(interp.root());
  RoundedButton button(themed, "x", [] {});
  EXPECT_EQ(button.cget("-background").str(), "#1b1b1b");
}

TEST_F(RoundedButtonTest, OtherSizesAndRadiusShapeTheOutline) {
  // Gives an outline up to (59, 24). The odd height shows the rounding down, as 25 / 2 becomes 12.
  RoundedButton button(parent, "x", [] {}, {.width = 60, .height = 25, .radius = 5});
  EXPECT_EQ(button.winfo_reqwidth(), 60);
  EXPECT_EQ(button.winfo_reqheight(), 25);
  std::vector<double> outline = rounded_points(1, 1, 59, 24, 5);
  EXPECT_EQ(button.coords(shape(button)), std::vector<double>(outline.begin(), outline.end()));
  EXPECT_EQ(label_position(button), (std::vector<double>{30, 12}));
}

TEST_F(RoundedButtonTest, MissingOrEmptyFontMeansTheBoldDefault) {
  // The default font passed explicitly serves as the reference, read back in the form the toolkit
  // reports it.
  RoundedButton explicit_font(parent, "x", [] {},
                              {.font = tk::Value::list({"Microsoft YaHei UI", 10, "bold"})});
  std::string expected = explicit_font.itemcget(label(explicit_font), "-font").str();
  // Covers the three ways to say no font: a default value, an empty string and an empty list.
  for (const tk::Value& font : {tk::Value(), tk::Value(""), tk::Value::list({})}) {
    RoundedButton button(parent, "x", [] {}, {.font = font});
    EXPECT_EQ(button.itemcget(label(button), "-font").str(), expected);
    EXPECT_EQ(button.button_font(), tk::Value::list({"Microsoft YaHei UI", 10, "bold"}));
  }
  // A different font must give a different result, which shows that the equal strings above mean
  // something.
  RoundedButton small(parent, "x", [] {}, {.font = tk::Value::list({"Microsoft YaHei UI", 9})});
  EXPECT_NE(small.itemcget(label(small), "-font").str(), expected);
}

TEST_F(RoundedButtonTest, AnyAlignOtherThanCenterPutsTheLabelLeft) {
  struct Case {
    std::string align;
    std::vector<double> position;
    std::string anchor;
  };
  // Even "right" and the empty string give the left position, x = 14 with the text anchored at its
  // west edge.
  for (const Case& c : std::vector<Case>{{"center", {74, 17}, "center"},
                                         {"left", {14, 17}, "w"},
                                         {"right", {14, 17}, "w"},
                                         {"", {14, 17}, "w"}}) {
    RoundedButton button(parent, "x", [] {}, {.align = c.align});
    EXPECT_EQ(label_position(button), c.position) << c.align;
    EXPECT_EQ(button.itemcget(label(button), "-anchor").str(), c.anchor) << c.align;
  }
}

TEST_F(RoundedButtonTest, PressRunsTheCommandOnceAndHoverShowsTheActiveColour) {
  RoundedButton button(parent, "x", [this] { ++clicks; }, {.bg = "#101010", .active = "#505050"});
  show(button);
  button.event_generate("<Enter>");
  EXPECT_EQ(shape_fill(button), "#505050");
  button.event_generate("<ButtonPress-1>");
  EXPECT_EQ(clicks, 1);
  // The command runs on the press, so the release must not count a second time.
  button.event_generate("<ButtonRelease-1>");
  EXPECT_EQ(clicks, 1);
  button.event_generate("<Leave>");
  EXPECT_EQ(shape_fill(button), "#101010");
  // Pressing another mouse button has no effect, as the binding is for button 1.
  button.event_generate("<ButtonPress-3>");
  EXPECT_EQ(clicks, 1);
  // After several repaints there are still two items, so old ones do not pile up.
  EXPECT_EQ(items(button).size(), 2u);
}

TEST_F(RoundedButtonTest, SelectedButtonRestsInTheSelectedColour) {
  RoundedButton button(parent, "x", [] {}, {.bg = "#101010", .active = "#505050"});
  show(button);
  button.set_selected(true);
  EXPECT_EQ(shape_fill(button), "#3b3b3b");
  button.event_generate("<Enter>");
  // Hovering shows the active colour on a selected button as well, and leaving brings back the
  // selected one.
  EXPECT_EQ(shape_fill(button), "#505050");
  button.event_generate("<Leave>");
  EXPECT_EQ(shape_fill(button), "#3b3b3b");
  button.set_selected(false);
  EXPECT_EQ(shape_fill(button), "#101010");
  // normal_bg changes with the selection, so this shows that the base colour was restored.
  EXPECT_EQ(button.normal_bg(), "#101010");
}

TEST_F(RoundedButtonTest, DisabledButtonIgnoresPressesAndKeepsTheDisabledColour) {
  RoundedButton button(parent, "x", [this] { ++clicks; });
  show(button);
  // Selected first, to show that the disabled colour covers the selection without erasing it.
  button.set_selected(true);
  button.set_enabled(false);
  EXPECT_EQ(button.cget("-cursor").str(), "arrow");
  EXPECT_EQ(shape_fill(button), "#303030");
  // Entering and leaving both repaint, and neither may bring a hover or resting colour back while
  // the button is disabled.
  button.event_generate("<Enter>");
  EXPECT_EQ(shape_fill(button), "#303030");
  button.event_generate("<ButtonPress-1>");
  button.event_generate("<ButtonRelease-1>");
  EXPECT_EQ(clicks, 0);
  button.event_generate("<Leave>");
  EXPECT_EQ(shape_fill(button), "#303030");
  // Selection changes while disabled keep showing the disabled state.
  button.set_selected(false);
  EXPECT_EQ(shape_fill(button), "#303030");
  // Selected again while disabled; the effect becomes visible after the button is enabled below.
  button.set_selected(true);

  button.set_enabled(true);
  EXPECT_EQ(button.cget("-cursor").str(), "hand2");
  EXPECT_EQ(shape_fill(button), "#3b3b3b");
  button.event_generate("<ButtonPress-1>");
  EXPECT_EQ(clicks, 1);
}

TEST_F(RoundedButtonTest, ADisabledButtonDimsItsTextOnEitherFill) {
  struct Case {
    const char* name;
    std::string fg;
    std::optional<std::string> disabled_fill;
    std::string dimmed;
  };
  // The grey follows the brightness of the disabled fill and not the label colour: "#383838"
  // weighs 56000, below the limit of 128000, while "#e3e3e3" weighs 227000.
  const Case cases[] = {
      {"white text on the dark fallback fill", "#ffffff", std::nullopt, "#707070"},
      {"white text on a dark given fill", "#ffffff", "#383838", "#707070"},
      {"dark text on a light fill", "#20252b", "#e3e3e3", "#9a9a9a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoundedButton button(parent, "停止", [] {});
    // For the first case c.disabled_fill is empty, so the palette leaves the disabled colour unset
    // and the fallback fill is used.
    button.set_palette("#353a40", "#484f57", "#202020", c.fg, std::nullopt, c.disabled_fill);
    show(button);
    EXPECT_EQ(button.itemcget(label(button), "-fill").str(), c.fg);
    button.set_enabled(false);
    EXPECT_EQ(button.itemcget(label(button), "-fill").str(), c.dimmed);
    button.event_generate("<Enter>");
    EXPECT_EQ(button.itemcget(label(button), "-fill").str(), c.dimmed) << "hover keeps it dim";
    // Relabelling creates a new text item, which has to pick up the dimmed colour again.
    button.set_text("继续");
    EXPECT_EQ(button.itemcget(label(button), "-fill").str(), c.dimmed);
    button.set_enabled(true);
    EXPECT_EQ(button.itemcget(label(button), "-fill").str(), c.fg);
  }
}

TEST_F(RoundedButtonTest, PaletteWithOnlyTheRequiredColoursKeepsTheOthers) {
  RoundedButton button(parent, "x", [] {});
  show(button);
  // Sets all six colours with distinct values, so that the shorter call below can show which ones
  // survive.
  button.set_palette("#eeeeee", "#dddddd", "#ffffff", "#111111", "#cccccc", "#999999");
  button.set_selected(true);
  EXPECT_EQ(shape_fill(button), "#cccccc");

  // Leaves out the three optional colours. The label, selected and disabled colours must keep
  // their earlier values, while the resting, hover and outer ones change.
  button.set_palette("#e0e0e0", "#d0d0d0", "#f0f0f0");
  // The selection is shown again only after set_selected(true).
  EXPECT_EQ(shape_fill(button), "#e0e0e0");
  EXPECT_EQ(button.cget("-background").str(), "#f0f0f0");
  EXPECT_EQ(button.itemcget(label(button), "-fill").str(), "#111111");
  EXPECT_EQ(button.selected_bg(), "#cccccc");
  button.event_generate("<Enter>");
  EXPECT_EQ(shape_fill(button), "#d0d0d0");
  button.event_generate("<Leave>");
  button.set_selected(true);
  EXPECT_EQ(shape_fill(button), "#cccccc");
  button.set_enabled(false);
  EXPECT_EQ(shape_fill(button), "#999999");
  // A repaint on a disabled button keeps the disabled colour.
  button.set_palette("#e1e1e1", "#d1d1d1", "#f1f1f1");
  EXPECT_EQ(shape_fill(button), "#999999");
}

TEST_F(RoundedButtonTest, SetTextRedrawsInTheStateColourAndShowsTextVerbatim) {
  RoundedButton button(parent, "短", [] {});
  button.set_enabled(false);
  // Brackets, braces, the dollar sign, the backslash, the quote and the semicolon all mean
  // something in Tcl, so the text would change or fail if it were evaluated as a script.
  const std::string text = "[exit 1] {a $x \\\" ; }";
  button.set_text(text);
  ASSERT_EQ(items(button).size(), 2u);
  EXPECT_EQ(button.itemcget(label(button), "-text").str(), text);
  EXPECT_EQ(button.label(), text);
  EXPECT_EQ(shape_fill(button), "#303030");

  // The label is measured anew in the button's font.
  std::vector<int> box = button.bbox(label(button));
  ASSERT_EQ(box.size(), 4u);
  int measured = tk::font_measure(interp, button.button_font(), text);
  // The width of the text item is compared with the measured font width, with 3 pixels allowed for
  // the margin of the bounding box.
  EXPECT_NEAR(box[2] - box[0], measured, 3);
  button.set_text("");
  EXPECT_EQ(button.itemcget(label(button), "-text").str(), "");
}

TEST_F(RoundedButtonTest, DoesNotFollowTheSizeTheLayoutGives) {
  // A window of this test's own, with a fixed size, hides the fixture's top. Its 320 pixels are
  // wider than the button's configured 148.
  tk::Toplevel top(interp.root());
  top.geometry("320x80");
  RoundedButton button(top, "x", [] {});
  button.pack({{"-fill", "both"}, {"-expand", true}});
  interp.update();
  // Makes sure that the layout really stretched the button; otherwise the checks below would prove
  // nothing.
  ASSERT_EQ(button.winfo_width(), 320);
  std::vector<double> outline = rounded_points(1, 1, 147, 33, 8);
  EXPECT_EQ(button.coords(shape(button)), std::vector<double>(outline.begin(), outline.end()));
  // A repaint after the stretching still takes the configured size, so the label stays centred at
  // (74, 17).
  button.set_text("y");
  EXPECT_EQ(label_position(button), (std::vector<double>{74, 17}));
}

TEST_F(RoundedButtonTest, CommandErrorsGoToTheCallbackErrorHandler) {
  RoundedButton button(parent, "x", [] { throw std::runtime_error("点击失败"); });
  show(button);
  button.event_generate("<ButtonPress-1>");
  // The exception does not leave event_generate; it arrives as a single message in the collector.
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_NE(errors.messages[0].find("点击失败"), std::string::npos);
  // This error was expected, so it is removed before TearDown asks for an empty list.
  errors.messages.clear();
}

TEST_F(RoundedButtonTest, CommandMayEndItsOwnButton) {
  std::unique_ptr<RoundedButton> button;
  // The command holds the owning pointer by reference and destroys the button while its own press
  // is still being handled.
  button = std::make_unique<RoundedButton>(parent, "关闭", [&] {
    ++clicks;
    button.reset();
  });
  show(*button);
  // The path is copied out beforehand, as the button object is gone once the press has been
  // handled.
  std::string path = button->path();
  // The event is sent through the interpreter and not through the button, so that no member
  // function of the button is the caller when the object is destroyed.
  interp.call({"event", "generate", path, "<ButtonPress-1>"});
  interp.update();
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(button);
  // Destroying the C++ object must take the Tk window with it.
  EXPECT_FALSE(interp.call({"winfo", "exists", path}).as_bool());
}

}  // namespace
}  // namespace velmar
