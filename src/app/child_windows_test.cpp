/*
 * Checks the recolouring of child windows by reading widget options back from Tk after a theme
 * change or a direct repaint. The fixture's start builds a fresh application object for each test
 * and cancels its timers before anything else happens. Expected colours are written out as
 * literals from the light and dark palettes, so a change to either palette must be repeated here.
 */
#include "app/child_windows.h"

#include <gtest/gtest.h>

#include "app/app_test_support.h"

namespace velmar {
namespace {

class ChildWindows : public testing::AppFixture {
 protected:
  ProductImageApp& start() {
    ProductImageApp& a = make_app();
    a.cancel_timers();
    return a;
  }
  std::string bg(const tk::Widget& w) {
    return interp().call({w.path(), "cget", "-background"}).str();
  }
};

TEST_F(ChildWindows, RepaintByWidgetClass) {
  ProductImageApp& a = start();
  tk::Toplevel win(a);
  tk::Text text(win);
  tk::Entry entry(win);
  tk::Label label(win);
  // #123456 belongs to neither palette, so finding it afterwards proves that the walk left the
  // widget alone.
  tk::Button button(win, {{"-background", "#123456"}});
  tk::Checkbutton check(win, {{"-background", "#123456"}});
  tk::Scrollbar scroll(win, {{"-background", "#123456"}});
  tk::TtkFrame themed(win);
  // A plain frame inside a themed one: the walk must pass through a widget it does not recolour to
  // reach this frame and its label.
  tk::Frame inner(static_cast<tk::Widget&>(themed));
  tk::Label inner_label(inner);

  // Theme name and palette disagree here, which separates the two sources: with the light palette
  // passed in, the field turns #ffffff, while the cursor takes the dark theme's #ffffff instead of
  // the light theme's #20252b.
  a.set_theme_name("dark");
  a._apply_theme_to_child_windows(light_palette());
  EXPECT_EQ(bg(win), "#f5f5f5");
  EXPECT_EQ(bg(text), "#ffffff");
  EXPECT_EQ(text.cget("-foreground").str(), "#252525");
  EXPECT_EQ(text.cget("-insertbackground").str(), "#ffffff");  // the cursor follows ui_theme
  EXPECT_EQ(text.cget("-selectbackground").str(), "#3478b8");
  EXPECT_EQ(bg(entry), "#ffffff");
  EXPECT_EQ(bg(label), "#f5f5f5");
  EXPECT_EQ(label.cget("-foreground").str(), "#252525");
  EXPECT_EQ(bg(button), "#123456");
  EXPECT_EQ(bg(check), "#123456");
  EXPECT_EQ(bg(scroll), "#123456");
  EXPECT_EQ(bg(inner), "#f5f5f5");
  EXPECT_EQ(inner_label.cget("-foreground").str(), "#252525");
}

TEST_F(ChildWindows, AnEmptyPaletteMeansTheCurrentOne) {
  ProductImageApp& a = start();
  // A fresh application starts dark, as the last test shows, so light is set first to tell the
  // current palette from the starting one.
  a._apply_color_theme("light", false);
  tk::Toplevel win(a);
  tk::Text text(win);
  a._apply_theme_to_child_windows(Palette{});
  EXPECT_EQ(bg(win), "#f5f5f5");
  EXPECT_EQ(bg(text), "#ffffff");
  EXPECT_EQ(text.cget("-foreground").str(), "#252525");
}

TEST_F(ChildWindows, TextWindowInEachTheme) {
  ProductImageApp& a = start();
  a._apply_color_theme("light", false);
  TextWindow& light = a._show_text_window("产品列表", "第一行\n第二行");
  EXPECT_EQ(light.title(), "产品列表");
  EXPECT_EQ(bg(light), "#f5f5f5");
  EXPECT_EQ(bg(*light.text), "#ffffff");
  EXPECT_EQ(light.text->cget("-foreground").str(), "#252525");
  EXPECT_EQ(light.text->cget("-insertbackground").str(), "#20252b");
  EXPECT_EQ(light.text->cget("-selectbackground").str(), "#3478b8");
  EXPECT_EQ(light.text->get(), "第一行\n第二行");
  EXPECT_EQ(light.text->cget("-state").str(), "disabled");
  // The 600 by 420 minimum is the one _show_text_window passes to _prepare_child_window.
  EXPECT_EQ(light.wm("minsize").str(), "600 420");

  a._apply_color_theme("dark", false);  // the open window follows
  EXPECT_EQ(bg(light), "#2b2b2b");
  EXPECT_EQ(bg(*light.text), "#1f1f1f");
  EXPECT_EQ(light.text->cget("-insertbackground").str(), "#ffffff");

  TextWindow& editable = a._show_text_window("编辑", "x", false);
  EXPECT_EQ(editable.text->cget("-state").str(), "normal");
  EXPECT_EQ(editable.text->cget("-selectbackground").str(), "#145d91");
}

TEST_F(ChildWindows, PreparingASecondWindowRepaintsTheFirstOnceIdle) {
  ProductImageApp& a = start();
  tk::Toplevel first(a);
  tk::Text first_text(first, {{"-background", "#010101"}});
  tk::Toplevel second(a);
  // Its parent is `first`, not the main window, so the scan for direct Toplevel children does not
  // list it.
  tk::Toplevel grandchild(
      static_cast<tk::Widget&>(first));  // reached through the walk of its parent
  tk::Label deep(grandchild, {{"-background", "#010101"}});
  const Palette p = a._prepare_child_window(second, "提示", "400x300", {200, 100});
  EXPECT_EQ(p, dark_palette());
  // The repaint is only queued at this point, so the old colour must still be there.
  EXPECT_EQ(bg(first_text), "#010101");
  // Runs the pending idle callback, which repaints every open child window and not just `second`.
  interp().update();
  EXPECT_EQ(bg(first_text), "#1f1f1f");
  EXPECT_EQ(bg(deep), "#2b2b2b");
  EXPECT_EQ(second.wm("transient").str(), a.path());
}

}  // namespace
}  // namespace velmar
