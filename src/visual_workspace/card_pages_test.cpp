/*
 * Drives the workspace's card pages inside a live Tk interpreter: synthetic pointer, wheel and
 * click events go in, and canvas items, grid options and view fractions are read back. `make()`
 * builds the workspace from the fixture's tables, so a table edited before it shapes the first
 * cards, while one edited after it stands for a catalog reload. The pages notice such a reload at
 * their next paint, show or click, and replace cards at an idle turn, so tests trigger one of
 * these and then wait. A replaced card is recognised by its new widget path, and cards are fetched
 * again after a remake because the old canvases are gone.
 */
#include <gtest/gtest.h>

#include "catalog/default_catalog.h"
#include "catalog/test_support.h"
#include "tk/font.h"
#include "visual_workspace/test_support.h"

namespace velmar::testing {
namespace {

using Page = VisualWorkspace::Page;

// The helpers ask Tk for what is on the canvas instead of reading the page's own fields, so a page
// whose bookkeeping is right but whose drawing is not still fails.
class CardPagesTest : public NavigationTest {
 protected:
  /// The fill of every polygon item on `canvas` (the ring, then the face).
  std::vector<std::string> polygon_fills(tk::Widget& canvas) {
    // Tk's `find all` lists items from the lowest in the stacking order up, which is why the ring
    // beneath comes before the face. Callers compare the whole list, so a leftover polygon from an
    // earlier paint would show up as well.
    std::vector<std::string> fills;
    for (const std::string& item : interp.call({canvas.path(), "find", "all"}).as_strings())
      if (interp.call({canvas.path(), "type", item}).str() == "polygon")
        fills.push_back(interp.call({canvas.path(), "itemcget", item, "-fill"}).str());
    return fills;
  }
  // The first of the two `yview` fractions: the share of the scroll region above the view, 0.0
  // when the view stands at the top.
  double view_top(tk::Canvas& canvas) {
    return std::stod(canvas.call({"yview"}).as_strings().at(0));
  }
  /// Where the view of `canvas` begins in its content after each of twelve notches over
  /// `over`: three up and three down as buttons 4 and 5, then three each way as <MouseWheel>.
  std::vector<double> view_tops_under_the_wheel(tk::Canvas& canvas, tk::Widget& over) {
    // The options are kept beside the sequence because the two wheel forms carry direction
    // differently: buttons 4 and 5 are themselves up and down, while `<MouseWheel>` needs the sign
    // of `-delta`.
    struct Notch {
      const char* sequence;
      tk::Options options;
    };
    // Up comes before down in each pair, so from a view at the top the first notches try to push
    // it above the content.
    const Notch notches[] = {{"<Button-4>", {}},
                             {"<Button-5>", {}},
                             {"<MouseWheel>", {{"-delta", 120}}},
                             {"<MouseWheel>", {{"-delta", -120}}}};
    std::vector<double> tops;
    for (const Notch& notch : notches) {
      for (int turn = 0; turn < 3; ++turn) {
        over.event_generate(notch.sequence, notch.options);
        // `canvasy 0` gives the content coordinate at the window's top edge, in pixels. Tk clamps
        // the `yview` fractions to 0..1, so a view 20 px above the content would read 0.0 there
        // but -20 here.
        tops.push_back(std::stod(canvas.call({"canvasy", 0}).str()));
      }
    }
    return tops;
  }
  /// The row of the image-to-image category titled `title`.
  int category_row(const std::string& title) {
    // Gives -1 when no row has the title; callers must check for that before they use the result
    // as an index.
    for (std::size_t i = 0; i < tables.IMG2IMG_METHODS.size(); ++i)
      if (tables.IMG2IMG_METHODS[i].title == title) return static_cast<int>(i);
    return -1;
  }
};

// Follows one card through plain, hover and click, with the theme changed halfway and no restyle
// call, since each paint asks for the theme in force.
TEST_F(CardPagesTest, CardsShowTheirRowAndLightUpInTheDarkThemeOnly) {
  make();
  CardPage& home = *workspace->img2img_home_page;
  ASSERT_EQ(home.cards.size(), tables.IMG2IMG_METHODS.size());
  tk::Canvas& card = *home.cards[0];
  workspace->_paint_img2img_card(0);
  EXPECT_EQ(texts_on(card), (std::vector<std::string>{tables.IMG2IMG_METHODS[0].title,
                                                      tables.IMG2IMG_METHODS[0].subtitle, "→"}));
  // Ring first, then face: the plain dark colours, which must come back exactly after the pointer
  // leaves.
  EXPECT_EQ(polygon_fills(card), (std::vector<std::string>{"#414141", "#2b2b2b"}));
  card.event_generate("<Enter>");
  EXPECT_EQ(polygon_fills(card), (std::vector<std::string>{"#5b5b5b", "#353535"}));
  card.event_generate("<Leave>");
  EXPECT_EQ(polygon_fills(card), (std::vector<std::string>{"#414141", "#2b2b2b"}));
  theme = "light";
  card.event_generate("<Enter>");
  // These are also the plain light colours that the restyle test expects, so in the light theme a
  // hover changes nothing.
  EXPECT_EQ(polygon_fills(card), (std::vector<std::string>{"#aab0b5", "#f3f3f3"}));
  card.event_generate("<Button-1>");
  EXPECT_EQ(shown(), Page::kImg2imgCategory);
  EXPECT_EQ(workspace->playbook_page->playbook_title->cget("-text").str(),
            tables.IMG2IMG_METHODS[0].title);
}

// Checks the real catalog texts against the card's fixed geometry, so a title or subtitle that is
// too long for its card fails here under its own name.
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
      // The polygons and a possible thumbnail are skipped. What remains comes in stacking order,
      // and the indexes 0, 1 and 2 below depend on title, subtitle and arrow being drawn in that
      // order.
      if (interp.call({card.path(), "type", item}).str() != "text") continue;
      std::vector<int> box;
      // `bbox` answers left, top, right, bottom, so `[1]` is an item's top and `[3]` its bottom.
      for (const std::string& n : interp.call({card.path(), "bbox", item}).as_strings())
        box.push_back(std::stoi(n));
      boxes.push_back(box);
    }
    ASSERT_EQ(boxes.size(), 3U);
    const tk::Value title_font = tk::Value::list({"Microsoft YaHei UI", 12, "bold"});
    // The height of one line as Tk measures this font here. A box may be a little larger than its
    // text, hence the 2 px of slack: with a line of 20 px, one line passes at up to 22, while a
    // wrapped title of 40 fails.
    const int line = tk::font_metrics(interp, title_font).linespace;
    // One line of the title, in its 132-px text width, and above the subtitle.
    EXPECT_LE(boxes[0][3] - boxes[0][1], line + 2);
    EXPECT_LE(tk::font_measure(interp, title_font, tables.IMG2IMG_METHODS[index].title), 132);
    EXPECT_LE(boxes[0][3], boxes[1][1] + 2);
    // The subtitle ends above the arrow's circle (top at y 86).
    EXPECT_LE(boxes[1][3], 86);
    // The subtitle may wrap once: its unwrapped length has to stay within two text widths, 2 x 132
    // = 264 px. Wrapping at word ends can still need more room, which the check of the box's
    // bottom covers.
    EXPECT_LE(tk::font_measure(interp, tk::Value::list({"Microsoft YaHei UI", 9}),
                               tables.IMG2IMG_METHODS[index].subtitle),
              2 * 132);
  }
}

// The two pages take their pictures from different places. One catalog image is set, and it must
// reach the image-to-image card but not the free-mockup card.
TEST_F(CardPagesTest, TheFreeMockupCardUsesItsOwnThumbnailNeverTheCatalogs) {
  assets.write("cards/mockup.png", flat_png(40, 20));
  maps.CATALOG_CATEGORY_IMAGES.set("smart_mockup", "cards/mockup.png");
  make();
  // Looked up by key, so the test does not depend on where the catalog places this category.
  const int row = [&] {
    for (std::size_t i = 0; i < tables.IMG2IMG_METHODS.size(); ++i)
      if (tables.IMG2IMG_METHODS[i].key == "smart_mockup") return static_cast<int>(i);
    return -1;
  }();
  ASSERT_GE(row, 0);
  workspace->_paint_img2img_card(row);
  // The source is 40 x 20, so a square result shows that the picture was fitted to the thumbnail
  // size and not just placed as it is.
  EXPECT_EQ(image_size_on(*workspace->img2img_home_page->cards[static_cast<std::size_t>(row)]),
            std::make_pair(100, 100));
  tk::Canvas& mockup = *workspace->free_mockup_page->cards.at(0);
  workspace->_paint_free_mockup_card(0);
  EXPECT_EQ(images_on(mockup), 0);
  assets.write("img2img_thumbs/smart_mockup.png", flat_png(10, 10));
  // The file was missing at the paint before and exists now. A second paint has to look at the
  // disk again, so a missing picture must not be remembered as final.
  workspace->_paint_free_mockup_card(0);
  EXPECT_EQ(images_on(mockup), 1);
  mockup.event_generate("<Button-1>");
  // A click on this page's card ends in one message dialog, not in another page.
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].title, "免费批量套图");
  EXPECT_EQ(dialogs.calls[0].text,
            "本版本先完成免费批量套图的入口和界面。\n实际网页版套图功能将在后续版本接入。");
  // A catalog path that names a missing file does not fall back to the category thumbnail.
  maps.CATALOG_CATEGORY_IMAGES.set("smart_mockup", "cards/none.png");
  // The file under `img2img_thumbs` written above exists by now, so a fallback would leave one
  // image on the card. Zero also shows that the repaint dropped the earlier 100 x 100 picture.
  workspace->_paint_img2img_card(row);
  EXPECT_EQ(images_on(*workspace->img2img_home_page->cards[static_cast<std::size_t>(row)]), 0);
}

// Compares the two settings of `view_to_top_always`: both pages get the same scroll and the same
// layout pass, and only the free-mockup page may keep its place while its cards overflow.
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
    // Passing the width takes the place of a `<Configure>` event, so the pass runs at once and
    // does not depend on the window's real width.
    page->layout(400);
    // The scroll bar sits in grid column 1 while the cards overflow, and the option reads as empty
    // once the bar is out of the grid. The tests below use these two answers to tell whether the
    // cards fit.
    EXPECT_EQ(grid_option(page->scroll(), "-column"), "1") << free_mockup;
    canvas.call({"yview", "moveto", 0.5});
    // Read back instead of assumed to be 0.5, because Tk stops the view at the end of the scroll
    // region and the real fraction can be smaller.
    const double scrolled = view_top(canvas);
    ASSERT_GT(scrolled, 0.0) << free_mockup;
    page->layout(400);
    EXPECT_EQ(view_top(canvas), free_mockup ? scrolled : 0.0) << free_mockup;
    // Tall enough for the cards: the view at the top and no scroll bar.
    top.geometry("1400x900");
    settle();
    // Only the free-mockup page can fit here. At a width of 400 one 300-px card goes in a row, so
    // the sixteen image-to-image cards need at least 16 x 122 = 1952 px, more than the 900-px
    // window.
    if (free_mockup) {
      canvas.call({"yview", "moveto", 0.5});
      page->layout(400);
      EXPECT_EQ(view_top(canvas), 0.0);
      EXPECT_EQ(grid_option(page->scroll(), "-column"), "");
    }
  }
}

// Goes from dark to light and back, and checks which surfaces follow the theme on each page.
TEST_F(CardPagesTest, ARestyleRecoloursTheCardPagesAndTheFreeMockupHolder) {
  make();
  // Set before the restyle call because card paints ask for the theme in force; with the old value
  // still there, the cards would be painted dark on a light page.
  theme = "light";
  workspace->apply_theme(true, "#f0f0f0");
  EXPECT_EQ(workspace->free_mockup_page->holder().cget("-background").str(), "#ececec");
  EXPECT_EQ(workspace->free_mockup_page->canvas().cget("-background").str(), "#ececec");
  EXPECT_EQ(workspace->img2img_home_page->canvas().cget("-background").str(), "#ececec");
  // This page leaves `restyle_holder` off, so its holder keeps the dark colour it was built with
  // while the canvas inside it turns light.
  EXPECT_EQ(workspace->img2img_home_page->holder().cget("-background").str(), "#1b1b1b");
  EXPECT_EQ(workspace->img2img_home_page->cards[3]->cget("-background").str(), "#ececec");
  EXPECT_EQ(polygon_fills(*workspace->free_mockup_page->cards[0]),
            (std::vector<std::string>{"#aab0b5", "#f3f3f3"}));
  for (const auto& card : workspace->cards)
    EXPECT_EQ(card->cget("-highlightbackground").str(), "#ececec");
  // Chosen while the theme is light, so the category page gets its cards in light colours and the
  // switch below has something to change.
  workspace->select_img2img(0);
  theme = "dark";
  workspace->apply_theme(false, "#202020");
  EXPECT_EQ(workspace->playbook_page->playbook_holder->cget("-background").str(), "#1b1b1b");
  EXPECT_EQ(polygon_fills(*workspace->playbook_page->playbook_cards[1]->canvas),
            (std::vector<std::string>{"#414141", "#292929"}));
}

// Uses item ids as proof of a repaint. A Tk canvas does not reuse the id of a deleted item, so a
// card that is drawn again has different ids even when it looks the same.
TEST_F(CardPagesTest, ARestyleToTheThemeInForceRepaintsNoCard) {
  make();
  workspace->show_img2img_home();
  settle();
  tk::Canvas& card = *workspace->img2img_home_page->cards[0];
  const std::vector<std::string> items = interp.call({card.path(), "find", "all"}).as_strings();
  ASSERT_FALSE(items.empty());
  // The page was built in the dark theme, so this call asks for what is already there and must
  // leave the items alone.
  workspace->apply_theme(false, "#202020");
  EXPECT_EQ(interp.call({card.path(), "find", "all"}).as_strings(), items);
  theme = "light";
  workspace->apply_theme(true, "#f0f0f0");
  EXPECT_NE(interp.call({card.path(), "find", "all"}).as_strings(), items);
}

// Sends the wheel to a card, not to the canvas behind it. Tk delivers these events to the widget
// under the pointer, so the page has to pass them on from its cards.
TEST_F(CardPagesTest, TheWheelOverACardScrollsEitherCardPageAndStopsAtItsEnds) {
  make();
  struct Shown {
    const char* name;
    std::function<void()> show;
    CardPage* page;
    const char* geometry;  ///< low enough for its cards to need the scroll bar
  };
  const Shown pages[] = {
      {"image to image", [this] { workspace->show_img2img_home(); },
       workspace->img2img_home_page.get(), "1400x420"},
      {"free mockup", [this] { workspace->show_free_mockup_home(); },
       workspace->free_mockup_page.get(), "1400x200"},
  };
  struct Notch {
    const char* sequence;
    tk::Options options;
    int direction;  // +1 down, -1 up
  };
  // Both downward notches come first: the view starts at the top, where a notch up would move
  // nothing and the direction check would fail.
  const Notch notches[] = {
      {"<Button-5>", {}, +1},
      {"<MouseWheel>", {{"-delta", -120}}, +1},
      {"<Button-4>", {}, -1},
      {"<MouseWheel>", {{"-delta", 120}}, -1},
  };
  for (const Shown& shown_page : pages) {
    SCOPED_TRACE(shown_page.name);
    shown_page.show();
    top.geometry(shown_page.geometry);
    settle();
    CardPage& page = *shown_page.page;
    tk::Canvas& canvas = page.canvas();
    ASSERT_EQ(grid_option(page.scroll(), "-column"), "1") << "the cards do not fit";
    tk::Canvas& card = *page.cards.front();
    const auto view = [&] { return canvas.call({"yview"}).as_strings(); };
    // At the top a notch up moves nothing.
    card.event_generate("<Button-4>");
    EXPECT_EQ(view_top(canvas), 0.0);
    for (const Notch& notch : notches) {
      const double before = view_top(canvas);
      card.event_generate(notch.sequence, notch.options);
      const double after = view_top(canvas);
      // Turns the change of view into +1, -1 or 0, so a notch that does nothing fails just as one
      // in the wrong direction does.
      EXPECT_EQ(after > before ? 1 : after < before ? -1 : 0, notch.direction) << notch.sequence;
    }
    // Down to the end, where the view stops with the last card in it.
    std::vector<std::string> last;
    // Stops at the first notch that leaves both fractions unchanged. `last` starts empty and so
    // differs from any real view, and the limit of 100 ends the loop if the view never settles.
    for (int notch = 0; notch < 100 && view() != last; ++notch) {
      last = view();
      card.event_generate("<Button-5>");
    }
    EXPECT_EQ(std::stod(view().at(1)), 1.0);
    card.event_generate("<Button-5>");
    EXPECT_EQ(view(), last);
  }
}

// The counterpart of the test above: with no scroll bar in the grid, wheel events over a card must
// leave the view where it is in both directions.
TEST_F(CardPagesTest, TheWheelMovesNoCardPageWhoseCardsFit) {
  const int pattern = category_row("图案裂变");
  ASSERT_GE(pattern, 0);
  make();
  // The widgets are functions, not references, because they are looked up after `show` has run;
  // choosing a category is what gives the category page its cards.
  struct Shown {
    const char* name;
    std::function<void()> show;
    std::function<tk::Canvas&()> canvas;
    std::function<tk::Widget&()> scroll;
    std::function<tk::Widget&()> card;
    const char* geometry;  ///< tall enough for every card
  };
  CardPage& choices = *workspace->img2img_home_page;
  CardPage& mockups = *workspace->free_mockup_page;
  const auto playbooks = [this]() -> PlaybookPage& { return *workspace->playbook_page; };
  const auto choices_page = [&] {
    return Shown{"the choices page",
                 [this] { workspace->show_img2img_home(); },
                 [&]() -> tk::Canvas& { return choices.canvas(); },
                 [&]() -> tk::Widget& { return choices.scroll(); },
                 [&]() -> tk::Widget& { return *choices.cards.at(0); },
                 "1920x1080"};
  };
  const auto mockup_page = [&](const char* name, const char* geometry) {
    return Shown{name,
                 [this] { workspace->show_free_mockup_home(); },
                 [&]() -> tk::Canvas& { return mockups.canvas(); },
                 [&]() -> tk::Widget& { return mockups.scroll(); },
                 [&]() -> tk::Widget& { return *mockups.cards.at(0); },
                 geometry};
  };
  const Shown pages[] = {
      choices_page(),
      {"the playbooks of 图案裂变", [&] { workspace->select_img2img(pattern); },
       [&]() -> tk::Canvas& { return *playbooks().playbook_canvas; },
       [&]() -> tk::Widget& { return *playbooks().playbook_scroll; },
       [&]() -> tk::Widget& { return *playbooks().playbook_cards.at(0)->canvas; }, "1920x1080"},
      mockup_page("the free-mockup page at 1100", "1100x700"),
      mockup_page("the free-mockup page at 1920", "1920x1080"),
  };
  for (const Shown& page : pages) {
    SCOPED_TRACE(page.name);
    top.geometry(page.geometry);
    page.show();
    settle();
    ASSERT_EQ(grid_option(page.scroll(), "-column"), "") << "the cards fit";
    EXPECT_EQ(view_tops_under_the_wheel(page.canvas(), page.card()), std::vector<double>(12, 0.0));
  }
}

// Covers a page that is scrolled to its end when a reload leaves it with few cards. The old offset
// would then lie past the content, with no scroll bar to bring the view back.
TEST_F(CardPagesTest, AReloadThatLeavesCardsWhichFitTakesTheViewToTheirTopForGood) {
  const std::string category = tables.IMG2IMG_METHODS.at(0).title;
  std::vector<std::string> eleven;
  for (int i = 0; i < 11; ++i) eleven.push_back("玩法" + std::to_string(i));
  tables.IMG2IMG_PLAYBOOKS.set(category, eleven);
  // Copied after the long playbook list is set, so that each round can start again from tables
  // whose cards overflow.
  const catalog::EntryTables base = tables;
  make();
  // Too low for the sixteen categories and the twelve playbooks, tall enough for a row.
  top.geometry("1400x640");
  struct Shown {
    const char* name;
    std::function<void()> show;
    std::function<tk::Canvas&()> canvas;
    std::function<tk::Widget&()> scroll;
    std::function<tk::Widget&()> first_card;
    std::function<void(catalog::EntryTables&)> fewer;
  };
  const Shown pages[] = {
      {"the choices page", [this] { workspace->show_img2img_home(); },
       [this]() -> tk::Canvas& { return workspace->img2img_home_page->canvas(); },
       [this]() -> tk::Widget& { return workspace->img2img_home_page->scroll(); },
       [this]() -> tk::Widget& { return *workspace->img2img_home_page->cards.at(0); },
       [](catalog::EntryTables& t) { t.IMG2IMG_METHODS.resize(3); }},
      {"the category page", [this] { workspace->select_img2img(0); },
       [this]() -> tk::Canvas& { return *workspace->playbook_page->playbook_canvas; },
       [this]() -> tk::Widget& { return *workspace->playbook_page->playbook_scroll; },
       [this]() -> tk::Widget& { return *workspace->playbook_page->playbook_cards.at(0)->canvas; },
       [&](catalog::EntryTables& t) {
         t.IMG2IMG_PLAYBOOKS.set(category,
                                 std::vector<std::string>(eleven.begin(), eleven.begin() + 2));
       }},
  };
  for (const Shown& page : pages) {
    SCOPED_TRACE(page.name);
    // Undoes the cut made by the previous round before the page is shown; the show then makes the
    // cards anew from the full tables.
    tables = base;
    page.show();
    settle();
    tk::Canvas& canvas = page.canvas();
    ASSERT_EQ(grid_option(page.scroll(), "-column"), "1") << "the cards do not fit";
    for (int notch = 0; notch < 100 && std::stod(canvas.call({"yview"}).as_strings().at(1)) < 1.0;
         ++notch)
      page.first_card().event_generate("<Button-5>");
    ASSERT_GT(view_top(canvas), 0.0);
    // The reload, seen at the next paint: the cards left fit, and the page stands still.
    page.fewer(tables);
    // The path is copied as a string because the remake destroys this canvas; a reference to the
    // card would not outlive the wait below.
    const std::string old_card = page.first_card().path();
    // Editing the tables notifies nobody. The hover causes a paint, the paint sees that the rows
    // changed, and the remake is queued for the next idle turn, hence the wait for another path.
    page.first_card().event_generate("<Enter>");
    ASSERT_TRUE(pump_until([&] { return page.first_card().path() != old_card; }));
    settle();
    EXPECT_EQ(grid_option(page.scroll(), "-column"), "");
    EXPECT_EQ(std::stod(canvas.call({"canvasy", 0}).str()), 0.0);
    // The view must also stay at the top afterwards: a scroll region left over from the longer
    // list would let the wheel move it again.
    EXPECT_EQ(view_tops_under_the_wheel(canvas, page.first_card()), std::vector<double>(12, 0.0));
  }
}

// Tries the different events that can make a page notice a reload while it stays on screen.
TEST_F(CardPagesTest, AReloadWhileTheChoicesPageShowsGivesOneCardPerCategoryAtItsNextPaint) {
  struct Case {
    const char* name;
    std::size_t categories;
    std::function<void()> paint;
  };
  const catalog::EntryTables sixteen = tables;
  ASSERT_EQ(sixteen.IMG2IMG_METHODS.size(), 16u);
  // The counts alternate, 16 at first and then 3, 18, 3, 18. The wait below ends when the count is
  // reached, so two equal neighbours would pass without a remake. The theme cases alternate too,
  // since a restyle to the theme in force does nothing.
  const Case cases[] = {
      {"three categories, a theme switch", 3,
       [this] {
         theme = "light";
         workspace->apply_theme(true, "#f0f0f0");
       }},
      {"eighteen categories, a theme switch", 18,
       [this] {
         theme = "dark";
         workspace->apply_theme(false, "#202020");
       }},
      {"three categories, the pointer over a card", 3,
       [this] { workspace->img2img_home_page->cards.at(0)->event_generate("<Enter>"); }},
      {"eighteen categories, a resize", 18, [this] { top.geometry("1200x900"); }},
  };
  make();
  workspace->show_img2img_home();
  settle();
  CardPage& home = *workspace->img2img_home_page;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tables = sixteen;
    // The `min` keeps `resize` from adding blank rows. For 18 it keeps all 16 and the loop adds
    // `extra_16` and `extra_17`; for 3 it cuts the list and the loop does not run.
    tables.IMG2IMG_METHODS.resize(std::min(c.categories, sixteen.IMG2IMG_METHODS.size()));
    while (tables.IMG2IMG_METHODS.size() < c.categories) {
      const std::string n = std::to_string(tables.IMG2IMG_METHODS.size());
      tables.IMG2IMG_METHODS.push_back({"新做法" + n, "新副标题" + n, "extra_" + n});
    }
    // The update's reload, the page still shown: its next paint shows what the catalog holds.
    c.paint();
    ASSERT_TRUE(pump_until([&] { return home.cards.size() == c.categories; }))
        << home.cards.size() << " cards";
    EXPECT_EQ(shown(), Page::kImg2imgHome);
    // Counts the frame's children in Tk, not the page's vector, so an old card that was dropped
    // from the vector but not destroyed would be found.
    EXPECT_EQ(home.cards_frame().winfo_children().size(), c.categories)
        << "no card of the old set is left";
    for (std::size_t i = 0; i < c.categories; ++i) {
      SCOPED_TRACE("card " + std::to_string(i));
      EXPECT_TRUE(home.cards[i]->winfo_ismapped());
      EXPECT_EQ(texts_on(*home.cards[i]),
                (std::vector<std::string>{tables.IMG2IMG_METHODS[i].title,
                                          tables.IMG2IMG_METHODS[i].subtitle, "→"}));
    }
  }
}

// A card keeps meaning the row it was painted with, even when the tables have changed under it and
// no paint has noticed yet.
TEST_F(CardPagesTest, AChoiceCardClickedAfterAReloadOpensTheCategoryItShowsOrNothing) {
  make();
  workspace->show_img2img_home();
  settle();
  CardPage& home = *workspace->img2img_home_page;
  const std::vector<catalog::EntryRow> sixteen = tables.IMG2IMG_METHODS;
  ASSERT_EQ(home.cards.size(), 16u);
  // The categories in the other order: the first card's category now stands last.
  tables.IMG2IMG_METHODS.assign(sixteen.rbegin(), sixteen.rend());
  home.cards[0]->event_generate("<Button-1>");
  EXPECT_EQ(shown(), Page::kImg2imgCategory);
  EXPECT_EQ(workspace->playbook_page->playbook_title->cget("-text").str(), sixteen[0].title);
  // Row 0 of 16 stands at 15 once the order is reversed, so the click has to find the row again
  // and not reuse the card's own index.
  EXPECT_EQ(workspace->current_img2img_category, 15);
  // Three left: a card whose category is gone opens nothing, and the cards follow.
  workspace->show_img2img_home();
  settle();
  // The show above made the cards in reversed order, so card i shows `sixteen[15 - i]`. The cut
  // keeps rows 15, 14 and 13 of the old order, while card 10 shows row 5, which is gone.
  tables.IMG2IMG_METHODS.resize(3);
  home.cards.at(10)->event_generate("<Button-1>");
  EXPECT_EQ(shown(), Page::kImg2imgHome);
  ASSERT_EQ(home.cards.size(), 3u);
  home.cards[2]->event_generate("<Button-1>");
  EXPECT_EQ(shown(), Page::kImg2imgCategory);
  // The last card left is number 2, and 15 - 2 = 13.
  EXPECT_EQ(workspace->playbook_page->playbook_title->cget("-text").str(), sixteen[13].title);
}

// Remaking cards is tied to the content they show, not to the fact of a reload. Real catalog files
// are written and reloaded, and widget paths tell which cards were replaced.
TEST_F(CardPagesTest, TheCardPagesAreMadeAnewOnlyWhenAReloadChangedWhatTheyShow) {
  catalog::CatalogFolders folders;
  const catalog::EntryCatalog document = catalog::build_default_entry_catalog(
      catalog::builtin_entry_tables(), catalog::fixed_tables());
  catalog::CatalogFolders::put_document(folders.client_catalog(), document);
  catalog::WorkspaceCatalog source(folders.setup());
  // When set, each read returns an equal copy at a new address, so a page that compared only
  // snapshot pointers would remake its cards every time.
  bool copy_each_read = false;
  tables_source = [&] {
    const catalog::EntryTablesSnapshot tables = source.tables();
    return copy_each_read ? std::make_shared<const catalog::EntryTables>(*tables) : tables;
  };
  make();
  /// The paths of the choices page's cards and of the category page's, each page shown.
  struct Paths {
    std::vector<std::string> choices;
    std::vector<std::string> playbooks;
  };
  // Both pages are really shown, because a show is where changed rows are picked up. The category
  // page is reopened without choosing again, so it has to follow its category by itself.
  const auto card_paths = [this] {
    Paths paths;
    workspace->show_img2img_home();
    settle();
    for (const auto& card : workspace->img2img_home_page->cards)
      paths.choices.push_back(card->path());
    workspace->show_img2img_category();
    settle();
    for (const auto& card : workspace->playbook_page->playbook_cards)
      paths.playbooks.push_back(card->canvas->path());
    return paths;
  };
  workspace->select_img2img(0);
  settle();
  int written = 0;
  const auto reload_with = [&](catalog::EntryCatalog changed) {
    // The padding grows by one space per call, so the file's size differs from the last one even
    // if both writes get the same modification time.
    changed["padding"] = std::string(static_cast<std::size_t>(++written), ' ');  // a new size
    catalog::CatalogFolders::put_document(folders.client_catalog(), changed);
    // A failed ASSERT returns only from this lambda, not from the test, and needs the lambda to
    // return void.
    ASSERT_TRUE(source._reload_entry_catalog_if_changed());
  };
  // Each change on top of the one before.
  catalog::EntryCatalog new_image = document;
  // The image path is not part of the rows the cards are compared by, so this edit changes the
  // document but must leave the cards in place.
  new_image["categories"][0]["image"] = "img2img_thumbs/新.png";
  catalog::EntryCatalog other_renamed = new_image;
  other_renamed["categories"][5]["name"] = "改名的图生图";
  catalog::EntryCatalog shown_renamed = other_renamed;
  shown_renamed["categories"][0]["name"] = "改名的第一类";
  catalog::EntryCatalog playbook_renamed = shown_renamed;
  playbook_renamed["categories"][0]["playbooks"][1]["name"] = "改名的玩法";
  struct Case {
    const char* what;
    std::function<void()> reload;
    bool choices_made_anew;
    bool playbooks_made_anew;
  };
  // The order matters: each document builds on the one before and each result is compared with the
  // previous case, so a case must differ from its neighbour only in what its name says.
  const Case cases[] = {
      {"a forced reload of the same file", [&] { source._reload_entry_catalog_if_changed(true); },
       false, false},
      {"a new card image, equal tables", [&] { reload_with(new_image); }, false, false},
      {"equal tables under a new pointer at every read", [&] { copy_each_read = true; }, false,
       false},
      {"another category renamed", [&] { reload_with(other_renamed); }, true, false},
      {"back to the same snapshot at every read", [&] { copy_each_read = false; }, false, false},
      {"the shown category renamed", [&] { reload_with(shown_renamed); }, true, true},
      {"a playbook of the shown category renamed", [&] { reload_with(playbook_renamed); }, false,
       true},
  };
  Paths before = card_paths();
  ASSERT_EQ(before.choices.size(), 16u);
  ASSERT_GE(before.playbooks.size(), 2u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.reload();
    const Paths after = card_paths();
    // The edits are renames, so the counts stay equal; the comparison by index below relies on
    // that.
    ASSERT_EQ(after.choices.size(), before.choices.size());
    ASSERT_EQ(after.playbooks.size(), before.playbooks.size());
    for (std::size_t i = 0; i < after.choices.size(); ++i)
      EXPECT_EQ(after.choices[i] != before.choices[i], c.choices_made_anew) << "choice " << i;
    for (std::size_t i = 0; i < after.playbooks.size(); ++i)
      EXPECT_EQ(after.playbooks[i] != before.playbooks[i], c.playbooks_made_anew)
          << "playbook " << i;
    before = after;
  }
  // The edits add up, so the first rename must still be visible after the later reloads.
  EXPECT_EQ(texts_on(*workspace->img2img_home_page->cards[5]).at(0), "改名的图生图");
  EXPECT_EQ(workspace->playbook_page->playbook_title->cget("-text").str(), "改名的第一类");
  EXPECT_EQ(texts_on(*workspace->playbook_page->playbook_cards[1]->canvas).at(0), "改名的玩法");
}

// A remake caused by a hover must not make the page jump under the pointer, whereas a fresh show
// starts at the top.
TEST_F(CardPagesTest, AReloadSeenAtAHoverKeepsTheViewTheWheelGaveEitherPageClampedToItsCards) {
  const std::string category = tables.IMG2IMG_METHODS.at(0).title;
  std::vector<std::string> twelve;
  // The loop gives eleven names, 玩法0 to 玩法10; the shorter list further down keeps the first seven.
  for (int i = 0; i < 11; ++i) twelve.push_back("玩法" + std::to_string(i));
  tables.IMG2IMG_PLAYBOOKS.set(category, twelve);
  const catalog::EntryTables base = tables;
  make();
  top.geometry("1400x420");
  struct Shown {
    const char* name;
    std::function<void()> show;
    std::function<tk::Canvas&()> canvas;
    std::function<tk::Canvas&()> first_card;
    std::function<void(catalog::EntryTables&)> same_count;
    std::function<void(catalog::EntryTables&)> fewer;
  };
  const Shown pages[] = {
      {"the choices page", [this] { workspace->show_img2img_home(); },
       [this]() -> tk::Canvas& { return workspace->img2img_home_page->canvas(); },
       [this]() -> tk::Canvas& { return *workspace->img2img_home_page->cards.at(0); },
       [](catalog::EntryTables& t) { t.IMG2IMG_METHODS.at(5).title = "改名的图生图"; },
       [](catalog::EntryTables& t) { t.IMG2IMG_METHODS.resize(12); }},
      {"the category page", [this] { workspace->select_img2img(0); },
       [this]() -> tk::Canvas& { return *workspace->playbook_page->playbook_canvas; },
       [this]() -> tk::Canvas& { return *workspace->playbook_page->playbook_cards.at(0)->canvas; },
       [&](catalog::EntryTables& t) {
         std::vector<std::string> renamed = twelve;
         renamed.at(3) = "改名的玩法";
         t.IMG2IMG_PLAYBOOKS.set(category, renamed);
       },
       [&](catalog::EntryTables& t) {
         t.IMG2IMG_PLAYBOOKS.set(category, std::vector<std::string>(twelve.begin(), twelve.begin() + 7));
       }},
  };
  struct Reload {
    const char* name;
    bool fewer;
    int notches;  ///< of the wheel down before the reload (100: to the end)
  };
  // One notch leaves room below, so an equal number of cards can keep the exact view. At the very
  // end, fewer cards make the content shorter than the old offset needs, which forces the clamp.
  const Reload reloads[] = {{"an entry renamed", false, 1}, {"fewer entries", true, 100}};
  for (const Shown& page : pages) {
    for (const Reload& reload : reloads) {
      SCOPED_TRACE(std::string(page.name) + ", " + reload.name);
      tables = base;
      page.show();
      settle();
      tk::Canvas& canvas = page.canvas();
      const auto view = [&] { return canvas.call({"yview"}).as_strings(); };
      std::vector<std::string> last;
      for (int notch = 0; notch < reload.notches && view() != last; ++notch) {
        last = view();
        page.first_card().event_generate("<Button-5>");
      }
      const double scrolled = view_top(canvas);
      ASSERT_GT(scrolled, 0.0) << "the cards do not fit";
      if (reload.fewer) {
        page.fewer(tables);
      } else {
        page.same_count(tables);
      }
      const std::string old_card = page.first_card().path();
      page.first_card().event_generate("<Enter>");
      ASSERT_TRUE(pump_until([&] { return page.first_card().path() != old_card; }));
      settle();
      if (reload.fewer) {
        // The view keeps its place as far as the cards reach: at their end, not their top.
        EXPECT_EQ(std::stod(view().at(1)), 1.0);
        EXPECT_GT(view_top(canvas), 0.0);
      } else {
        // Exact equality is fair here: the same number of cards gives the same content height, so
        // the same offset is the same fraction.
        EXPECT_EQ(view_top(canvas), scrolled);
      }
      // A show of the page still opens at its top.
      workspace->show_home();
      page.show();
      settle();
      EXPECT_EQ(view_top(canvas), 0.0);
    }
  }
}

// Remakes are waiting in the idle queue when the window goes, and they must be cancelled before
// they touch destroyed widgets.
TEST_F(CardPagesTest, ClosingTheWindowEndsTheCardRemakesAReloadQueued) {
  make();
  workspace->select_img2img(0);
  settle();
  CardPage& choices = *workspace->img2img_home_page;
  ASSERT_FALSE(workspace->home_cards().made().empty());
  ASSERT_FALSE(choices.cards.empty());
  ASSERT_FALSE(workspace->playbook_page->playbook_cards.empty());
  // An entry bundle installed: every card page shows what the catalog no longer holds.
  tables.METHODS.resize(1);
  tables.IMG2IMG_METHODS.resize(3);
  tables.IMG2IMG_PLAYBOOKS.clear();
  // A repaint of each page queues its remake at the next idle turn.
  workspace->_paint_card(0);
  workspace->_paint_img2img_card(0);
  workspace->playbook_page->playbook_cards.at(0)->canvas->event_generate("<Enter>");
  // Without these two checks the zeros below would prove nothing, as there might have been no
  // timer to cancel. No update may run in between, because it would carry out the remakes.
  ASSERT_GT(workspace->home_cards().pending_timers(), 0u);
  ASSERT_GT(choices.in_step().pending_timers(), 0u);
  // Destroyed through Tk itself, so the cancelling has to follow from the window's end and not
  // from a call made by the test.
  interp.call({"destroy", top.path()});
  EXPECT_EQ(workspace->home_cards().pending_timers(), 0u);
  EXPECT_EQ(choices.in_step().pending_timers(), 0u);
  // No remake reaches the widgets gone with the window (the fixture checks that no callback
  // failed).
  interp.update();
}

}  // namespace
}  // namespace velmar::testing
