/*
 * Checks the image-to-image playbook page of the workspace: which picture each card gets, how
 * cards are laid out and replaced, how the wheel scrolls them, and what a click opens. Tests that
 * need known content fill the tables first, then make() builds the workspace and select_img2img()
 * opens a category by its row. The tables are read again after make(), so a test can change them
 * under a shown page and watch old cards cope. The hot-element test opens no page and sets the
 * workspace's fields directly.
 */
#include <gtest/gtest.h>

#include "visual_workspace/test_support.h"

namespace velmar::testing {
namespace {

using Page = VisualWorkspace::Page;

class PlaybookPageTest : public NavigationTest {
 protected:
  /// One category "图案" (key "pat") with playbooks; the custom card first.
  void use_small_tables() {
    // Row order matters: select_img2img(0) means "图案" here, and the reload test swaps the two rows
    // to move it to 1.
    tables.IMG2IMG_METHODS = {{"图案", "", "pat"}, {"其他", "", "other"}};
    tables.CUSTOM_IMG2IMG_TITLES = {{"图案", "自定义图案"}};
    tables.IMG2IMG_PLAYBOOKS = {{"图案", {"有图", "缺图", "铁艺画裂变", "普通"}}};
  }
  // Index 0 is the custom card, so playbook n of the table is card n + 1. The reference is good
  // only until the page is filled again, and at() throws on an index past the end.
  tk::Canvas& card(std::size_t i) {
    return *workspace->playbook_page->playbook_cards.at(i)->canvas;
  }
};

TEST_F(PlaybookPageTest, PicturesComeFromTheCatalogTheOverrideOrTheCategoryWithoutFallBack) {
  use_small_tables();
  assets.write("cards/has.png", flat_png(524, 262));
  assets.write("cards/custom.png", flat_png(10, 10));
  assets.write("tertiary/iron_art/mandala_fill/reference.png", flat_png(20, 20));
  // This thumbnail exists for the whole category, so card 2 staying empty shows that a missing
  // catalog file ends the search instead of falling through to here.
  assets.write("img2img_thumbs/pat.png", flat_png(30, 30));
  maps.CATALOG_PLAYBOOK_IMAGES.set({"pat", "有图"}, "cards/has.png");
  maps.CATALOG_PLAYBOOK_IMAGES.set({"pat", "缺图"}, "cards/missing.png");
  // The custom card gets both a catalog entry and a file on disk, so its lack of a picture below
  // can only come from the rule for custom cards.
  maps.CATALOG_PLAYBOOK_IMAGES.set({"pat", "自定义图案"}, "cards/custom.png");
  make();
  workspace->select_img2img(0);
  settle();
  ASSERT_EQ(workspace->playbook_page->playbook_cards.size(), 5u);
  // The custom card: "+" and never a picture.
  EXPECT_EQ(texts_on(card(0)), (std::vector<std::string>{"自定义图案", "+"}));
  EXPECT_EQ(images_on(card(0)), 0);
  EXPECT_EQ(image_size_on(card(1)), std::make_pair(262, 262));
  EXPECT_EQ(images_on(card(2)), 0);  // the catalog's file is missing: no later rule
  EXPECT_EQ(images_on(card(3)), 1);  // the built-in override
  EXPECT_EQ(images_on(card(4)), 1);  // the category's own thumbnail
  const auto& made = workspace->playbook_page->playbook_cards[1]->playbook_photo;
  ASSERT_TRUE(made.has_value());
  // 524 x 262 fits as 262 x 131, 65 px from the top, over the dark backdrop.
  EXPECT_EQ(made->pixel(131, 64), (tk::Rgba{41, 41, 41, 255}));
  EXPECT_EQ(made->pixel(131, 66), (tk::Rgba{200, 40, 40, 255}));
  EXPECT_EQ(made->pixel(0, 0).a, 0);
}

TEST_F(PlaybookPageTest, FillingAgainReplacesEveryCardAndTheLayoutFollowsTheWidth) {
  make();
  workspace->select_img2img(0);
  workspace->select_img2img(1);
  settle();
  const auto& cards = workspace->playbook_page->playbook_cards;
  ASSERT_EQ(cards.size(), 6u);
  // Counting the frame's children as well as the vector catches widgets of the first category that
  // were dropped from the list but not destroyed.
  EXPECT_EQ(workspace->playbook_page->playbook_frame->winfo_children().size(), 6u);
  // At 914 card 3 opens the second row, so three cards fit side by side; at 611 card 1 already
  // does, so there is a single column.
  workspace->_layout_playbook_cards(914);
  EXPECT_EQ(grid_option(*cards[3]->canvas, "-row"), "1");
  EXPECT_EQ(grid_option(*cards[3]->canvas, "-column"), "0");
  workspace->_layout_playbook_cards(611);
  EXPECT_EQ(grid_option(*cards[1]->canvas, "-row"), "1");
}

TEST_F(PlaybookPageTest, TheWheelScrollsThreeUnitsAStepAndStopsTheEvent) {
  make();
  workspace->select_img2img(0);
  top.geometry("1400x420");
  settle();
  tk::Canvas& canvas = *workspace->playbook_page->playbook_canvas;
  // A narrow layout in a low window makes the cards taller than the view; without that there would
  // be nothing to scroll.
  workspace->_layout_playbook_cards(400);
  settle();
  const auto top_of_view = [&] { return std::stod(canvas.call({"yview"}).as_strings().at(0)); };
  struct Case {
    int button;
    int delta;
    int direction;
  };
  // The view is not reset between cases, so the two downward ones come first and leave room for
  // the upward ones to show a movement.
  const Case cases[] = {{5, 0, +1}, {0, -240, +1}, {0, 0, 0}, {0, 120, -1}, {4, 0, -1}};
  for (const Case& c : cases) {
    tk::Event event;
    event.button = c.button;
    event.delta = c.delta;
    const double before = top_of_view();
    // The event is stopped even when its delta is 0 and nothing moves.
    EXPECT_EQ(workspace->_scroll_playbook_canvas(event), tk::EventResult::stop);
    const double after = top_of_view();
    EXPECT_EQ(after > before   ? 1
              : after < before ? -1
                               : 0,
              c.direction)
        << c.button << " " << c.delta;
  }
  // One event over a card scrolls once, not again through the workspace's router.
  canvas.call({"yview", "moveto", 0});
  card(0).event_generate("<Button-5>");
  const double once = top_of_view();
  canvas.call({"yview", "moveto", 0});
  // Scrolling three units by hand from the same start gives the expected position; a second
  // handler acting on the event would have left `once` further down.
  canvas.call({"yview", "scroll", 3, "units"});
  EXPECT_EQ(once, top_of_view());
}

TEST_F(PlaybookPageTest, AReloadWhileThePageShowsGivesOneCardPerPlaybookAndAClickOpensWhatItShows) {
  use_small_tables();
  make();
  workspace->select_img2img(0);
  settle();
  // Reads the first text drawn on each canvas, not the card's name, so a card that was created but
  // not painted shows up as "(blank)".
  const auto names_shown = [this] {
    std::vector<std::string> names;
    for (const auto& made : workspace->playbook_page->playbook_cards) {
      EXPECT_TRUE(made->canvas->winfo_ismapped()) << made->name;
      const std::vector<std::string> texts = texts_on(*made->canvas);
      names.push_back(texts.empty() ? std::string("(blank)") : texts.front());
    }
    EXPECT_EQ(workspace->playbook_page->playbook_frame->winfo_children().size(), names.size())
        << "no card of the old set is left";
    return names;
  };
  ASSERT_EQ(names_shown(),
            (std::vector<std::string>{"自定义图案", "有图", "缺图", "铁艺画裂变", "普通"}));
  // The category moves to another row and loses playbooks.
  tables.IMG2IMG_METHODS = {{"其他", "", "other"}, {"图案", "", "pat"}};
  tables.IMG2IMG_PLAYBOOKS = {{"图案", {"普通"}}};
  // Nothing has repainted since the tables changed, so the five old cards still stand and a click
  // has to look its playbook up in the new tables.
  card(1).event_generate("<Button-1>");  // "有图" is gone: nothing opens
  EXPECT_EQ(workspace->current_playbook_name, "");
  card(4).event_generate("<Button-1>");  // "普通" opens where it stands now
  EXPECT_EQ(shown(), Page::kImg2imgTask);
  EXPECT_EQ(workspace->current_img2img_category, 1);
  // Index 0 belongs to the custom playbook, so "普通", the first entry left in the table, is 1.
  EXPECT_EQ(workspace->current_playbook_index, 1);
  EXPECT_EQ(workspace->current_playbook_name, "普通");
  workspace->show_img2img_category();
  settle();
  EXPECT_EQ(names_shown(), (std::vector<std::string>{"自定义图案", "普通"}));
  // More playbooks and a renamed custom card, the page shown: its next paint shows them, and
  // a custom card made before opens the category's custom playbook by its new name.
  tables.IMG2IMG_PLAYBOOKS = {{"图案", {"普通", "新玩法"}}};
  tables.CUSTOM_IMG2IMG_TITLES = {{"图案", "自定义新图案"}};
  // The pointer entering a card is enough to make it paint; no category is selected again here.
  card(1).event_generate("<Enter>");
  settle();
  EXPECT_EQ(names_shown(), (std::vector<std::string>{"自定义新图案", "普通", "新玩法"}));
  tables.CUSTOM_IMG2IMG_TITLES = {{"图案", "自定义图案二"}};
  card(0).event_generate("<Button-1>");
  EXPECT_EQ(shown(), Page::kImg2imgTask);
  EXPECT_EQ(workspace->current_playbook_index, 0);
  EXPECT_EQ(workspace->current_playbook_name, "自定义图案二");
  // The category gone altogether: a repaint empties the page.
  workspace->show_img2img_category();
  settle();
  tables.IMG2IMG_METHODS = {{"其他", "", "other"}};
  theme = "light";
  workspace->apply_theme(true, "#f0f0f0");
  settle();
  EXPECT_TRUE(names_shown().empty());
  EXPECT_EQ(workspace->playbook_page->playbook_title->cget("-text").str(), "");
}

TEST_F(PlaybookPageTest, TheHotElementCheckReadsCategoryPlaybookAndStyle) {
  tables.IMG2IMG_METHODS = {{"爆款元素", "", "hot"}, {"普通", "", "plain"}};
  make();
  std::string style;
  workspace->selected_style_name = [&] { return style; };
  struct Case {
    int category;
    const char* playbook;
    const char* style;
    bool hot;
  };
  // Category 0 is hot by itself; in the others a playbook or a style name must say so, and a space
  // inside the name does not matter. Category 7 is past the two rows and must simply count as not
  // hot.
  const Case cases[] = {
      {0, "重绘", "", true},         {1, "重绘", "", false}, {1, "爆款 元素重绘", "", true},
      {1, "", "爆款元素重绘", true}, {7, "", "", false},     {7, "爆款元素重绘", "", true}};
  for (const Case& c : cases) {
    workspace->current_img2img_category = c.category;
    workspace->current_playbook_name = c.playbook;
    style = c.style;
    EXPECT_EQ(workspace->_is_hot_element_redraw(), c.hot) << c.category << c.playbook << c.style;
  }
}

}  // namespace
}  // namespace velmar::testing
