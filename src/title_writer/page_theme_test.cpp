/*
 * Checks the page's light and dark themes on real widgets. One test flattens the whole widget tree
 * into lines of text and compares these dumps across theme switches, which shows that a theme
 * leaves nothing behind. The others compare chosen widgets, the combo box style and the drawn
 * buttons with literal colours, so a changed palette value fails here too. Each test builds its
 * own page and then calls apply_theme on it.
 */
#include <gtest/gtest.h>

#include "title_writer/test_support.h"
#include "tk/style.h"

namespace velmar {
namespace {

using title_writer_testing::PageFixture;

/// Every option of every widget of the page, the canvas items' colours in stacking order,
/// and the page's combo box style.
class PageTheme : public PageFixture {
 protected:
  // Walks the tree with a stack, so the last child of a widget is visited first. The order depends
  // only on the tree, which makes two dumps comparable line by line as long as no widget is added
  // or removed between them. A bare "configure" returns each option with its current value, so
  // unrelated option changes are caught as well.
  std::vector<std::string> snapshot(tk::Widget& root) {
    std::vector<std::string> lines;
    std::vector<std::string> pending = {root.path()};
    while (!pending.empty()) {
      const std::string widget = pending.back();
      pending.pop_back();
      lines.push_back(widget + " " + tcl({widget, "configure"}));
      if (tcl({"winfo", "class", widget}) == "Canvas") {
        for (const std::string& item : interp.call({widget, "find", "all"}).as_strings()) {
          const std::string type = tcl({widget, "type", item});
          // Window items have no -fill option and asking for it raises a Tcl error, so only their
          // type is recorded.
          lines.push_back(
              widget + " item " + type +
              (type == "window" ? std::string() : " " + tcl({widget, "itemcget", item, "-fill"})));
        }
      }
      for (const std::string& child : interp.call({"winfo", "children", widget}).as_strings()) {
        pending.push_back(child);
      }
    }
    // The style's colours do not appear in a box's own configure output, so they are looked up
    // separately, once in the normal state and once disabled.
    for (const char* option : {"-fieldbackground", "-background", "-foreground", "-arrowcolor"}) {
      lines.push_back(std::string(option) + " " +
                      tk::style_lookup(interp, "Title.Dark.TCombobox", option) + " " +
                      tk::style_lookup(interp, "Title.Dark.TCombobox", option, "disabled"));
    }
    lines.push_back(tcl({"ttk::style", "map", "Title.Dark.TCombobox"}));
    return lines;
  }
};

// Repeating light catches steps that add up, such as canvas items drawn again on each call.
// Returning to dark catches a widget that only one theme sets.
TEST_F(PageTheme, TheSameFlagTwiceChangesNothingAndDarkAfterLightIsTheDarkOfTheTables) {
  TitleWriterPage& p = make_page();
  p.apply_theme(false);
  interp.update();
  const std::vector<std::string> dark = snapshot(p);
  p.apply_theme(true);
  interp.update();
  const std::vector<std::string> light = snapshot(p);
  p.apply_theme(true);
  interp.update();
  EXPECT_EQ(snapshot(p), light);
  // Without this check the equalities would also pass if apply_theme did nothing.
  EXPECT_NE(light, dark);
  p.apply_theme(false);
  interp.update();
  EXPECT_EQ(snapshot(p), dark);
}

TEST_F(PageTheme, LightColoursReachTheirWidgets) {
  TitleWriterPage& p = make_page();
  // Setting the variable does not raise the selection event, so it is generated by hand. The
  // prompt has to be read-only before the theme is applied, since two rows below expect the
  // read-only colours.
  p.system_prompt_var().set("TEMU");
  p.system_prompt_box().event_generate("<<ComboboxSelected>>");
  p.apply_theme(true);
  struct Case {
    const char* name;
    tk::Widget* widget;
    const char* option;
    const char* value;
  };
  const Case cases[] = {
      {"page", &p, "-background", "#ececec"},
      {"canvas", &p.left_canvas(), "-background", "#ececec"},
      {"read-only prompt", &p.prompt(), "-background", "#e3e5e8"},
      {"read-only prompt text", &p.prompt(), "-foreground", "#767d85"},
      {"prompt holder takes the field", &p.prompt_wrap(), "-background", "#ffffff"},
      {"entries", &p.prefix_entry(), "-background", "#ffffff"},
      {"entry selection", &p.product_name_entry(), "-selectbackground", "#1473e6"},
      {"check text keeps its blue", &p.excel_check(), "-foreground", "#1473e6"},
      {"check indicator", &p.rename_check(), "-selectcolor", "#ffffff"},
      {"log", &p.log(), "-background", "#ffffff"},
      {"status line", &p.status_label(), "-foreground", "#20252b"},
      {"card title keeps its colour", &p.input_card().title_label(), "-foreground", "#d96f3f"},
      {"card hint", &p.output_card().hint_label(), "-foreground", "#68717a"},
      {"folders frame", &p.folders(), "-background", "#ececec"},
      {"action row", &p.action(), "-background", "#ececec"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.widget->cget(c.option).str(), c.value) << c.name;
  EXPECT_EQ(p.prompt().cget("-state").str(), "disabled") << "the theme never changes the state";
  EXPECT_EQ(p.log().cget("-state").str(), "disabled");
  // The rounded buttons and panels draw themselves on a canvas, so their colours are asked from
  // the objects and not through widget options.
  EXPECT_EQ(p.stop_btn().normal_bg(), "#e1e6eb");
  EXPECT_EQ(p.stop_btn().fg(), "#20252b");
  EXPECT_EQ(p.start_btn().normal_bg(), "#1473e6");
  EXPECT_EQ(p.prompt_panel().fill(), "#f7f7f7");
  EXPECT_EQ(p.bg(), "#ececec");
  EXPECT_EQ(tk::style_lookup(interp, "Title.Dark.TCombobox", "-fieldbackground", "disabled"),
            "#e3e5e8");
  EXPECT_EQ(tk::style_lookup(interp, "Title.Dark.TCombobox", "-foreground", "disabled"), "#767d85");
  EXPECT_EQ(tk::style_lookup(interp, "Title.Dark.TCombobox", "-fieldbackground", "readonly"),
            "#ffffff");
  // The prompt is still disabled here, so going back to dark must give the dark read-only pair and
  // not the normal field colours.
  p.apply_theme(false);
  EXPECT_EQ(p.prompt().cget("-background").str(), "#3a3a3a");
  EXPECT_EQ(p.prompt().cget("-foreground").str(), "#8d939a");
  EXPECT_EQ(tk::style_lookup(interp, "Title.Dark.TCombobox", "-foreground", "disabled"), "#888888");
}

TEST_F(PageTheme, DisabledButtonsDimOnThePageInEachTheme) {
  TitleWriterPage& p = make_page();
  struct Theme {
    bool light;
    const char* fill;
    const char* text;
  };
  // The disabled fills of the task page's buttons, with the greys the kit writes on them.
  for (const Theme& theme : {Theme{true, "#d4d9de", "#9a9a9a"}, Theme{false, "#303030", "#707070"}}) {
    SCOPED_TRACE(theme.light ? "light" : "dark");
    p.apply_theme(theme.light);
    p.start_btn().set_enabled(false);  // as during a run
    p.stop_btn().set_enabled(false);   // as while no run goes
    // "find all" lists items from the lowest up: items[0] is the button's shape and items[1] the
    // text over it. The size check comes first because both indexes depend on it.
    for (RoundedButton* button : {&p.start_btn(), &p.stop_btn()}) {
      const std::vector<std::string> items =
          interp.call({button->path(), "find", "all"}).as_strings();
      ASSERT_EQ(items.size(), 2u) << button->label();
      EXPECT_EQ(tcl({button->path(), "itemcget", items[0], "-fill"}), theme.fill)
          << button->label();
      EXPECT_EQ(tcl({button->path(), "itemcget", items[1], "-fill"}), theme.text)
          << button->label();
    }
    // Only the start button is enabled again. In the second round the dark theme therefore meets
    // an enabled start button and a stop button that is still disabled, and both must end with the
    // dark disabled colours.
    p.start_btn().set_enabled(true);
  }
}

}  // namespace
}  // namespace velmar
