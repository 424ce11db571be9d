/*
 * Checks the title bar first through its plain functions for caption colours and glyphs, then
 * through a built application whose Tk widgets are read back with `cget` and canvas tags. The
 * application tests share one pattern: prepare files or fake windows, call `make_app`, cancel its
 * timers, then act and compare. That preparation comes before `make_app`, so the application is
 * built with it in place.
 */
#include "app/titlebar.h"

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "base/atomic_file.h"
#include "images/vips_image.h"

namespace velmar {
namespace {

TEST(Titlebar, CaptionColours) {
  // Both palettes run through the same checks: the hover backgrounds are fixed colours, while the
  // resting background and the glyph of a hovered "max" follow the palette.
  for (const Palette& p : {light_palette(), dark_palette()}) {
    EXPECT_EQ(caption_colours("close", true, p).background, "#c42b1c");
    EXPECT_EQ(caption_colours("close", true, p).glyph, "#ffffff");
    EXPECT_EQ(caption_colours("min", true, p).background, "#414141");
    EXPECT_EQ(caption_colours("max", true, p).glyph, p.title_text);
    EXPECT_EQ(caption_colours("close", false, p).background, p.title);
    EXPECT_EQ(caption_colours("min", false, p).glyph, p.title_text);
  }
  EXPECT_EQ(caption_glyph("min", false), 0xE921u);
  EXPECT_EQ(caption_glyph("max", false), 0xE922u);
  EXPECT_EQ(caption_glyph("max", true), 0xE923u);
  EXPECT_EQ(caption_glyph("close", true), 0xE8BBu);
}

// Adds nothing to `AppFixture`; it gives the window tests a suite name of their own.
class TitlebarApp : public testing::AppFixture {};

TEST_F(TitlebarApp, WithoutAnIconTheBarShowsTheLetters) {
  ProductImageApp& a = make_app();
  a.cancel_timers();
  ASSERT_TRUE(a.titlebar_frame());
  EXPECT_FALSE(a.titlebar_icon_image().has_value());
  EXPECT_EQ(a.titlebar_icon_label()->cget("-text").str(), "VM");
  EXPECT_EQ(a.titlebar_icon_label()->cget("-foreground").str(), "#31a8ff");
  EXPECT_EQ(a.titlebar_title()->cget("-text").str(), "VelmarAI 2026v03.10");
  EXPECT_EQ(a.titlebar_frame()->cget("-height").str(), "36");
  EXPECT_NE(interp().call({"grid", "info", a.titlebar_frame()->path()}).str().find("-row 0 "),
            std::string::npos);
  // The letters keep their colour through a theme change.
  a._apply_color_theme("light", false);
  EXPECT_EQ(a.titlebar_icon_label()->cget("-foreground").str(), "#31a8ff");
}

TEST_F(TitlebarApp, AnIconOfAnySizeIsShownAt20Pixels) {
  ensure_vips_started();
  // The black image supplies only the size, 57 by 33, and `new_from_image` fills that size with
  // red. As the source is not square, a result of 20 by 20 shows that each side is set regardless
  // of proportion.
  vips::VImage image = vips::VImage::black(57, 33).new_from_image({255, 0, 0});
  std::string png = encode_png(image.cast(VIPS_FORMAT_UCHAR), false);
  write_file_bytes(folders_.program_dir() / "app_icon.png", png);
  ProductImageApp& a = make_app();
  a.cancel_timers();
  ASSERT_TRUE(a.titlebar_icon_image().has_value());
  EXPECT_EQ(a.titlebar_icon_image()->width(), 20);
  EXPECT_EQ(a.titlebar_icon_image()->height(), 20);
  // Tk labels refer to an image by name, so equal names mean the label shows this very picture.
  EXPECT_EQ(a.titlebar_icon_label()->cget("-image").str(), a.titlebar_icon_image()->name());
  EXPECT_EQ(a.titlebar_icon_image()->pixel(10, 10), (tk::Rgba{255, 0, 0, 255}));
}

TEST_F(TitlebarApp, HoverAndThemeColours) {
  ProductImageApp& a = make_app();
  a.cancel_timers();
  a._apply_color_theme("light", false);
  EXPECT_EQ(a.titlebar_frame()->cget("-background").str(), "#e2e2e2");
  EXPECT_EQ(a.titlebar_title()->cget("-foreground").str(), "#202020");
  a._paint_titlebar_button("min", true);
  EXPECT_EQ(a.titlebar_button("min")->cget("-background").str(), "#414141");
  a._paint_titlebar_button("close", true);
  EXPECT_EQ(a.titlebar_button("close")->cget("-background").str(), "#c42b1c");
  // The glyph is a canvas item found by tag; the fatal check must precede `glyph[0]`, which would
  // read past an empty vector.
  const std::vector<int> glyph = a.titlebar_button("close")->find_withtag("icon");
  ASSERT_FALSE(glyph.empty());
  EXPECT_EQ(a.titlebar_button("close")->itemcget(glyph[0], "-fill").str(), "#ffffff");
  a._paint_titlebar_button("close", false);
  EXPECT_EQ(a.titlebar_button("close")->cget("-background").str(), "#e2e2e2");
  EXPECT_FALSE(a.titlebar_button("close")->find_withtag("glyph-e8bb").empty());

  // "min" still wears its hover colour "#414141" from above, so the loop also shows that a theme
  // change repaints a hovered button in the resting colour.
  a._apply_color_theme("dark", false);
  EXPECT_EQ(a.titlebar_frame()->cget("-background").str(), "#252525");
  EXPECT_EQ(a.titlebar_title()->cget("-foreground").str(), "#e6e6e6");
  for (tk::Canvas* button :
       {a.titlebar_button("min"), a.titlebar_button("max"), a.titlebar_button("close")}) {
    EXPECT_EQ(button->cget("-background").str(), "#252525");
  }
}

TEST_F(TitlebarApp, ButtonsActOnThePress) {
  windows_->area = platform::WorkArea{0, 0, 1500, 900};
  ProductImageApp& a = make_app();
  a.cancel_timers();
  a.set_taskbar_style_applied(true);
  a._show_after_taskbar_registration();
  interp().update();
  ASSERT_TRUE(a.titlebar_button("max")->winfo_viewable());
  // Only a press is generated, with no release, so the state checked next results from the press
  // alone.
  a.titlebar_button("max")->event_generate("<Button-1>", {{"-x", 5}, {"-y", 5}});
  EXPECT_TRUE(a.window_maximized());
  EXPECT_FALSE(a.titlebar_button("max")->find_withtag("glyph-e923").empty());
  a.titlebar_button("max")->event_generate("<Button-1>", {{"-x", 5}, {"-y", 5}});
  EXPECT_FALSE(a.window_maximized());
  a.titlebar_button("min")->event_generate("<Button-1>", {{"-x", 5}, {"-y", 5}});
  EXPECT_EQ(windows_->minimized_windows.size(), 1u);
  // Close comes last because it destroys the root window; afterwards only the interpreter is
  // asked.
  a.titlebar_button("close")->event_generate("<Button-1>", {{"-x", 5}, {"-y", 5}});
  EXPECT_FALSE(interp().has_root());
}

TEST_F(TitlebarApp, PaintingBeforeTheBarExistsDoesNothing) {
  ProductImageApp& a = make_app();
  a.cancel_timers();
  // Dropping the buttons of a finished window recreates the state in which painting finds none.
  a._drop_titlebar_buttons();
  EXPECT_NO_THROW(a._paint_all_titlebar_buttons());
}

}  // namespace
}  // namespace velmar
