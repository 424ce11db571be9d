// The pictures a build puts in "ui_assets" beside the program, shown by a fresh main window in
// both themes: six home cards whose pictures are the card's picture box and not background,
// with the title's light text on them; the sidebar's slogan; the header icon.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/main_window_test_support.h"

#ifndef VELMAR_UI_ASSETS_DIR
#error "VELMAR_UI_ASSETS_DIR names the build's ui_assets folder"
#endif

namespace velmar {
namespace {

namespace fs = std::filesystem;
using testing::MainWindowFixture;

/// A colour read from a photo image.
struct Pixel {
  int r = 0;
  int g = 0;
  int b = 0;
};

/// The pixel at (x, y) of the photo image `photo`.
Pixel pixel_at(tk::Interp& interp, const std::string& photo, int x, int y) {
  const std::vector<std::string> rgb =
      interp.call({photo, "get", std::to_string(x), std::to_string(y)}).as_strings();
  return {std::stoi(rgb.at(0)), std::stoi(rgb.at(1)), std::stoi(rgb.at(2))};
}

/// The width and height of the photo image `photo`.
std::pair<int, int> photo_size(tk::Interp& interp, const std::string& photo) {
  return {static_cast<int>(interp.call({"image", "width", photo}).as_int()),
          static_cast<int>(interp.call({"image", "height", photo}).as_int())};
}

/// Whether two colours differ by more than a rounding's worth in some channel.
bool differs(Pixel a, Pixel b) {
  return std::abs(a.r - b.r) > 8 || std::abs(a.g - b.g) > 8 || std::abs(a.b - b.b) > 8;
}

/// The share of points on a 4-px grid inside the box (x0, y0)-(x1, y1) of `photo` whose
/// colour differs from `background`, and whether one of them is near white.
struct Sample {
  double not_background = 0;
  bool has_light_text = false;
};
Sample sample(tk::Interp& interp, const std::string& photo, int x0, int y0, int x1, int y1,
              Pixel background) {
  int all = 0;
  int other = 0;
  bool light = false;
  for (int y = y0; y < y1; y += 4) {
    for (int x = x0; x < x1; x += 4) {
      const Pixel p = pixel_at(interp, photo, x, y);
      ++all;
      other += differs(p, background);
      light = light || (p.r > 230 && p.g > 230 && p.b > 230);
    }
  }
  return {all ? static_cast<double>(other) / all : 0.0, light};
}

/// The program folder of a fresh build: the build's ui_assets copied into the fixture's own.
void copy_shipped_pictures(const fs::path& program_folder) {
  fs::copy(VELMAR_UI_ASSETS_DIR, program_folder / "ui_assets", fs::copy_options::recursive);
}

struct ThemeCase {
  std::string settings;
  Pixel background;
  std::pair<int, int> card_picture;
};

TEST(AppShippedPictures, HomeCardsSloganAndHeaderIconShowTheShippedPictures) {
  const ThemeCase cases[] = {
      // Dark: the picture is the card's picture box, unscaled.
      {R"({"ui_theme": "dark"})", {0x1b, 0x1b, 0x1b}, {376, 151}},
      // Light: its 1-px frame trimmed, 374 x 149 fitted into 376 x 151.
      {R"({"ui_theme": "light"})", {0xec, 0xec, 0xec}, {376, 150}},
  };
  ASSERT_TRUE(fs::is_directory(VELMAR_UI_ASSETS_DIR)) << "the build makes ui_assets";
  for (const ThemeCase& c : cases) {
    SCOPED_TRACE(c.settings);
    MainWindowFixture f(c.settings, copy_shipped_pictures);
    VisualWorkspace& workspace = f.app->workspace();
    ASSERT_TRUE(f.show_window());
    f.interp->update();

    ASSERT_EQ(workspace.cards.size(), 6u);
    for (std::size_t i = 0; i < workspace.cards.size(); ++i) {
      SCOPED_TRACE("card " + std::to_string(i));
      tk::Canvas& card = *workspace.cards[i];
      const std::vector<int> items = card.find_withtag("all");
      ASSERT_EQ(items.size(), 1u) << "the card shows its picture";
      const std::string photo = card.itemcget(items[0], "-image").str();
      ASSERT_FALSE(photo.empty());
      EXPECT_EQ(photo_size(*f.interp, photo), c.card_picture);
      // The face fills the picture inside its rounded corners, and the title is drawn on
      // it in light text (the title and subtitle stand in the left half).
      const auto [w, h] = c.card_picture;
      const Sample face = sample(*f.interp, photo, 16, 16, w - 16, h - 16, c.background);
      EXPECT_GT(face.not_background, 0.95);
      EXPECT_TRUE(sample(*f.interp, photo, 16, 40, w / 2, 76, c.background).has_light_text);
    }

    tk::Label* slogan = workspace.sidebar_slogan();
    ASSERT_NE(slogan, nullptr) << "the slogan label exists when its picture does";
    const std::string slogan_photo = slogan->cget("-image").str();
    EXPECT_EQ(photo_size(*f.interp, slogan_photo), std::make_pair(148, 170));

    ASSERT_TRUE(f.app->main_window().panels().header().header_icon_label().has_value());
    const std::string icon =
        f.app->main_window().panels().header().header_icon_label()->cget("-image").str();
    EXPECT_EQ(photo_size(*f.interp, icon), std::make_pair(30, 30)) << "fits 36 x 30 unscaled";
  }
}

}  // namespace
}  // namespace velmar
