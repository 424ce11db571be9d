// The workspace's entry pages and galleries inside the real main window: the home cards
// with their pictures from the program's asset folder, the drill-down from a home card to
// a category, the image-to-image home, the free-mockup page, and the works that open in
// the media preview.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window_test_support.h"
#include "testing/fake_image_service.h"
#include "testing/xvfb_fixture.h"
#include "visual_workspace/card_pages.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using testing::MainWindowFixture;

/// Writes a small picture at `relative` below `folder`.
void write_picture(const fs::path& folder, const std::string& relative) {
  const fs::path file = folder / relative;
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << fake_png_bytes(40, 20);
}

/// The number of items on a canvas.
std::size_t items_on(tk::Canvas& canvas) { return canvas.find_withtag("all").size(); }

/// The titles of the toplevel windows directly below the main window.
std::vector<std::string> toplevel_titles(tk::Interp& interp) {
  std::vector<std::string> titles;
  for (const std::string& child : interp.call({"winfo", "children", "."}).as_strings())
    if (interp.call({"winfo", "toplevel", child}).str() == child)
      titles.push_back(interp.call({"wm", "title", child}).str());
  return titles;
}

/// Runs the window's queue and event loop until `shown` holds (a card page's thumbnail,
/// decoded off the event loop, has landed); false after ten seconds.
bool wait_for(ProductImageApp& app, const std::function<bool()>& shown) {
  return wait_until([&] {
    app._drain_log_queue();
    app.interp().update();
    return shown();
  });
}

TEST(AppWorkspaceNavigation, TheFirstScreenHighlightsHomeInEitherTheme) {
  for (const char* theme : {"dark", "light"}) {
    MainWindowFixture f(std::string(R"({"ui_theme": ")") + theme + "\"}");
    VisualWorkspace& workspace = f.app->workspace();
    // Before the window first maps (the start's restyle has run) and once it is shown.
    for (const bool mapped : {false, true}) {
      if (mapped) {
        ASSERT_TRUE(f.show_window());
      }
      ASSERT_EQ(workspace.shown_page(), VisualWorkspace::kHome);
      for (std::size_t i = 0; i < workspace.nav_buttons.size(); ++i) {
        const RoundedButton& entry = *workspace.nav_buttons[i];
        EXPECT_EQ(entry.normal_bg() == entry.selected_bg(), i == 0)
            << theme << " mapped " << mapped << " entry " << i << " " << entry.normal_bg();
      }
    }
  }
}

TEST(AppWorkspaceNavigation, HomeCardsPaintTheirPicturesAndLeadToTheirPages) {
  MainWindowFixture f(std::nullopt, [](const fs::path& folder) {
    write_picture(folder, "ui_assets/entry_cards/remix.png");
    write_picture(folder, "ui_assets/img2img_thumbs/pattern_remix.png");
    write_picture(folder, "ui_assets/img2img_thumbs/smart_mockup.png");
  });
  ProductImageApp& app = *f.app;
  VisualWorkspace& workspace = app.workspace();
  ASSERT_TRUE(f.show_window());
  f.interp->update();
  ASSERT_GE(workspace.cards.size(), 2u);
  EXPECT_EQ(items_on(*workspace.cards[1]), 1u) << "the card with a picture file";
  EXPECT_EQ(items_on(*workspace.cards[2]), 0u) << "a card without one stays plain";

  workspace.cards[1]->event_generate("<Button-1>");
  f.interp->update();
  EXPECT_EQ(workspace.shown_page(), VisualWorkspace::kImg2imgCategory);
  ASSERT_NE(workspace.playbook_page, nullptr);
  EXPECT_EQ(workspace.playbook_page->playbook_title->cget("-text").str(), "图案裂变");
  ASSERT_FALSE(workspace.playbook_page->playbook_cards.empty());
  EXPECT_EQ(workspace.playbook_page->playbook_cards.front()->name, "自定义裂变");

  // The mode switch's image-to-image segment shows the category cards with their thumbnails.
  f.click_mode(100);
  f.interp->update();
  EXPECT_EQ(workspace.shown_page(), VisualWorkspace::kImg2imgHome);
  ASSERT_NE(workspace.img2img_home_page, nullptr);
  CardPage& home = *workspace.img2img_home_page;
  ASSERT_GE(home.cards.size(), 1u);
  EXPECT_TRUE(wait_for(app, [&] { return home.thumb_photos[0].has_value(); }))
      << "the pattern-remix thumbnail is shown";
  EXPECT_TRUE(f.dialogs.calls.empty());

  // The sidebar's free-mockup entry: its one card tells that the tool comes later.
  workspace.nav_buttons[2]->event_generate("<Button-1>");
  f.interp->update();
  EXPECT_EQ(workspace.shown_page(), VisualWorkspace::kFreeMockupHome);
  ASSERT_NE(workspace.free_mockup_page, nullptr);
  ASSERT_EQ(workspace.free_mockup_page->cards.size(), 1u);
  EXPECT_TRUE(wait_for(app, [&] { return workspace.free_mockup_page->thumb_photos[0].has_value(); }));
  workspace.free_mockup_page->cards[0]->event_generate("<Button-1>");
  ASSERT_EQ(f.dialogs.calls.size(), 1u);
  EXPECT_EQ(f.dialogs.calls[0].title, "免费批量套图");
}

TEST(AppWorkspaceNavigation, WorksFromTheOutputFolderOpenInTheMediaPreview) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  VisualWorkspace& workspace = app.workspace();
  write_picture(f.dir_ / "out", "run/older.png");
  write_picture(f.dir_ / "out", "run/newer.png");
  fs::last_write_time(f.dir_ / "out/run/older.png",
                      fs::file_time_type(std::chrono::seconds(1'700'000'000)));
  fs::last_write_time(f.dir_ / "out/run/newer.png",
                      fs::file_time_type(std::chrono::seconds(1'700'000'100)));
  app.main_window().vars().output_dir_var.set((f.dir_ / "out").string());
  ASSERT_TRUE(f.show_window());

  workspace.show_all_works();
  f.interp->update();
  EXPECT_EQ(workspace.shown_page(), VisualWorkspace::kAllWorks);
  // The thumbnails come back from the thumbnail worker through the window's queue.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (workspace.works_pictures().waiting() != 0 && std::chrono::steady_clock::now() < end) {
    app._drain_log_queue();
    f.interp->update();
  }
  ASSERT_EQ(workspace.works_pictures().waiting(), 0u);
  std::vector<std::string> clickable;
  for (const std::string& tile : workspace.all_works_inner().winfo_children())
    for (const std::string& label : f.interp->call({"winfo", "children", tile}).as_strings())
      if (f.interp->call({label, "cget", "-image"}).str() != "") clickable.push_back(label);
  ASSERT_EQ(clickable.size(), 2u);

  f.interp->call({"event", "generate", clickable.front(), "<Button-1>"});
  f.interp->update();
  const std::vector<std::string> titles = toplevel_titles(*f.interp);
  EXPECT_NE(std::find(titles.begin(), titles.end(), "newer.png"), titles.end())
      << "the newest work opens first";
  EXPECT_TRUE(f.dialogs.calls.empty());
}

}  // namespace
}  // namespace velmar
