#include <gtest/gtest.h>

#include "visual_workspace/test_support.h"
#include "workspace_logic/grid_rules.h"

namespace velmar::testing {
namespace {

using Page = VisualWorkspace::Page;

class HomeCardsTest : public NavigationTest {};

TEST_F(HomeCardsTest, CardsFillRowsByTheHomeWidthFromTheLeft) {
  for (const char* geometry : {"900x900", "1800x900"}) {
    top.geometry(geometry);
    make();
    const int columns = home_card_columns(workspace->page(Page::kHome).winfo_width());
    ASSERT_EQ(columns, geometry[0] == '9' ? 1 : 4) << geometry;
    for (std::size_t i = 0; i < workspace->cards.size(); ++i) {
      EXPECT_EQ(grid_option(*workspace->cards[i], "-row"), std::to_string(i / columns));
      EXPECT_EQ(grid_option(*workspace->cards[i], "-column"), std::to_string(i % columns));
      EXPECT_EQ(grid_option(*workspace->cards[i], "-padx"), "5");
    }
    workspace.reset();
  }
}

TEST_F(HomeCardsTest, ThePictureIsFittedAndTrimmedInTheLightTheme) {
  assets.write("entry_cards/remix.png", flat_png(300, 120));
  assets.write("cards/cutout.png", flat_png(376, 151));
  maps.CATALOG_HOME_IMAGES.set("cutout", "cards/cutout.png");
  maps.CATALOG_HOME_IMAGES.set("remix", "");
  make();
  tk::Canvas& remix = *workspace->cards[1];
  tk::Canvas& cutout = *workspace->cards[2];
  EXPECT_EQ(image_size_on(remix), std::make_pair(376, 150));
  EXPECT_EQ(image_size_on(cutout), std::make_pair(376, 151));
  const auto centre = interp.call({cutout.path(), "coords", "all"}).as_strings();
  EXPECT_EQ(centre, (std::vector<std::string>{"190.0", "77.0"}));
  theme = "light";
  workspace->apply_theme(true, "#f0f0f0");
  EXPECT_EQ(image_size_on(remix), std::make_pair(376, 149));
  EXPECT_EQ(remix.cget("-background").str(), "#ececec");
  // No picture: an empty card that still opens its entry.
  EXPECT_EQ(images_on(*workspace->cards[3]), 0);
  workspace->cards[3]->event_generate("<Button-1>");
  EXPECT_EQ(shown(), Page::kImg2imgCategory);
}

TEST_F(HomeCardsTest, APictureIsDecodedAgainOnlyForANewSizeThemeOrFile) {
  assets.write("cards/cutout.png", flat_png(376, 151));
  maps.CATALOG_HOME_IMAGES.set("cutout", "cards/cutout.png");
  make();
  const std::string first = workspace->card_photos[2]->name();
  const auto image_on = [this] {
    tk::Canvas& card = *workspace->cards[2];
    const std::vector<std::string> items = interp.call({card.path(), "find", "all"}).as_strings();
    return items.empty() ? std::string()
                         : interp.call({card.path(), "itemcget", items[0], "-image"}).str();
  };
  // A layout pass and a restyle to the theme in force repaint with the photo made before.
  workspace->_layout_cards();
  workspace->apply_theme(false, "#202020");
  EXPECT_EQ(workspace->card_photos[2]->name(), first);
  EXPECT_EQ(image_on(), first);
  // The other theme trims the picture otherwise: a new photo.
  theme = "light";
  workspace->apply_theme(true, "#f0f0f0");
  const std::string light = workspace->card_photos[2]->name();
  EXPECT_NE(light, first);
  EXPECT_EQ(image_on(), light);
  // Another size: a new photo of that size.
  workspace->cards[2]->configure({{"-width", 200}, {"-height", 100}});
  settle();
  workspace->_paint_card(2);
  EXPECT_EQ(image_size_on(*workspace->cards[2]), std::make_pair(196, 78));
}

TEST_F(HomeCardsTest, ADamagedPictureAndAStaleCardPaintNothing) {
  assets.write("entry_cards/remix.png", "damaged");
  make();
  EXPECT_TRUE(interp.call({workspace->cards[1]->path(), "find", "all"}).as_strings().empty());
  assets.write("entry_cards/cutout.png", flat_png(10, 10));
  workspace->_paint_card(2);
  EXPECT_EQ(images_on(*workspace->cards[2]), 1);
  tables.METHODS.resize(2);
  workspace->_layout_cards();
  EXPECT_TRUE(interp.call({workspace->cards[2]->path(), "find", "all"}).as_strings().empty());
}

}  // namespace
}  // namespace velmar::testing
