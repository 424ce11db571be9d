// The title writer page in the application's workspace, and the header's page segments. What
// the page's host does on its own is tested in src/page_hosts over a stand-in application.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/main_window_test_support.h"
#include "page_hosts/title_writer_host.h"
#include "testing/xvfb_fixture.h"
#include "title_writer/title_writer_page.h"
#include "tk/test_interp.h"

namespace velmar {
namespace {

using testing::MainWindowFixture;

/// A program folder whose title model file lists `names`.
void write_models(const std::filesystem::path& folder, const std::vector<std::string>& names) {
  Json models = Json::array();
  for (const std::string& name : names) models.push_back({{"name", name}, {"model", "m"}});
  // Opening the stream truncates the file, so a second call replaces the earlier list. The
  // temporary stream closes at the end of the statement, which puts the whole text in the file
  // before anyone reads it.
  std::ofstream(folder / "title_models.json") << Json{{"models", models}}.dump();
}

// The model file changes while the application runs, so the names expected after the click can
// come only from a fresh read.
TEST(AppTitleWriter, TheSidebarEntryShowsThePageWithTheModelsReadAnew) {
  MainWindowFixture f(std::nullopt,
                      [](const std::filesystem::path& folder) { write_models(folder, {"甲"}); });
  ProductImageApp& app = *f.app;
  TitleWriterPage* page = app.title_writer();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->model_box().cget("-values").as_strings(), std::vector<std::string>{"甲"});
  ASSERT_TRUE(f.show_window());
  // The page already exists here, but another page is on display, so it must not be mapped yet.
  EXPECT_FALSE(page->winfo_ismapped());

  // Neither new name was in the first list; a box that merely kept or extended its old values
  // would fail the comparison below.
  write_models(f.dir_.path(), {"乙", "丙"});
  RoundedButton& entry = *app.workspace().nav_buttons[1];
  ASSERT_TRUE(entry.enabled());
  entry.event_generate("<Button-1>");
  f.interp->update();
  f.interp->update();
  EXPECT_EQ(app.workspace().shown_page(), VisualWorkspace::kTitleWriter);
  EXPECT_TRUE(page->winfo_ismapped());
  // The page fills the workspace body, as the other pages do.
  const std::string body =
      f.interp->call({"winfo", "parent", f.interp->call({"winfo", "parent", page->path()}).str()})
          .str();
  // The body is two levels above the page: the page's parent is its slot, and the slot's parent is
  // the body.
  EXPECT_EQ(page->winfo_width(), f.interp->call({"winfo", "width", body}).as_int());
  EXPECT_EQ(page->model_box().cget("-values").as_strings(), (std::vector<std::string>{"乙", "丙"}));
  // The title writer has no header segment of its own, so showing it lights the other segment.
  EXPECT_TRUE(app.main_window().header_highlight().other);
  EXPECT_FALSE(app.main_window().header_highlight().home);
}

/// The title writer page's widgets below the workspace's page frame.
std::vector<std::string> title_writer_tree(MainWindowFixture& f) {
  return tk::testing::widget_tree(*f.interp,
                                  f.app->workspace().page(VisualWorkspace::kTitleWriter).path());
}

TEST(AppTitleWriter, ThePageIsBuiltAtItsFirstShowLikeAPageBuiltAtTheStart) {
  // The page as a start that built it at once gave it: built, then the theme switched.
  std::vector<std::string> built_at_start;
  {
    // The inner scope ends this application before the second one starts; only the copied tree
    // text is kept for the comparison.
    MainWindowFixture f;
    ASSERT_NE(f.app->title_writer(), nullptr);
    f.app->_apply_color_theme("light", false);
    built_at_start = title_writer_tree(f);
  }
  // Guards the comparisons below: two nearly empty trees could match without proving anything.
  ASSERT_GT(built_at_start.size(), 20u);

  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  VisualWorkspace& space = app.workspace();
  // Not on the first screen: the slot is empty, its entry enabled, a restyle passes it by.
  EXPECT_TRUE(space.page(VisualWorkspace::kTitleWriter).winfo_children().empty());
  EXPECT_TRUE(space.nav_buttons[1]->enabled());
  // The theme changes while the page does not exist, so the page can get the light look only when
  // it is built later.
  app._apply_color_theme("light", false);
  EXPECT_TRUE(space.page(VisualWorkspace::kTitleWriter).winfo_children().empty());
  ASSERT_TRUE(f.show_window());

  // The first show builds it, in the colours in force, with the paths it always had.
  space.nav_buttons[1]->event_generate("<Button-1>");
  f.interp->update();
  EXPECT_EQ(space.shown_page(), VisualWorkspace::kTitleWriter);
  TitleWriterPage* page = app.title_writer();
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->winfo_ismapped());
  // An empty difference means the trees agree. The reference was also taken under the light theme,
  // so both pages were reached by different routes to the same state.
  EXPECT_EQ(tk::testing::first_difference(title_writer_tree(f), built_at_start), "");
  // Shown again: the same page, nothing built twice.
  space.show_home();
  space.show_title_writer();
  f.interp->update();
  // The same address shows that a second visit reuses the page, and the tree comparison after it
  // shows that no widgets were added.
  EXPECT_EQ(app.title_writer(), page);
  EXPECT_EQ(tk::testing::first_difference(title_writer_tree(f), built_at_start), "");
}

TEST(AppTitleWriter, TheFloatingPromptEditorClosesWhenAnotherPageIsShown) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  TitleWriterPage* page = app.title_writer();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(f.show_window());
  app.workspace().show_title_writer();
  f.interp->update();
  page->prompt().event_generate("<Enter>");
  PromptPopup* popup = page->prompt_popup();
  ASSERT_NE(popup, nullptr);
  // The path is copied because the popup is expected to be gone later; Tk can still be asked about
  // the path when the pointer may no longer be used.
  const std::string popup_path = popup->path();
  // Shown by its own timers, however busy the machine.
  ASSERT_TRUE(wait_until([&] {
    // Each poll runs the event loop, since timers fire only while events are processed.
    f.interp->update();
    return f.interp->call({"winfo", "ismapped", popup_path}).as_bool();
  }));
  // A switch that no click outside the editor brings about (the header, a run, a test).
  app.workspace().show_home();
  f.interp->update();
  // Two things are checked: the page no longer holds a popup, and Tk no longer has a window under
  // the old path.
  EXPECT_EQ(page->prompt_popup(), nullptr);
  EXPECT_FALSE(f.interp->call({"winfo", "exists", popup_path}).as_bool());
}

TEST(AppTitleWriter, ThePageFollowsTheThemeAndReadsTheKeysHeldNow) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  TitleWriterPage* page = app.title_writer();
  ASSERT_NE(page, nullptr);
  app._apply_color_theme("light", false);
  const std::string light_bg = page->bg();
  app._apply_color_theme("dark", false);
  EXPECT_NE(page->bg(), light_bg);
  // The page's own record of its background must agree with the colour the widget really has, not
  // just differ between themes.
  EXPECT_EQ(page->bg(), page->cget("-background").str());

  // The host is made before the keys and the theme name are set. It returns the new values only if
  // it reads the application at each call and keeps no copy from its construction.
  AppTitleWriterHost host(app);
  app.set_title_keys("sk-one", "volc-one");
  app.set_theme_name("light");
  EXPECT_EQ(host.title_keys(),
            (titles::TitleKeys{{"openai", "sk-one"}, {"volcengine", "volc-one"}}));
  EXPECT_EQ(host.ui_theme(), "light");
  // Comparing addresses shows that the host hands out the application's own queue rather than
  // another one.
  EXPECT_EQ(&host.ui_queue(), &app.window_ui_queue());
}

TEST(AppTitleWriter, AHostileModelFileStopsNeitherTheWindowNorThePage) {
  // In turn: wrong types in a model's fields, an object as provider with a number for the prompts,
  // a list where prompts are grouped by name, a string for the model list, an array at the top
  // level, and a byte order mark before JSON that breaks off.
  const char* const files[] = {
      R"({"models": [{"name": {"a": 1}, "model": [1], "provider": 7, "base_url": null}]})",
      R"({"models": [{"name": "甲", "model": "m", "provider": {"x": []}}], "builtin_prompts": 5})",
      R"({"models": [{"name": "甲", "model": "m"}], "builtin_prompts": {"亚马逊": [1, 2]}})",
      R"({"models": "甲"})",
      R"([1, 2, 3])",
      "\xef\xbb\xbf{\"models\": [",
  };
  for (const char* text : files) {
    // Each text gets an application of its own, so every file is met at a fresh start and not as a
    // reload over good data.
    MainWindowFixture f(std::nullopt, [text](const std::filesystem::path& folder) {
      std::ofstream(folder / "title_models.json") << text;
    });
    // A page is missing when its settings throw during the build, so a non-null page shows that
    // the file was tolerated. The text is printed to tell which file failed.
    ASSERT_NE(f.app->title_writer(), nullptr) << text;
    ASSERT_TRUE(f.show_window());
    EXPECT_TRUE(f.app->workspace().nav_buttons[1]->enabled()) << text;
    // The click goes through the reload as well, so the same file has to be survived a second
    // time.
    f.app->workspace().nav_buttons[1]->event_generate("<Button-1>");
    f.interp->update();
    EXPECT_EQ(f.app->workspace().shown_page(), VisualWorkspace::kTitleWriter) << text;
  }
}

TEST(AppSidebar, TheRunLogEntryOpensTheCurrentRunLog) {
  std::vector<std::filesystem::path> opened;
  AppEnvironment environment;
  // Replaces the system's opener with a recorder that reports success, so the test starts no
  // outside program and can compare the paths.
  environment.shell_open = [&opened](const std::filesystem::path& path) {
    opened.push_back(path);
    return true;
  };
  MainWindowFixture f(std::nullopt, {}, environment);
  ProductImageApp& app = *f.app;
  // The entry opens the log of the current run, so one has to exist before the click.
  const std::filesystem::path log = app._new_run_log_file("图生图");
  ASSERT_TRUE(f.show_window());
  RoundedButton& entry = *app.workspace().nav_buttons[7];
  ASSERT_TRUE(entry.enabled());
  // Opening the log leaves the page shown as it was.
  const VisualWorkspace::Page pages[] = {VisualWorkspace::kAllWorks, VisualWorkspace::kHome};
  // Two different pages are tried, because with one alone an entry that always switched to that
  // page would pass.
  for (const VisualWorkspace::Page page : pages) {
    if (page == VisualWorkspace::kAllWorks) app.workspace().show_all_works();
    if (page == VisualWorkspace::kHome) app.workspace().show_home();
    f.interp->update();
    entry.event_generate("<Button-1>");
    f.interp->update();
    EXPECT_EQ(app.workspace().shown_page(), page);
    EXPECT_TRUE(app.workspace().page(page).winfo_ismapped());
  }
  // One opening for each of the two clicks, both with the same path, and no dialog in between.
  EXPECT_EQ(opened, (std::vector<std::filesystem::path>{log, log}));
  EXPECT_TRUE(f.dialogs.calls.empty());
}

TEST(AppHeaderSegments, TheHomeAndOtherSegmentsShowHomeAndTheModesTheirPages) {
  struct Case {
    const char* name;
    int x;
    VisualWorkspace::Page page;
    bool home_flag;
    bool other_flag;
    const char* mode;
  };
  // The x values fall on segments by x / 92: 10 on 0, 470 on 5, 100 on 1 and 200 on 2. The home
  // and other segments leave the work mode alone, so their rows expect the mode chosen earlier.
  const Case cases[] = {
      {"首页", 10, VisualWorkspace::kHome, true, false, "文生图"},
      {"其他 keeps its own highlight", 470, VisualWorkspace::kHome, false, true, "文生图"},
      {"图生图 opens the image-to-image home", 100, VisualWorkspace::kImg2imgHome, false, false,
       "图生图"},
      {"文生图 opens the editor", 200, VisualWorkspace::kEditor, false, false, "文生图"},
      {"首页 after 其他 clears the other flag", 0, VisualWorkspace::kHome, true, false, "文生图"},
  };
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  // Sets the mode to 文生图, which the first two cases expect to find unchanged.
  f.click_mode(200);
  for (const Case& c : cases) {
    // Starts each case from a page that none of them expects, so the click itself must bring the
    // change.
    app.workspace().show_all_works();
    // x = 0 marks the case that first needs the other segment's highlight switched on.
    if (c.x == 0) f.click_mode(470);
    f.click_mode(c.x);
    EXPECT_EQ(app.workspace().shown_page(), c.page) << c.name;
    EXPECT_EQ(app.main_window().header_highlight().home, c.home_flag) << c.name;
    EXPECT_EQ(app.main_window().header_highlight().other, c.other_flag) << c.name;
    EXPECT_EQ(app.main_window().vars().work_mode_var.get(), c.mode) << c.name;
    // The click at 100 changed the work mode; this restores 文生图 for the cases that follow.
    if (c.x == 100) f.click_mode(200);
  }
}

}  // namespace
}  // namespace velmar
