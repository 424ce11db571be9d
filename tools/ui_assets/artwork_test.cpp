// The shipped pictures: the face check tells a missing face or character, and each card is
// the card's picture box with a transparent surround, a frame that the light theme's trim
// removes, a face that stands out on both page backgrounds and carries white text readably.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vips/vips8>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "artwork.h"
#include "catalog/default_catalog.h"
#include "cjk_face.h"

namespace velmar::ui_assets {
namespace {

using ::testing::HasSubstr;
using vips::VImage;

class UiArtwork : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(VIPS_INIT("ui_assets_tests"), 0); }

  static VImage decoded(const std::string& png) {
    return VImage::new_from_buffer(png.data(), png.size(), "").copy_memory();
  }
};

/// The relative luminance of an sRGB colour (channels 0..255).
double luminance(double r, double g, double b) {
  auto linear = [](double c) {
    c /= 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

/// The contrast ratio of two luminances (1 to 21).
double contrast(double a, double b) {
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

/// The luminance of the box's mean colour laid over `background` (grey level 0..255).
double mean_luminance(const VImage& picture, int x, int y, int w, int h, double background) {
  const VImage box = picture.extract_area(x, y, w, h).flatten(
      VImage::option()->set("background", std::vector<double>{background, background, background}));
  return luminance(box.extract_band(0).avg(), box.extract_band(1).avg(), box.extract_band(2).avg());
}

TEST_F(UiArtwork, FaceCheckTellsAMissingFaceOrCharacter) {
  struct Case {
    std::string family;
    std::vector<std::string> texts;
    std::string told;  // "" for no problem
  };
  const Case cases[] = {
      {std::string(kCjkFamily), ui_asset_texts(catalog::builtin_entry_tables().METHODS), ""},
      {"Velmar No Such Face", {"图案"}, "is not installed"},
      {std::string(kCjkFamily), {"图案\xf3\xb0\x80\x80"}, "lacks the character"},  // U+F0000
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    const std::string problem = missing_face_problem(c.family, c.texts);
    if (c.told.empty()) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_THAT(problem, HasSubstr(c.told));
      EXPECT_THAT(problem, HasSubstr("fonts-noto-cjk"));
    }
  }
}

TEST_F(UiArtwork, CardsFitTheBoxAndReadOnBothPages) {
  const double dark_page = luminance(0x1b, 0x1b, 0x1b);
  const double light_page = luminance(0xec, 0xec, 0xec);
  for (const catalog::EntryRow& entry : catalog::builtin_entry_tables().METHODS) {
    SCOPED_TRACE(entry.key);
    const VImage card = decoded(entry_card_png(entry));
    ASSERT_EQ(card.width(), kCardWidth);
    ASSERT_EQ(card.height(), kCardHeight);
    ASSERT_EQ(card.bands(), 4);
    EXPECT_EQ(card.getpoint(0, 0)[3], 0) << "rounded corners show the page";

    // The frame is the outer ring only: it differs from the face just inside it, and on the
    // dark page (where the face is darkest) it marks the card's edge.
    const std::vector<double> frame = card.getpoint(kCardWidth / 2, 0);
    const std::vector<double> inside = card.getpoint(kCardWidth / 2, 2);
    EXPECT_GT(std::abs(frame[0] - inside[0]) + std::abs(frame[1] - inside[1]) +
                  std::abs(frame[2] - inside[2]),
              60);
    EXPECT_GE(contrast(mean_luminance(card, 20, 0, kCardWidth - 40, 1, 0x1b), dark_page), 3.0);

    // Without the frame the face still stands out on the light page, and stays apart from
    // the dark one.
    const double face = mean_luminance(card, 16, 16, kCardWidth - 32, kCardHeight - 32, 0x1b);
    EXPECT_GE(contrast(face, light_page), 4.5);
    EXPECT_GE(contrast(face, dark_page), 1.3);

    // White text on the face behind the title and subtitle reads.
    const double behind_text = mean_luminance(card, 20, 40, 200, 60, 0x1b);
    EXPECT_GE(contrast(behind_text, 1.0), 4.5);
  }
}

TEST_F(UiArtwork, FilesAreTheCatalogsCardPicturesAndCategoryPicturesAreSquareFaces) {
  const std::vector<AssetFile> files =
      ui_asset_files(catalog::builtin_entry_tables(), catalog::fixed_tables());
  std::vector<std::string> names;
  for (const AssetFile& file : files) names.push_back(file.name);
  std::vector<std::string> expected = catalog::card_picture_paths(catalog::build_default_entry_catalog(
      catalog::builtin_entry_tables(), catalog::fixed_tables()));
  expected.insert(expected.end(), {"sidebar_slogan.png", "sidebar_slogan_light.png", "header_icon.png"});
  EXPECT_EQ(names, expected);

  for (const AssetFile& file : files) {
    if (file.name.rfind("img2img_thumbs/", 0) != 0) continue;
    SCOPED_TRACE(file.name);
    const VImage picture = decoded(file.png);
    ASSERT_EQ(picture.width(), kCategoryPictureSide);
    ASSERT_EQ(picture.height(), kCategoryPictureSide);
    // An opaque face that stands apart from both pages, with the white drawing on it.
    EXPECT_EQ(picture.extract_band(3).min(), 255);
    const double face = mean_luminance(picture, 0, 0, 20, 20, 0x1b);
    EXPECT_GE(contrast(face, luminance(0xec, 0xec, 0xec)), 4.5);
    EXPECT_GT(picture.extract_area(51, 51, 160, 160).extract_band(0).max(), 240);
  }
}

TEST_F(UiArtwork, ACardPictureNoMakerKnowsFailsTheBuild) {
  catalog::EntryTables tables = catalog::builtin_entry_tables();
  catalog::FixedTables fixed = catalog::fixed_tables();
  fixed.PLAYBOOK_ART_OVERRIDES.set("服装印花裂变", {"somewhere/else.png"});
  EXPECT_THROW(ui_asset_files(tables, fixed), std::runtime_error);
}

}  // namespace
}  // namespace velmar::ui_assets
