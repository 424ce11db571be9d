#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "visual_workspace/test_support.h"

namespace velmar::testing {
namespace {

namespace fs = std::filesystem;

class RecentGalleryTest : public NavigationTest {
 protected:
  /// `count` small pictures "p<i>.png" in `dir`, p0 the oldest.
  std::vector<fs::path> pictures(const TempDir& dir, int count, int first_second = 0) {
    std::vector<fs::path> made;
    for (int i = 0; i < count; ++i) {
      const fs::path file = dir.write("p" + std::to_string(i) + ".png", flat_png(4, 4));
      fs::last_write_time(
          file, fs::file_time_type(std::chrono::seconds(1'700'000'000 + first_second + i)));
      made.push_back(file);
    }
    return made;
  }
  std::vector<std::string> children() { return workspace->works->winfo_children(); }
  /// The caption of each tile in grid order.
  std::vector<std::string> captions() {
    std::vector<std::pair<std::pair<int, int>, std::string>> placed;
    for (const std::string& tile : children()) {
      const auto parts = interp.call({"winfo", "children", tile}).as_strings();
      if (parts.size() != 2) continue;
      auto owner = tk::Widget::reference(interp, tile);
      placed.push_back(
          {{std::stoi(grid_option(*owner, "-row")), std::stoi(grid_option(*owner, "-column"))},
           interp.call({parts[1], "cget", "-text"}).str()});
    }
    std::sort(placed.begin(), placed.end());
    std::vector<std::string> names;
    for (const auto& [where, name] : placed) names.push_back(name);
    return names;
  }
};

TEST_F(RecentGalleryTest, AnUnchangedSnapshotTouchesNothingAndAChangeRebuilds) {
  TempDir dir;
  previews = pictures(dir, 3);
  make();
  workspace->snapshot.reset();
  workspace->_render_gallery();
  const auto before = children();
  ASSERT_EQ(before.size(), 3u);
  workspace->_render_gallery();
  EXPECT_EQ(children(), before);
  revision = 7;
  workspace->_render_gallery();
  const auto after = children();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_NE(after, before);
}

TEST_F(RecentGalleryTest, PreviewsShowTheNewest36NewestFirstAndScansStartWithTheOldest) {
  TempDir dir;
  const auto made = pictures(dir, 40);
  previews = made;
  make();
  workspace->_render_gallery();
  auto names = captions();
  ASSERT_EQ(names.size(), 36u);
  EXPECT_EQ(names.front(), "p39.png");
  EXPECT_EQ(names.back(), "p4.png");
  previews.clear();
  output_dir = " " + dir.path().string() + " ";
  workspace->_render_gallery();
  names = captions();
  ASSERT_EQ(names.size(), 36u);
  EXPECT_EQ(names.front(), "p4.png");
  EXPECT_EQ(names.back(), "p39.png");
  EXPECT_LE(workspace->_home_photo_cache.size(), 90u);
}

TEST_F(RecentGalleryTest, EmptyStateAndPlaceholderTiles) {
  TempDir dir;
  output_dir = (dir / "missing").string();
  make();
  workspace->_render_gallery();
  auto kids = children();
  ASSERT_EQ(kids.size(), 1u);
  EXPECT_EQ(interp.call({kids[0], "cget", "-text"}).str(),
            "暂无作品，完成生成后会自动显示在这里。");

  const fs::path video = dir.write("clip.mp4", "not a picture");
  const fs::path gone = dir / "gone.png";
  const fs::path good = pictures(dir, 1)[0];
  previews = {video, gone, good};
  workspace->_render_gallery();
  EXPECT_EQ(captions(), (std::vector<std::string>{"p0.png", "gone.png", "clip.mp4"}));
  int placeholders = 0;
  for (const std::string& tile : children()) {
    const auto parts = interp.call({"winfo", "children", tile}).as_strings();
    const std::string text = interp.call({parts[0], "cget", "-text"}).str();
    if (text == "视频 / 文件") {
      ++placeholders;
      EXPECT_EQ(interp.call({"bind", parts[0], "<Button-1>"}).str(), "");
    } else {
      EXPECT_EQ(interp.call({parts[0], "cget", "-cursor"}).str(), "hand2");
      interp.call({"event", "generate", parts[0], "<Button-1>"});
    }
  }
  EXPECT_EQ(placeholders, 2);
  EXPECT_EQ(opened, std::vector<fs::path>{good});
}

TEST_F(RecentGalleryTest, TheThumbnailCacheIsPrunedToTheTilesOnShow) {
  TempDir dir;
  make();
  const std::size_t images_before = interp.call({"image", "names"}).as_strings().size();
  auto made = pictures(dir, 36);
  for (int round = 0; round < 3; ++round) {
    // Every file rewritten: new times, new thumbnails.
    for (std::size_t i = 0; i < made.size(); ++i)
      fs::last_write_time(made[i], fs::file_time_type(std::chrono::seconds(
                                       1'800'000'000 + round * 100 + static_cast<int>(i))));
    previews = made;
    ++revision;
    workspace->_render_gallery();
    EXPECT_LE(workspace->_home_photo_cache.size(), 90u) << round;
  }
  // The third rebuild brought it above 90: only the tiles on show stay.
  EXPECT_LE(workspace->_home_photo_cache.size(), 36u);
  EXPECT_LE(interp.call({"image", "names"}).as_strings().size(), images_before + 36 + 36);
}

TEST_F(RecentGalleryTest, SizeChangesAreDebouncedIntoOneRender) {
  TempDir dir;
  make();
  ASSERT_EQ(children().size(), 1u);  // the empty state
  previews = pictures(dir, 2);
  for (int i = 0; i < 5; ++i) workspace->_schedule_gallery();
  // Five changes leave one render waiting on its timer, and nothing drawn yet.
  EXPECT_EQ(children().size(), 1u);
  EXPECT_TRUE(workspace->render_job.has_value());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (workspace->render_job.has_value() && std::chrono::steady_clock::now() < until) {
    interp.update();
  }
  EXPECT_FALSE(workspace->render_job.has_value());
  EXPECT_EQ(captions(), (std::vector<std::string>{"p1.png", "p0.png"}));
}

}  // namespace
}  // namespace velmar::testing
