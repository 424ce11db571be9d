/*
 * Tests the works page against real files in a temporary folder and real Tk widgets. A test writes
 * its files, points `output_dir` at them, calls `make()` and opens the page, then reads the result
 * back from Tk by widget class, option and child name. Decoded pictures arrive later than their
 * tiles, so tests that look at them call `wait_pictures()` first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "visual_workspace/test_support.h"

namespace velmar::testing {
namespace {

namespace fs = std::filesystem;

// Adds the output folder and the ways to read the page to the navigation fixture. Everything is
// asked of Tk anew on each call, so the answers follow a rebuild.
class WorksPageTest : public NavigationTest {
 protected:
  /// `count` empty "w<i>.png" files (undecodable: "文件" tiles, cheap), w0 the oldest.
  void files(int count) {
    for (int i = 0; i < count; ++i) {
      const fs::path file = out.write("w" + std::to_string(i) + ".png", "");
      // Times one second apart give the files distinct ages, whatever the speed at which they were
      // written.
      fs::last_write_time(file, fs::file_time_type(std::chrono::seconds(1'700'000'000 + i)));
    }
  }
  std::vector<std::string> children() { return workspace->all_works_inner().winfo_children(); }
  // Only frames count as tiles, which leaves out the button for more works and the label of the
  // empty state.
  int tiles() {
    int count = 0;
    for (const std::string& child : children())
      if (interp.call({"winfo", "class", child}).str() == "TFrame") ++count;
    return count;
  }
  std::vector<std::string> buttons() {
    std::vector<std::string> texts;
    for (const std::string& child : children())
      if (interp.call({"winfo", "class", child}).str() == "TButton")
        texts.push_back(interp.call({child, "cget", "-text"}).str());
    return texts;
  }
  /// Resizes the window until the works canvas is `width` px wide.
  void canvas_width(int width) {
    // Each round moves the window by what the canvas still lacks: a window of 700 with a canvas of
    // 650, asked for 419, becomes 469 wide.
    for (int attempt = 0; attempt < 4; ++attempt) {
      settle();
      const int now = workspace->all_works_canvas().winfo_width();
      if (now == width) return;
      top.geometry(std::to_string(top.winfo_width() + width - now) + "x900");
    }
    ASSERT_EQ(workspace->all_works_canvas().winfo_width(), width);
  }

  TempDir out;
};

TEST_F(WorksPageTest, EightyTilesThenLoadMoreAndBackToEightyOnReopening) {
  // One file more than the first page of 80 holds.
  files(81);
  output_dir = out.path().string();
  make();
  workspace->show_all_works();
  EXPECT_EQ(tiles(), 80);
  EXPECT_EQ(buttons(), std::vector<std::string>{"加载更多作品（剩余 1 张）"});
  // The button is created after the tiles and so comes last in the list. Invoking it destroys all
  // the listed widgets, but by then no name is left to look up.
  for (const std::string& child : children())
    if (interp.call({"winfo", "class", child}).str() == "TButton") interp.call({child, "invoke"});
  EXPECT_EQ(tiles(), 81);
  EXPECT_TRUE(buttons().empty());
  EXPECT_EQ(workspace->_all_works_limit, 160);
  // Leaving the page and opening it again goes back from 160 to the first 80.
  workspace->show_home();
  workspace->show_all_works();
  EXPECT_EQ(workspace->_all_works_limit, 80);
  EXPECT_EQ(tiles(), 80);
}

TEST_F(WorksPageTest, ANameInAnotherEncodingIsShownInItsCharacters) {
  // "杯子_1.png" in GBK, as an archive unpacked on Linux leaves it, and a name that is
  // neither UTF-8 nor GBK.
  out.write("\xB1\xAD\xD7\xD3_1.png", "");
  // Neither byte can be decoded, so each becomes one U+FFFD in the caption.
  out.write("\xFF\xFE_2.png", "");
  output_dir = out.path().string();
  make();
  workspace->show_all_works();
  std::vector<std::string> captions;
  for (const std::string& tile : children()) {
    if (interp.call({"winfo", "class", tile}).str() != "TFrame") continue;
    // Collects the texts of all labels in a tile, so the list holds more than file names and is
    // searched rather than compared whole.
    for (const std::string& label : interp.call({"winfo", "children", tile}).as_strings())
      captions.push_back(interp.call({label, "cget", "-text"}).str());
  }
  EXPECT_NE(std::find(captions.begin(), captions.end(), "杯子_1.png"), captions.end());
  EXPECT_NE(std::find(captions.begin(), captions.end(), "\uFFFD\uFFFD_2.png"), captions.end());
}

TEST_F(WorksPageTest, TheGridIsRebuiltOnlyInFortyPixelStepsOrWhenAFileChanges) {
  files(3);
  output_dir = out.path().string();
  make();
  workspace->show_all_works();
  // 419 and 420 both fall in width step 10; 440 starts step 11.
  canvas_width(419);
  workspace->_render_all_works();
  const auto at_419 = children();
  canvas_width(420);
  workspace->_render_all_works();
  // A rebuild gives the new widgets new names, so equal child names show that the old ones were
  // kept.
  EXPECT_EQ(children(), at_419);
  canvas_width(440);
  workspace->_render_all_works();
  const auto at_440 = children();
  EXPECT_NE(at_440, at_419);
  // Two columns now: the second tile sits in column 1.
  auto second = tk::Widget::reference(interp, at_440[1]);
  EXPECT_EQ(grid_option(*second, "-column"), "1");
  // Width and limit stay as they were, so the file's new time alone must make the signature
  // differ.
  fs::last_write_time(out / "w0.png", fs::file_time_type(std::chrono::seconds(1'900'000'000)));
  workspace->_render_all_works();
  EXPECT_NE(children(), at_440);
}

TEST_F(WorksPageTest, ABlankMissingOrEmptyFolderShowsTheEmptyState) {
  make();
  // No path, a blank one, a folder that does not exist and one that exists but holds nothing.
  const std::string roots[] = {"", "   ", (out / "missing").string(), out.path().string()};
  for (const std::string& root : roots) {
    output_dir = root;
    // All four roots give a signature without files. Without this reset the later rounds would
    // return early and check the label left by the first.
    workspace->all_works_snapshot.reset();
    workspace->_render_all_works();
    const auto kids = children();
    ASSERT_EQ(kids.size(), 1u) << root;
    EXPECT_EQ(interp.call({kids[0], "cget", "-text"}).str(), "暂无作品。");
  }
}

TEST_F(WorksPageTest, AFileGoneBeforeItsStatusIsLeftOutAndAPictureOpensThePreview) {
  const fs::path picture = out.write("good.png", flat_png(30, 10));
  // The link's target does not exist: the folder lists the name, but asking for its status fails.
  fs::create_symlink(out / "vanished.png", out / "dangling.png");
  output_dir = out.path().string();
  make();
  workspace->show_all_works();
  ASSERT_TRUE(wait_pictures());
  EXPECT_EQ(tiles(), 1);
  const auto kids = children();
  const auto parts = interp.call({"winfo", "children", kids[0]}).as_strings();
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(interp.call({parts[1], "cget", "-text"}).str(), "good.png");
  const std::string image = interp.call({parts[0], "cget", "-image"}).str();
  // The source is 30 px wide, so the picture was enlarged to the tile's width.
  EXPECT_EQ(interp.call({"image", "width", image}).as_int(), 180);
  interp.call({"event", "generate", parts[0], "<Button-1>"});
  EXPECT_EQ(opened, std::vector<fs::path>{picture});
}

TEST_F(WorksPageTest, AnUnreadableFileGetsTheFileTileOnceItsDecodeIsBack) {
  files(2);
  output_dir = out.path().string();
  make();
  workspace->show_all_works();
  ASSERT_TRUE(wait_pictures());
  for (const std::string& tile : children()) {
    const auto parts = interp.call({"winfo", "children", tile}).as_strings();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(interp.call({parts[0], "cget", "-text"}).str(), "文件");
    EXPECT_EQ(interp.call({parts[0], "cget", "-image"}).str(), "");
    // Tk answers with an empty script when nothing is bound, so a click on this label opens
    // nothing.
    EXPECT_EQ(interp.call({"bind", parts[0], "<Button-1>"}).str(), "");
    const auto info = interp.call({"pack", "info", parts[0]}).as_strings();
    // `pack info` gives a flat list of options and values, so the value follows its option.
    const auto pady = std::find(info.begin(), info.end(), "-pady");
    ASSERT_NE(pady, info.end());
    EXPECT_EQ(*(pady + 1), "50");
  }
  // A failed decode must leave no entry behind, neither among the photos in use nor in the cache.
  EXPECT_TRUE(workspace->all_work_photos.empty());
  EXPECT_TRUE(workspace->_all_works_photo_cache.empty());
}

}  // namespace
}  // namespace velmar::testing
