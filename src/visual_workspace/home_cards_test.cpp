#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "base/startup_trace.h"
#include "visual_workspace/test_support.h"
#include "workspace_logic/grid_rules.h"

namespace velmar::testing {
namespace {

using Page = VisualWorkspace::Page;

class HomeCardsTest : public NavigationTest {
 protected:
  /// Runs the event loop and the posted calls until every home picture on its way has landed.
  bool wait_cards() {
    return pump_until([this] { return workspace->home_picture_decodes()->pending() == 0; });
  }
};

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
  // The picture of the other theme is decoded off the event loop: the card shows its new
  // colours and nothing else until it lands.
  EXPECT_EQ(remix.cget("-background").str(), "#ececec");
  EXPECT_EQ(images_on(remix), 0);
  ASSERT_TRUE(wait_cards());
  EXPECT_EQ(image_size_on(remix), std::make_pair(376, 149));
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
  EXPECT_EQ(workspace->home_picture_decodes()->pending(), 0u) << "nothing to decode";
  EXPECT_EQ(workspace->card_photos[2]->name(), first);
  EXPECT_EQ(image_on(), first);
  // The other theme trims the picture otherwise: a new photo.
  theme = "light";
  workspace->apply_theme(true, "#f0f0f0");
  ASSERT_TRUE(wait_cards());
  const std::string light = workspace->card_photos[2]->name();
  EXPECT_NE(light, first);
  EXPECT_EQ(image_on(), light);
  // Another size: a new photo of that size.
  workspace->cards[2]->configure({{"-width", 200}, {"-height", 100}});
  settle();
  workspace->_paint_card(2);
  ASSERT_TRUE(wait_cards());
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
  ASSERT_TRUE(wait_cards());
  EXPECT_EQ(image_size_on(card), std::make_pair(151, 151)) << "fitted into the 376x151 box";
  const std::string shown = workspace->card_photos[2]->name();
  // Another show with nothing changed paints the same photo again, decoding nothing.
  workspace->show_all_works();
  workspace->show_home();
  EXPECT_EQ(workspace->home_picture_decodes()->pending(), 0u);
  settle();
  EXPECT_EQ(workspace->card_photos[2]->name(), shown);
  EXPECT_EQ(images_on(card), 1);
}

TEST_F(HomeCardsTest, ADamagedPictureLeavesItsCardEmptyAtTheStartAndOnTheWorker) {
  assets.write("entry_cards/remix.png", "damaged");
  make();
  EXPECT_TRUE(interp.call({workspace->cards[1]->path(), "find", "all"}).as_strings().empty());
  // Decoded on the worker after the start: the failure leaves the card empty as well.
  theme = "light";
  workspace->apply_theme(true, "#f0f0f0");
  ASSERT_TRUE(wait_cards());
  EXPECT_TRUE(interp.call({workspace->cards[1]->path(), "find", "all"}).as_strings().empty());
  // A picture written later shows at the next paint.
  assets.write("entry_cards/cutout.png", flat_png(10, 10));
  workspace->_paint_card(2);
  ASSERT_TRUE(wait_cards());
  EXPECT_EQ(images_on(*workspace->cards[2]), 1);
}

TEST_F(HomeCardsTest, AReloadWithOtherEntriesGivesOneCardPerEntryAtTheNextShowOfTheHomePage) {
  struct Case {
    const char* name;
    std::size_t entries;
  };
  // Each entry's own picture, its width telling it from the others'.
  const auto picture_width = [](std::size_t i) { return 40 + 20 * static_cast<int>(i); };
  make();
  for (const Case& c : {Case{"seven entries", 7}, Case{"one entry", 1}, Case{"six again", 6}}) {
    SCOPED_TRACE(c.name);
    catalog::EntryTables reloaded = catalog::builtin_entry_tables();
    reloaded.METHODS.resize(std::min(c.entries, reloaded.METHODS.size()));
    while (reloaded.METHODS.size() < c.entries)
      reloaded.METHODS.push_back(
          {"新入口", "", "extra_" + std::to_string(reloaded.METHODS.size())});
    for (std::size_t i = 0; i < reloaded.METHODS.size(); ++i)
      assets.write("entry_cards/" + reloaded.METHODS[i].key + ".png",
                   flat_png(picture_width(i), 100));
    tables = reloaded;
    workspace->show_all_works();
    settle();
    workspace->show_home();
    settle();
    ASSERT_TRUE(wait_cards());
    ASSERT_EQ(workspace->cards.size(), c.entries);
    EXPECT_EQ(
        interp.call({"winfo", "children", workspace->cards_frame->path()}).as_strings().size(),
        c.entries)
        << "no card of the old set is left";
    for (std::size_t i = 0; i < c.entries; ++i) {
      tk::Canvas& card = *workspace->cards[i];
      EXPECT_TRUE(card.winfo_ismapped()) << "card " << i;
      // Fitted by its height into the 376x151 box.
      const int width = static_cast<int>(std::lround(picture_width(i) * 151.0 / 100.0));
      EXPECT_EQ(image_size_on(card), std::make_pair(width, 151)) << "card " << i;
    }
    // The last card answers clicks: it opens its entry (the one entry left is the collector).
    const int collectors = collectors_opened;
    workspace->cards.back()->event_generate("<Button-1>");
    EXPECT_TRUE(shown() != Page::kHome || collectors_opened == collectors + 1);
    workspace->show_home();
    settle();
  }
}

TEST_F(HomeCardsTest, AReloadWhileTheHomePageShowsGivesOneCardPerEntryAtItsNextPaint) {
  struct Case {
    const char* name;
    std::size_t entries;
    std::function<void()> paint;
  };
  const catalog::EntryTables six = tables;
  for (const auto& entry : six.METHODS)
    assets.write("entry_cards/" + entry.key + ".png", flat_png(376, 151));
  assets.write("entry_cards/extra.png", flat_png(376, 151));
  const Case cases[] = {
      {"one entry, a theme switch", 1,
       [this] {
         theme = "light";
         workspace->apply_theme(true, "#f0f0f0");
       }},
      {"seven entries, a theme switch", 7,
       [this] {
         theme = "dark";
         workspace->apply_theme(false, "#202020");
       }},
      {"one entry, a resize", 1, [this] { top.geometry("1200x900"); }},
      {"seven entries, a resize", 7, [this] { top.geometry("1400x900"); }},
  };
  make();
  ASSERT_TRUE(wait_cards());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tables = six;
    tables.METHODS.resize(std::min(c.entries, six.METHODS.size()));
    if (c.entries > six.METHODS.size()) tables.METHODS.push_back({"新入口", "", "extra"});
    // The update's reload, the home page still shown: its next paint shows what it holds.
    c.paint();
    settle();
    ASSERT_TRUE(pump_until([&] {
      return workspace->cards.size() == c.entries &&
             workspace->home_picture_decodes()->pending() == 0;
    }));
    EXPECT_EQ(shown(), Page::kHome);
    EXPECT_EQ(
        interp.call({"winfo", "children", workspace->cards_frame->path()}).as_strings().size(),
        c.entries)
        << "no card of the old set is left";
    for (std::size_t i = 0; i < c.entries; ++i) {
      EXPECT_TRUE(workspace->cards[i]->winfo_ismapped()) << "card " << i;
      EXPECT_EQ(images_on(*workspace->cards[i]), 1) << "card " << i;
    }
  }
}

TEST_F(HomeCardsTest, ACardClickedAfterAReloadWhileTheHomePageShowsOpensTheEntryItShows) {
  make();
  const catalog::EntryTables six = tables;
  ASSERT_EQ(six.METHODS[0].key, "collect") << "the first card opens the collector";
  // The entries in the other order: the first card's entry is now the last.
  tables.METHODS.assign(six.METHODS.rbegin(), six.METHODS.rend());
  workspace->cards[0]->event_generate("<Button-1>");
  EXPECT_EQ(collectors_opened, 1) << "the collector, as the card shows";
  EXPECT_EQ(shown(), Page::kHome);
  ASSERT_TRUE(
      pump_until([&] { return workspace->home_cards().made().front().key == six.METHODS.back().key; }));
  // One entry left: a card whose entry is gone opens nothing, and the cards follow.
  workspace->show_home();
  settle();
  tables.METHODS = {six.METHODS[0]};
  workspace->cards[2]->event_generate("<Button-1>");
  EXPECT_EQ(collectors_opened, 1);
  EXPECT_EQ(shown(), Page::kHome);
  ASSERT_TRUE(pump_until([&] { return workspace->cards.size() == 1; }));
  workspace->cards[0]->event_generate("<Button-1>");
  EXPECT_EQ(collectors_opened, 2);
}

TEST_F(HomeCardsTest, TheStartPaintsInPlaceAndLaterPicturesLandThroughTheWindowQueue) {
  for (const auto& entry : tables.METHODS)
    assets.write("entry_cards/" + entry.key + ".png", flat_png(376, 151));
  assets.write("sidebar_slogan.png", flat_png(296, 100));
  assets.write("sidebar_slogan_light.png", flat_png(50, 50));
  // The window's queue, held: only this test runs what reaches it.
  tk::UiQueue held;
  WorkspaceHost h = host();
  h.files.ui = held.poster();
  workspace = std::make_unique<VisualWorkspace>(std::move(h), 0);
  workspace->finish();
  settle();
  // The start's first paint: every card and the slogan with their pictures, nothing posted.
  for (const auto& card : workspace->cards)
    EXPECT_EQ(image_size_on(*card), std::make_pair(376, 151)) << card->path();
  EXPECT_EQ(workspace->sidebar_slogan_photo->height(), 50);
  EXPECT_EQ(held.size(), 0u);
  EXPECT_TRUE(workspace->home_cards_first_painted());
  // After it, a theme switch: the cards show their colours and the dark slogan stays until
  // the pictures, decoded on the worker, are run from the queue.
  theme = "light";
  workspace->apply_theme(true, "#f0f0f0");
  const std::size_t posts = workspace->cards.size() + 1;
  EXPECT_EQ(workspace->home_picture_decodes()->pending(), posts);
  ASSERT_TRUE(pump_until([&] { return held.size() == posts; }));
  for (const auto& card : workspace->cards) EXPECT_EQ(images_on(*card), 0) << card->path();
  EXPECT_EQ(workspace->sidebar_slogan_photo->height(), 50);
  for (auto& call : held.take_all()) call();
  for (const auto& card : workspace->cards)
    EXPECT_EQ(image_size_on(*card), std::make_pair(376, 150)) << card->path();
  EXPECT_EQ(workspace->sidebar_slogan_photo->height(), 148);
  EXPECT_EQ(workspace->home_picture_decodes()->pending(), 0u);
  // There and back before anything lands: the pictures shown stay, the ones on their way
  // for the dark theme land nowhere.
  const std::string slogan = workspace->sidebar_slogan_photo->name();
  const std::string card = workspace->card_photos[0]->name();
  theme = "dark";
  workspace->apply_theme(false, "#202020");
  theme = "light";
  workspace->apply_theme(true, "#f0f0f0");
  EXPECT_EQ(workspace->home_picture_decodes()->pending(), 0u);
  ASSERT_TRUE(pump_until([&] { return !workspace->home_picture_decodes()->decoding(); }));
  for (auto& call : held.take_all()) call();
  EXPECT_EQ(workspace->sidebar_slogan_photo->name(), slogan);
  EXPECT_EQ(workspace->card_photos[0]->name(), card);
  EXPECT_EQ(images_on(*workspace->cards[0]), 1);
  // The workspace ends with decodes on their way: what still reaches the queue runs nothing.
  theme = "dark";
  workspace->apply_theme(false, "#202020");
  workspace.reset();
  pump(20);
  for (auto& call : held.take_all()) call();
}

TEST_F(HomeCardsTest, TheStartUpTraceMarksTheStartsPaintOnlyOnceEveryCardHasHadItsPicture) {
  for (const auto& entry : tables.METHODS)
    assets.write("entry_cards/" + entry.key + ".png", flat_png(376, 151));
  const std::filesystem::path trace = assets.path() / "startup.trace";
  const auto marks = [&] {
    std::ifstream in(trace);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int found = 0;
    for (std::size_t at = text.find("home_cards_painted"); at != std::string::npos;
         at = text.find("home_cards_painted", at + 1))
      ++found;
    return found;
  };
  // Each card's picture is first looked up at its first paint: every one before the mark.
  std::map<std::string, bool, std::less<>> first_lookup_after_mark;
  WorkspaceHost h = host();
  h.catalog_view.asset_path = [&](std::string_view relative) {
    if (relative.starts_with("entry_cards/") && !first_lookup_after_mark.contains(relative))
      first_lookup_after_mark.emplace(std::string(relative), marks() > 0);
    return assets.path() / relative;
  };
  open_startup_trace(trace.string());
  workspace = std::make_unique<VisualWorkspace>(std::move(h), 0);
  workspace->finish();
  settle();
  close_startup_trace();
  ASSERT_TRUE(workspace->home_cards_first_painted());
  EXPECT_EQ(first_lookup_after_mark.size(), tables.METHODS.size());
  for (const auto& [picture, after_mark] : first_lookup_after_mark)
    EXPECT_FALSE(after_mark) << picture;
  EXPECT_EQ(marks(), 1);
  for (const auto& card : workspace->cards)
    EXPECT_EQ(image_size_on(*card), std::make_pair(376, 151)) << card->path();
}

TEST_F(HomeCardsTest, AnUnreadableSloganFromTheWorkerKeepsTheOneShownAndLogsOneLine) {
  assets.write("sidebar_slogan.png", flat_png(296, 100));
  assets.write("sidebar_slogan_light.png", "\x89PNG damaged");
  std::vector<std::string> lines;
  WorkspaceHost h = host();
  h.run.log_line = [&](const std::string& line) { lines.push_back(line); };
  workspace = std::make_unique<VisualWorkspace>(std::move(h), 0);
  workspace->finish();
  settle();
  const std::string shown = workspace->sidebar_slogan_photo->name();
  theme = "light";
  workspace->apply_theme(true, "#f0f0f0");
  ASSERT_TRUE(wait_cards());
  EXPECT_EQ(workspace->sidebar_slogan_photo->name(), shown);
  EXPECT_EQ(workspace->sidebar_slogan()->cget("-image").str(), shown);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("侧栏标语图片无法读取，已不显示："), std::string::npos) << lines[0];
}

TEST_F(HomeCardsTest, TheHomePageShowsFromItsTopWhereverItWasLeftScrolled) {
  top.geometry("1400x600+0+0");
  for (int i = 0; i < 36; ++i) {
    assets.write("works/" + std::to_string(i) + ".png", flat_png(30, 30));
    previews.push_back(assets.path() / "works" / (std::to_string(i) + ".png"));
  }
  revision = 1;
  make();
  ASSERT_TRUE(wait_pictures());
  settle();
  const auto first_shown = [this] {
    return std::stod(interp.call({workspace->home_canvas().path(), "yview"}).as_strings().at(0));
  };
  ASSERT_TRUE(workspace->home_scroll().winfo_ismapped()) << "the page scrolls";
  const std::function<void()> ways[] = {
      [this] { workspace->show_home(); },
      [this] { workspace->new_task_button->event_generate("<Button-1>"); },
      [this] { workspace->nav_buttons[0]->event_generate("<Button-1>"); },
  };
  for (const auto& way : ways) {
    workspace->home_canvas().call({"yview", "moveto", 1.0});
    settle();
    ASSERT_GT(first_shown(), 0.0);
    workspace->show_all_works();
    settle();
    way();
    settle();
    EXPECT_EQ(shown(), Page::kHome);
    EXPECT_EQ(first_shown(), 0.0);
  }
}

}  // namespace
}  // namespace velmar::testing
