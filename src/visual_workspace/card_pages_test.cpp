#include <gtest/gtest.h>

#include "catalog/default_catalog.h"
#include "catalog/test_support.h"
#include "tk/font.h"
#include "visual_workspace/test_support.h"

namespace velmar::testing {
namespace {

using Page = VisualWorkspace::Page;

class CardPagesTest : public NavigationTest {
 protected:
  /// The fill of every polygon item on `canvas` (the ring, then the face).
  std::vector<std::string> polygon_fills(tk::Widget& canvas) {
    std::vector<std::string> fills;
    for (const std::string& item : interp.call({canvas.path(), "find", "all"}).as_strings())
      if (interp.call({canvas.path(), "type", item}).str() == "polygon")
        fills.push_back(interp.call({canvas.path(), "itemcget", item, "-fill"}).str());
    return fills;
  }
  double view_top(tk::Canvas& canvas) {
    return std::stod(canvas.call({"yview"}).as_strings().at(0));
  }
};

TEST_F(CardPagesTest, CardsShowTheirRowAndLightUpInTheDarkThemeOnly) {
  make();
  CardPage& home = *workspace->img2img_home_page;
  ASSERT_EQ(home.cards.size(), tables.IMG2IMG_METHODS.size());
  tk::Canvas& card = *home.cards[0];
  workspace->_paint_img2img_card(0);
  EXPECT_EQ(texts_on(card), (std::vector<std::string>{tables.IMG2IMG_METHODS[0].title,
                                                      tables.IMG2IMG_METHODS[0].subtitle, "→"}));
  EXPECT_EQ(polygon_fills(card), (std::vector<std::string>{"#414141", "#2b2b2b"}));
  card.event_generate("<Enter>");
  EXPECT_EQ(polygon_fills(card), (std::vector<std::string>{"#5b5b5b", "#353535"}));
  card.event_generate("<Leave>");
  EXPECT_EQ(polygon_fills(card), (std::vector<std::string>{"#414141", "#2b2b2b"}));
  theme = "light";
  card.event_generate("<Enter>");
  EXPECT_EQ(polygon_fills(card), (std::vector<std::string>{"#aab0b5", "#f3f3f3"}));
  card.event_generate("<Button-1>");
  EXPECT_EQ(shown(), Page::kImg2imgCategory);
  EXPECT_EQ(workspace->playbook_page->playbook_title->cget("-text").str(),
            tables.IMG2IMG_METHODS[0].title);
}

TEST_F(CardPagesTest, EveryCardTitleTakesOneLineAndItsSubtitleEndsAboveTheArrow) {
  make();
  CardPage& home = *workspace->img2img_home_page;
  ASSERT_EQ(home.cards.size(), tables.IMG2IMG_METHODS.size());
  for (std::size_t index = 0; index < home.cards.size(); ++index) {
    workspace->_paint_img2img_card(static_cast<int>(index));
    tk::Canvas& card = *home.cards[index];
    SCOPED_TRACE(tables.IMG2IMG_METHODS[index].title);
    std::vector<std::vector<int>> boxes;  // title, subtitle, arrow
    for (const std::string& item : interp.call({card.path(), "find", "all"}).as_strings()) {
      if (interp.call({card.path(), "type", item}).str() != "text") continue;
      std::vector<int> box;
      for (const std::string& n : interp.call({card.path(), "bbox", item}).as_strings())
        box.push_back(std::stoi(n));
      boxes.push_back(box);
    }
    ASSERT_EQ(boxes.size(), 3U);
    const tk::Value title_font = tk::Value::list({"Microsoft YaHei UI", 12, "bold"});
    const int line = tk::font_metrics(interp, title_font).linespace;
    // One line of the title, in its 132-px text width, and above the subtitle.
    EXPECT_LE(boxes[0][3] - boxes[0][1], line + 2);
    EXPECT_LE(tk::font_measure(interp, title_font, tables.IMG2IMG_METHODS[index].title), 132);
    EXPECT_LE(boxes[0][3], boxes[1][1] + 2);
    // The subtitle ends above the arrow's circle (top at y 86).
    EXPECT_LE(boxes[1][3], 86);
    EXPECT_LE(tk::font_measure(interp, tk::Value::list({"Microsoft YaHei UI", 9}),
                               tables.IMG2IMG_METHODS[index].subtitle),
              2 * 132);
  }
}

TEST_F(CardPagesTest, TheFreeMockupCardUsesItsOwnThumbnailNeverTheCatalogs) {
  assets.write("cards/mockup.png", flat_png(40, 20));
  maps.CATALOG_CATEGORY_IMAGES.set("smart_mockup", "cards/mockup.png");
  make();
  const int row = [&] {
    for (std::size_t i = 0; i < tables.IMG2IMG_METHODS.size(); ++i)
      if (tables.IMG2IMG_METHODS[i].key == "smart_mockup") return static_cast<int>(i);
    return -1;
  }();
  ASSERT_GE(row, 0);
  workspace->_paint_img2img_card(row);
  EXPECT_EQ(image_size_on(*workspace->img2img_home_page->cards[static_cast<std::size_t>(row)]),
            std::make_pair(100, 100));
  tk::Canvas& mockup = *workspace->free_mockup_page->cards.at(0);
  workspace->_paint_free_mockup_card(0);
  EXPECT_EQ(images_on(mockup), 0);
  assets.write("img2img_thumbs/smart_mockup.png", flat_png(10, 10));
  workspace->_paint_free_mockup_card(0);
  EXPECT_EQ(images_on(mockup), 1);
  mockup.event_generate("<Button-1>");
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].title, "免费批量套图");
  EXPECT_EQ(dialogs.calls[0].text,
            "本版本先完成免费批量套图的入口和界面。\n实际网页版套图功能将在后续版本接入。");
  // A catalog path that names a missing file does not fall back to the category thumbnail.
  maps.CATALOG_CATEGORY_IMAGES.set("smart_mockup", "cards/none.png");
  workspace->_paint_img2img_card(row);
  EXPECT_EQ(images_on(*workspace->img2img_home_page->cards[static_cast<std::size_t>(row)]), 0);
}

TEST_F(CardPagesTest, TheFreeMockupViewGoesToTheTopOnlyWhenTheCardsFit) {
  make();
  for (CardPage* page : {workspace->free_mockup_page.get(), workspace->img2img_home_page.get()}) {
    const bool free_mockup = page == workspace->free_mockup_page.get();
    free_mockup ? workspace->show_free_mockup_home() : workspace->show_img2img_home();
    // The window so low that even the one free-mockup card (132 px) does not fit.
    top.geometry("1400x200");
    settle();
    tk::Canvas& canvas = page->canvas();
    const int view = canvas.winfo_height();
    ASSERT_LT(view, 129) << free_mockup;
    page->layout(400);
    EXPECT_EQ(grid_option(page->scroll(), "-column"), "1") << free_mockup;
    canvas.call({"yview", "moveto", 0.5});
    const double scrolled = view_top(canvas);
    ASSERT_GT(scrolled, 0.0) << free_mockup;
    page->layout(400);
    EXPECT_EQ(view_top(canvas), free_mockup ? scrolled : 0.0) << free_mockup;
    // Tall enough for the cards: the view at the top and no scroll bar.
    top.geometry("1400x900");
    settle();
    if (free_mockup) {
      canvas.call({"yview", "moveto", 0.5});
      page->layout(400);
      EXPECT_EQ(view_top(canvas), 0.0);
      EXPECT_EQ(grid_option(page->scroll(), "-column"), "");
    }
  }
}

TEST_F(CardPagesTest, ARestyleRecoloursTheCardPagesAndTheFreeMockupHolder) {
  make();
  theme = "light";
  workspace->apply_theme(true, "#f0f0f0");
  EXPECT_EQ(workspace->free_mockup_page->holder().cget("-background").str(), "#ececec");
  EXPECT_EQ(workspace->free_mockup_page->canvas().cget("-background").str(), "#ececec");
  EXPECT_EQ(workspace->img2img_home_page->canvas().cget("-background").str(), "#ececec");
  EXPECT_EQ(workspace->img2img_home_page->holder().cget("-background").str(), "#1b1b1b");
  EXPECT_EQ(workspace->img2img_home_page->cards[3]->cget("-background").str(), "#ececec");
  EXPECT_EQ(polygon_fills(*workspace->free_mockup_page->cards[0]),
            (std::vector<std::string>{"#aab0b5", "#f3f3f3"}));
  for (const auto& card : workspace->cards)
    EXPECT_EQ(card->cget("-highlightbackground").str(), "#ececec");
  workspace->select_img2img(0);
  theme = "dark";
  workspace->apply_theme(false, "#202020");
  EXPECT_EQ(workspace->playbook_page->playbook_holder->cget("-background").str(), "#1b1b1b");
  EXPECT_EQ(polygon_fills(*workspace->playbook_page->playbook_cards[1]->canvas),
            (std::vector<std::string>{"#414141", "#292929"}));
}

TEST_F(CardPagesTest, ARestyleToTheThemeInForceRepaintsNoCard) {
  make();
  workspace->show_img2img_home();
  settle();
  tk::Canvas& card = *workspace->img2img_home_page->cards[0];
  const std::vector<std::string> items = interp.call({card.path(), "find", "all"}).as_strings();
  ASSERT_FALSE(items.empty());
  workspace->apply_theme(false, "#202020");
  EXPECT_EQ(interp.call({card.path(), "find", "all"}).as_strings(), items);
  theme = "light";
  workspace->apply_theme(true, "#f0f0f0");
  EXPECT_NE(interp.call({card.path(), "find", "all"}).as_strings(), items);
}

TEST_F(CardPagesTest, AShorterReloadedTableLeavesStaleCardsBlankUntilThePageIsShown) {
  make();
  workspace->show_img2img_home();
  settle();
  CardPage& home = *workspace->img2img_home_page;
  ASSERT_EQ(home.cards.size(), 16u);
  tables.IMG2IMG_METHODS.resize(3);
  tk::Canvas& stale = *home.cards[10];
  stale.event_generate("<Enter>");
  stale.event_generate("<Leave>");
  EXPECT_TRUE(interp.call({stale.path(), "find", "all"}).as_strings().empty());
  stale.event_generate("<Button-1>");
  EXPECT_EQ(shown(), Page::kImg2imgHome);
  workspace->_layout_img2img_cards(1000);
  workspace->show_home();
  workspace->show_img2img_home();
  settle();
  EXPECT_EQ(home.cards.size(), 3u);
  EXPECT_EQ(texts_on(*home.cards[2]).at(0), tables.IMG2IMG_METHODS[2].title);
}

TEST_F(CardPagesTest, TheCategoryPagesAreMadeAnewOnlyWhenAReloadChangedTheTables) {
  catalog::CatalogFolders folders;
  const catalog::EntryCatalog document = catalog::build_default_entry_catalog(
      catalog::builtin_entry_tables(), catalog::fixed_tables());
  catalog::CatalogFolders::put_document(folders.client_catalog(), document);
  catalog::WorkspaceCatalog source(folders.setup());
  bool copy_each_read = false;
  tables_source = [&] {
    const catalog::EntryTablesSnapshot tables = source.tables();
    return copy_each_read ? std::make_shared<const catalog::EntryTables>(*tables) : tables;
  };
  make();
  const auto card_paths = [this] {
    workspace->show_img2img_home();
    settle();
    std::vector<std::string> paths;
    for (const auto& card : workspace->img2img_home_page->cards) paths.push_back(card->path());
    workspace->show_img2img_category();
    settle();
    for (const auto& card : workspace->playbook_page->playbook_cards)
      paths.push_back(card->canvas->path());
    return paths;
  };
  workspace->select_img2img(0);
  settle();
  int written = 0;
  const auto reload_with = [&](catalog::EntryCatalog changed) {
    changed["padding"] = std::string(static_cast<std::size_t>(++written), ' ');  // a new size
    catalog::CatalogFolders::put_document(folders.client_catalog(), changed);
    ASSERT_TRUE(source._reload_entry_catalog_if_changed());
  };
  catalog::EntryCatalog new_image = document;
  new_image["categories"][0]["image"] = "img2img_thumbs/新.png";
  catalog::EntryCatalog renamed = document;
  renamed["categories"][5]["name"] = "改名的图生图";
  struct Case {
    const char* what;
    std::function<void()> reload;
    bool made_anew;
  };
  const Case cases[] = {
      {"a forced reload of the same file", [&] { source._reload_entry_catalog_if_changed(true); },
       false},
      {"a new card image, equal tables", [&] { reload_with(new_image); }, false},
      {"equal tables under a new pointer at every read", [&] { copy_each_read = true; }, false},
      {"a renamed category", [&] { reload_with(renamed); }, true},
      {"back to the same snapshot at every read", [&] { copy_each_read = false; }, false},
  };
  std::vector<std::string> before = card_paths();
  ASSERT_EQ(before.size(), 16u + workspace->playbook_page->playbook_cards.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.reload();
    const std::vector<std::string> after = card_paths();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i)
      EXPECT_EQ(after[i] != before[i], c.made_anew) << "card " << i;
    before = after;
  }
  EXPECT_EQ(texts_on(*workspace->img2img_home_page->cards[5]).at(0), "改名的图生图");
}

}  // namespace
}  // namespace velmar::testing
