#include <gtest/gtest.h>

#include "visual_workspace/test_support.h"
#include "workspace_logic/grid_rules.h"

namespace velmar::testing {
namespace {

using Page = VisualWorkspace::Page;

class HomeCardsTest : public NavigationTest {};

TEST_F(HomeCardsTest, CardsFillRowsFromTheLeftAndFitInsideThePagePadding) {
  struct Case {
    const char* geometry;
    int columns;
  };
  // 1366 px wide and tall enough for no scroll bar: a home page 1188 px wide, where three
  // columns of 390 px would pass the padding's right edge by 14 px.
  for (const Case& c : {Case{"900x900", 1}, Case{"1366x1000", 2}, Case{"1800x900", 4}}) {
    top.geometry(c.geometry);
    make();
    tk::Widget& content = workspace->home_content();
    const int inner_left = content.winfo_rootx() + VisualWorkspace::kHomePadding;
    const int inner_right =
        content.winfo_rootx() + content.winfo_width() - VisualWorkspace::kHomePadding;
    for (std::size_t i = 0; i < workspace->cards.size(); ++i) {
      tk::Canvas& card = *workspace->cards[i];
      EXPECT_EQ(grid_option(card, "-row"), std::to_string(i / c.columns)) << c.geometry;
      EXPECT_EQ(grid_option(card, "-column"), std::to_string(i % c.columns)) << c.geometry;
      EXPECT_EQ(grid_option(card, "-padx"), "5");
      // Whole between the padding's edges, at its set size.
      EXPECT_EQ(card.winfo_width(), 380) << c.geometry << " card " << i;
      EXPECT_GE(card.winfo_rootx() - 5, inner_left) << c.geometry << " card " << i;
      EXPECT_LE(card.winfo_rootx() + card.winfo_width() + 5, inner_right)
          << c.geometry << " card " << i;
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

TEST_F(HomeCardsTest, ACatalogReloadedMeanwhileIsPaintedAtTheNextShowOfTheHomePage) {
  assets.write("cards/cutout.png", flat_png(376, 151));
  maps.CATALOG_HOME_IMAGES.set("cutout", "cards/cutout.png");
  make();
  tk::Canvas& card = *workspace->cards[2];
  ASSERT_EQ(image_size_on(card), std::make_pair(376, 151));
  // The reload names another picture for the entry: a square one.
  assets.write("cards/square.png", flat_png(300, 300));
  maps.CATALOG_HOME_IMAGES.set("cutout", "cards/square.png");
  workspace->show_all_works();
  settle();
  workspace->show_home();
  settle();
  EXPECT_EQ(image_size_on(card), std::make_pair(151, 151)) << "fitted into the 376x151 box";
  const std::string shown = workspace->card_photos[2]->name();
  // Another show with nothing changed paints the same photo again, decoding nothing.
  workspace->show_all_works();
  workspace->show_home();
  settle();
  EXPECT_EQ(workspace->card_photos[2]->name(), shown);
  EXPECT_EQ(images_on(card), 1);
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
