/*
 * Drives a live EditorPage inside a toplevel of the shared Tk interpreter and checks how its
 * settings column is laid out and scrolled. The tests place their own frame in the settings,
 * change its requested height or the window's size, and read the result back from Tk. Tk applies
 * such changes while its event loop runs, so a change has to settle before it is measured. The
 * width rules are checked twice, as plain arithmetic through static functions and then on the real
 * window.
 */
#include "visual_workspace/editor_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tk/test_interp.h"

namespace velmar {
namespace {

using tk::testing::shared_interp;

class EditorPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An explicit geometry keeps Tk from resizing the toplevel to its content's request, so the
    // visible height stays comparable between the steps of a test.
    top.geometry("900x400+0+0");
    page.pack({{"-fill", "both"}, {"-expand", true}});
    content.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "ew"}});
  }
  // Runs before the members are destroyed, so it covers callback errors recorded up to the end of
  // the test body, not those raised while the widgets go away.
  void TearDown() override { EXPECT_TRUE(errors.messages.empty()); }

  /// Gives the settings a requested height of `pixels` and lets the geometry settle.
  void settings_height(int pixels) {
    // A frame without managed children requests exactly its -height; children laid out inside it
    // would override the number through geometry propagation.
    content.configure({{"-height", pixels}});
    settle();
  }
  void settle() {
    interp.update();
    interp.update();  // the idle-queued scroll-region update of the resize
  }
  std::string scroll_bar_manager() {
    // Tk answers an empty string for a widget that no geometry manager holds, so "" means the bar
    // is hidden and "grid" that it shows.
    return interp.call({"winfo", "manager", page.settings_vscroll().path()}).str();
  }
  // yview answers two fractions, the top and the bottom of the visible part; 0.0 as the first
  // means scrolled fully up.
  double view_top() { return std::stod(page.canvas().call({"yview"}).as_strings().at(0)); }

  // The order of these members matters: the page is built inside `top` and `content` inside the
  // page's settings, and destruction runs in reverse, children before parents.
  tk::Interp& interp = shared_interp();
  tk::testing::CallbackErrors errors{interp};
  tk::Toplevel top{interp.root()};
  EditorPage page{top};
  tk::Frame content{page.settings(), {{"-height", 100}, {"-width", 50}}};
};

TEST_F(EditorPageTest, TheSettingsSpanTheCanvasAndTheRegionIsNeverShorterThanIt) {
  settings_height(100);
  tk::Canvas& canvas = page.canvas();
  EXPECT_EQ(canvas.itemcget(page.settings_window(), "-width").as_int(), canvas.winfo_width());
  EXPECT_EQ(page.settings().winfo_width(), canvas.winfo_width());
  // The content asks for only 100 pixels, so the region's bottom edge must come from the canvas
  // height instead.
  EXPECT_EQ(canvas.cget("-scrollregion").str(), "0 0 " + std::to_string(canvas.winfo_width()) +
                                                    " " + std::to_string(canvas.winfo_height()));
  EXPECT_EQ(scroll_bar_manager(), "");
  EXPECT_EQ(canvas.cget("-highlightthickness").as_int(), 0);
  EXPECT_EQ(canvas.itemcget(page.settings_window(), "-anchor").str(), "nw");
}

TEST_F(EditorPageTest, TheScrollBarShowsOnlyForMoreThanThreePixels) {
  settings_height(100);
  // The threshold is relative to the height really visible: were it 380, a request of 383 would
  // keep the bar hidden and 384 would show it.
  const int visible = page.canvas().winfo_height();
  settings_height(visible + 3);
  EXPECT_EQ(scroll_bar_manager(), "");
  EXPECT_EQ(view_top(), 0.0);

  settings_height(visible + 4);
  EXPECT_EQ(scroll_bar_manager(), "grid");
  EXPECT_EQ(page.canvas().cget("-scrollregion").as_strings().at(3), std::to_string(visible + 4));
  // The bar's command scrolls the canvas.
  const std::string command = page.settings_vscroll().cget("-command").str();
  // eval joins the command prefix and the arguments into one script, the same call a Tk scroll bar
  // makes when it is dragged.
  interp.call({"eval", command, "moveto", 1.0});
  EXPECT_GT(view_top(), 0.0);

  // Shrinking back until the settings fit hides the bar and returns to the top.
  settings_height(visible);
  EXPECT_EQ(scroll_bar_manager(), "");
  EXPECT_EQ(view_top(), 0.0);
}

TEST_F(EditorPageTest, ScrollToTopShowsTheSettingsFromTheirTop) {
  settings_height(2000);
  page.canvas().call({"yview", "moveto", 0.5});
  EXPECT_GT(view_top(), 0.0);
  page.scroll_to_top();
  EXPECT_EQ(view_top(), 0.0);
  // Scrolling moves the canvas's view and not the window item, which has to stay at the origin.
  EXPECT_EQ(page.canvas().coords(page.settings_window()), (std::vector<double>{0, 0}));
  settle();
  EXPECT_EQ(scroll_bar_manager(), "grid");
}

TEST_F(EditorPageTest, TheSettingsColumnIsSixtyPercentBetweenItsBounds) {
  struct Case {
    int page_width;
    int minsize;
  };
  // 905 gives 543 and 1499 gives 899.4, cut to 899. The share of 800 would be 480 and is raised to
  // 540; that of 2000 would be 1200 and is held at 900.
  for (const Case& c : {Case{800, 540}, Case{905, 543}, Case{1000, 600}, Case{1499, 899},
                        Case{1500, 900}, Case{2000, 900}}) {
    EXPECT_EQ(EditorPage::settings_column_minsize(c.page_width), c.minsize) << c.page_width;
  }
  top.geometry("1000x400");
  settle();
  EXPECT_EQ(interp.call({"grid", "columnconfigure", page.path(), 0, "-minsize"}).as_int(), 600);
}

TEST_F(EditorPageTest, TheSettingsColumnTakesWhatTheSettingsNeedAsFarAsTheResultsKeepTheirs) {
  struct Case {
    int page_width;
    int settings_width;
    int least;
  };
  // A page of 1000 leaves 1000 - 260 = 740 for the settings, so 700 is granted and 900 is cut. At
  // 922 the cut is 662. At 700 it would be 440, but the lower bound of 540 wins and the results
  // get less than their 260.
  for (const Case& c : {Case{1000, 0, 600}, Case{1000, 700, 700}, Case{1000, 740, 740},
                        // Beyond what leaves the results column its 260 pixels: cut there.
                        Case{1000, 900, 740}, Case{922, 1400, 662},
                        // Never below the rule of sixty percent.
                        Case{700, 1400, 540}}) {
    EXPECT_EQ(EditorPage::settings_column_least(c.page_width, c.settings_width), c.least)
        << c.page_width << " " << c.settings_width;
  }
  top.geometry("1000x400");
  page.set_settings_least_width(1200);
  settle();
  EXPECT_EQ(page.results().winfo_width(), EditorPage::RESULTS_LEAST_WIDTH);
  // The width alone would also be right for a column pushed partly out of the page; equal right
  // edges show that it is fully inside.
  EXPECT_EQ(page.results().winfo_rootx() + page.results().winfo_width(),
            page.winfo_rootx() + page.winfo_width());
}

TEST_F(EditorPageTest, TheWheelOverTheSettingsScrollsThemButATextThatCanScrollKeepsIt) {
  tk::Text text(page.settings(), {{"-height", 3}});
  text.grid({{"-row", 1}, {"-column", 0}});
  for (int line = 0; line < 40; ++line) text.insert("end", std::to_string(line) + "\n");
  settings_height(2000);
  // Buttons 4 and 5 are the wheel up and down on X11; <MouseWheel> carries the direction in the
  // sign of -delta, negative for down.
  const auto wheel = [&](tk::Widget& over, const char* button, const tk::Options& options = {}) {
    over.event_generate(button, options);
    settle();
  };
  wheel(content, "<Button-5>");
  EXPECT_GT(view_top(), 0.0);
  wheel(content, "<Button-4>");
  EXPECT_EQ(view_top(), 0.0);
  wheel(content, "<MouseWheel>", {{"-delta", -120}});
  EXPECT_GT(view_top(), 0.0);
  wheel(content, "<MouseWheel>", {{"-delta", 120}});
  EXPECT_EQ(view_top(), 0.0);
  // The text's own view moves; the page stays until the text reaches its end.
  wheel(text, "<Button-5>");
  EXPECT_EQ(view_top(), 0.0);
  text.call({"yview", "moveto", 1.0});
  wheel(text, "<Button-5>");
  EXPECT_GT(view_top(), 0.0);
  // A wheel elsewhere leaves the settings.
  page.canvas().call({"yview", "moveto", 0.0});
  // A child of the toplevel and not of the settings, so its wheel events must not reach the
  // canvas.
  tk::Frame outside(top, {{"-width", 20}, {"-height", 20}});
  outside.pack();
  settle();
  wheel(outside, "<Button-5>");
  EXPECT_EQ(view_top(), 0.0);
}

TEST_F(EditorPageTest, TheWheelOverABoxOfTheSettingsScrollsThemAndNeverStepsTheBox) {
  // Tk's own class bindings step both boxes on the wheel.
  tk::Combobox box(page.settings(),
                   {{"-values", tk::Value::list({"A", "B", "C"})}, {"-state", "readonly"}});
  box.grid({{"-row", 1}, {"-column", 0}});
  tk::TtkSpinbox spin(page.settings(), {{"-from", 1}, {"-to", 10}});
  spin.grid({{"-row", 2}, {"-column", 0}});
  page.bind_settings_wheel();
  struct Case {
    const char* name;
    int height;    // of the settings
    double start;  // the view's top before the wheel
    const char* wheel;
    int delta;
    bool moves;  // whether the view moves
  };
  const Case cases[] = {
      {"button 5 down", 2000, 0.0, "<Button-5>", 0, true},
      {"button 4 up", 2000, 0.5, "<Button-4>", 0, true},
      {"the wheel down", 2000, 0.0, "<MouseWheel>", -120, true},
      {"the wheel up", 2000, 0.5, "<MouseWheel>", 120, true},
      {"down at the end", 2000, 1.0, "<Button-5>", 0, false},
      {"up at the top", 2000, 0.0, "<Button-4>", 0, false},
      {"settings that fit", 100, 0.0, "<Button-5>", 0, false},
  };
  for (const Case& c : cases) {
    for (tk::Widget* over : {static_cast<tk::Widget*>(&box), static_cast<tk::Widget*>(&spin)}) {
      SCOPED_TRACE(std::string(c.name) + " over " + over->winfo_class());
      // Both values have neighbours on either side (A and C, 4 and 6), so a step in either
      // direction would show in the final comparison.
      box.set("B");
      spin.set("5");
      settings_height(c.height);
      page.canvas().call({"yview", "moveto", c.start});
      settle();
      // Tk clamps the requested start, so 1.0 ends up as a smaller fraction; the comparison
      // therefore uses the view as it settled and not `c.start`.
      const std::string before = page.canvas().call({"yview"}).str();
      over->event_generate(c.wheel,
                           c.delta != 0 ? tk::Options{{"-delta", c.delta}} : tk::Options{});
      settle();
      EXPECT_EQ(page.canvas().call({"yview"}).str() != before, c.moves) << before;
      EXPECT_EQ(box.get() + "|" + spin.get(), "B|5");
    }
  }
  // Bound twice, a widget carries the settings' wheel once.
  page.bind_settings_wheel();
  const std::vector<std::string> tags = interp.call({"bindtags", box.path()}).as_strings();
  // Tk gives a widget four tags: its path, its class, its toplevel and "all". The fifth is the
  // settings' own, and the class at index 2 puts it at index 1, where it runs before the class
  // binding that would step the box.
  EXPECT_EQ(tags.size(), 5U) << interp.call({"bindtags", box.path()}).str();
  EXPECT_EQ(tags.at(0), box.path());
  EXPECT_EQ(tags.at(2), "TCombobox");
}

TEST_F(EditorPageTest, AZeroWidthCanvasGivesTheSettingsOnePixel) {
  // The width handler as a <Configure> of zero width would run it.
  page.canvas().event_generate("<Configure>", {{"-width", 0}, {"-height", 10}});
  // A canvas window item of width 0 takes the width its widget requests, so the lower limit of one
  // pixel keeps the canvas in charge of the width. The event is handled at once, hence no settling
  // before the check.
  EXPECT_EQ(page.canvas().itemcget(page.settings_window(), "-width").as_int(), 1);
}

}  // namespace
}  // namespace velmar
