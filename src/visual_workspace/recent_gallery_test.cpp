#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "images/thumbnail_test_support.h"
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

TEST_F(RecentGalleryTest, TheWheelOverTheHomePageBringsEveryRowOfTheStripIntoView) {
  TempDir dir;
  previews = pictures(dir, 36);
  top.geometry("922x522");  // the body of a 1100x700 window beside the sidebar, below the header
  make();
  workspace->_render_gallery();
  settle();
  tk::Canvas& canvas = workspace->home_canvas();
  const auto top_of_view = [&] { return std::stod(canvas.call({"yview"}).as_strings().at(0)); };
  const auto bottom_in_view = [&](tk::Widget& widget) {
    return widget.winfo_rooty() + widget.winfo_height() <=
           canvas.winfo_rooty() + canvas.winfo_height();
  };
  const std::vector<std::string> tiles = children();
  ASSERT_EQ(tiles.size(), 36u);
  const auto last_tile = tk::Widget::reference(interp, tiles.back());
  ASSERT_FALSE(bottom_in_view(*last_tile)) << "the strip must run below the view";
  // Over the sidebar the wheel leaves the page alone.
  workspace->nav().event_generate("<Button-5>");
  EXPECT_EQ(top_of_view(), 0.0);
  // Over a card, then over a tile, downwards until the view stops.
  workspace->cards[0]->event_generate("<MouseWheel>", {{"-delta", -120}});
  settle();
  EXPECT_GT(top_of_view(), 0.0);
  double before = -1;
  for (int i = 0; i < 100 && top_of_view() != before; ++i) {
    before = top_of_view();
    last_tile->event_generate("<Button-5>");
    settle();
  }
  EXPECT_TRUE(bottom_in_view(*last_tile));
  EXPECT_TRUE(bottom_in_view(*workspace->works));
  // And back up to the page's top.
  for (int i = 0; i < 100 && top_of_view() > 0.0; ++i) workspace->cards[0]->event_generate("<Button-4>");
  EXPECT_EQ(top_of_view(), 0.0);
}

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
  ASSERT_TRUE(wait_pictures());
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
  EXPECT_EQ(placeholders, 1) << "only the file that is gone; the video shows its tile";
  EXPECT_EQ(opened, (std::vector<fs::path>{good, video}));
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
    ASSERT_TRUE(wait_pictures()) << round;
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

/// The strip with decodes held until the test lets them go.
class HeldGalleryTest : public RecentGalleryTest {
 protected:
  void SetUp() override {
    RecentGalleryTest::SetUp();
    // Posted results run only inside `pump_until`, which counts them.
    ui_pump.stop();
    thumbnails = std::make_shared<ThumbnailWorker>(ThumbnailWorkerSettings{
        .decoder = held, .cache = std::make_shared<ThumbnailCache>(8u << 20), .threads = 3});
  }
  void TearDown() override {
    held->let_all_go();
    RecentGalleryTest::TearDown();
  }
  /// The workspace with the strip laid out at its final width (the debounced render of its
  /// first size change done), still showing no previews.
  void make_laid_out() {
    make();
    ASSERT_TRUE(pump_until([&] { return !workspace->render_job; }));
  }
  /// A 4 × 4 picture of one colour (its red channel `red`) named `name`.
  fs::path picture(const TempDir& dir, const std::string& name, std::uint8_t red) {
    return dir.write(name, flat_png(4, 4, red, 10, 10));
  }
  /// The picture label of each tile, in tile order.
  std::vector<std::string> picture_labels() {
    std::vector<std::string> labels;
    for (const std::string& tile : children())
      labels.push_back(interp.call({"winfo", "children", tile}).as_strings().at(0));
    return labels;
  }
  /// The red channel at the centre of the picture `label` shows; -1 while it shows none
  /// (the blank square of a decode on its way has no cursor).
  int red_on(const std::string& label) {
    if (interp.call({label, "cget", "-cursor"}).str() != "hand2") return -1;
    const std::string image = interp.call({label, "cget", "-image"}).str();
    return std::stoi(interp.call({image, "get", 90, 90}).as_strings().at(0));
  }

  std::shared_ptr<test_images::HeldThumbnailDecoder> held =
      std::make_shared<test_images::HeldThumbnailDecoder>();
};

TEST_F(HeldGalleryTest, TheEventLoopRunsWhileThePicturesDecode) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(make_laid_out());
  previews = {picture(dir, "a.png", 10), picture(dir, "b.png", 20)};
  workspace->_render_gallery();
  ASSERT_TRUE(held->wait_started(previews[0]));
  // The strip stands with its tiles and captions while the decodes are held.
  EXPECT_EQ(captions(), (std::vector<std::string>{"b.png", "a.png"}));
  bool ran = false;
  top.after(0, [&] { ran = true; });
  ASSERT_TRUE(pump_until([&] { return ran; }));
  EXPECT_EQ(held->finished(), 0);
  EXPECT_TRUE(workspace->home_photos.empty());
  EXPECT_EQ(workspace->home_pictures().waiting(), 2u);
  held->let_all_go();
  ASSERT_TRUE(wait_pictures());
  EXPECT_EQ(workspace->home_photos.size(), 2u);
}

TEST_F(HeldGalleryTest, PicturesReleasedOutOfOrderLandOnTheirOwnTiles) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(make_laid_out());
  previews = {picture(dir, "a.png", 10), picture(dir, "b.png", 60), picture(dir, "c.png", 120)};
  workspace->_render_gallery();
  const std::vector<std::string> labels = picture_labels();  // c, b, a
  ASSERT_EQ(labels.size(), 3u);
  // a, then c, then b: each lands on its own tile, the others still wait.
  const struct {
    std::size_t file;
    std::size_t tile;
    std::vector<int> reds;
  } steps[] = {{0, 2, {-1, -1, 10}}, {2, 0, {120, -1, 10}}, {1, 1, {120, 60, 10}}};
  for (const auto& step : steps) {
    held->let_go(previews[step.file]);
    ASSERT_TRUE(pump_until([&] { return red_on(labels[step.tile]) != -1; })) << step.file;
    std::vector<int> reds;
    for (const std::string& label : labels) reds.push_back(red_on(label));
    EXPECT_EQ(reds, step.reds) << step.file;
  }
  EXPECT_EQ(workspace->home_pictures().waiting(), 0u);
  // The next render of the same files takes them from the kept photos, at once.
  ++revision;
  workspace->_render_gallery();
  EXPECT_EQ(workspace->home_pictures().waiting(), 0u);
  EXPECT_EQ(workspace->home_photos.size(), 3u);
}

TEST_F(HeldGalleryTest, AResultOfAnEarlierRenderIsDroppedAndAFailureShowsThePlaceholder) {
  TempDir dir;
  const fs::path old_file = picture(dir, "old.png", 10);
  ASSERT_NO_FATAL_FAILURE(make_laid_out());
  previews = {old_file};
  workspace->_render_gallery();
  ASSERT_TRUE(held->wait_started(old_file));
  const fs::path broken = picture(dir, "broken.png", 30);
  const fs::path fresh = picture(dir, "new.png", 200);
  held->fail(broken);
  previews = {broken, fresh};
  ++revision;
  workspace->_render_gallery();
  const std::vector<std::string> labels = picture_labels();  // new, broken
  ASSERT_EQ(labels.size(), 2u);
  // The old render's decode finishes and posts; its result lands nowhere.
  const std::size_t drained = drained_calls;
  held->let_go(old_file);
  ASSERT_TRUE(pump_until([&] { return held->finished() == 1 && drained_calls > drained; }));
  EXPECT_TRUE(workspace->home_photos.empty());
  EXPECT_EQ(red_on(labels[0]), -1);
  EXPECT_EQ(red_on(labels[1]), -1);
  held->let_go(fresh);
  held->let_go(broken);
  ASSERT_TRUE(wait_pictures());
  EXPECT_EQ(red_on(labels[0]), 200);
  EXPECT_EQ(interp.call({labels[1], "cget", "-text"}).str(), "视频 / 文件");
  EXPECT_EQ(interp.call({"bind", labels[1], "<Button-1>"}).str(), "");
  EXPECT_EQ(workspace->home_photos.size(), 1u);
  EXPECT_EQ(workspace->_home_photo_cache.size(), 1u);
}

TEST_F(HeldGalleryTest, AVideoGetsTheEditorsVideoTileAtOnceWithoutADecode) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(make_laid_out());
  const fs::path video = dir.write("clip.MP4", "not a picture");
  const fs::path still = picture(dir, "still.png", 40);
  previews = {still, video};
  workspace->_render_gallery();
  const std::vector<std::string> labels = picture_labels();  // clip, still
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(interp.call({labels[0], "cget", "-text"}).str(), "");
  const std::string photo = interp.call({labels[0], "cget", "-image"}).str();
  EXPECT_EQ(interp.call({"image", "width", photo}).as_int(), kVideoTileSize.width);
  EXPECT_EQ(interp.call({"image", "height", photo}).as_int(), kVideoTileSize.height);
  EXPECT_EQ(interp.call({photo, "get", 50, 63}).as_strings(),
            (std::vector<std::string>{"22", "119", "255"}))
      << "the blue disc of the editor grid's video tile";
  EXPECT_EQ(workspace->home_pictures().waiting(), 1u) << "only the picture is asked for";
  EXPECT_EQ(interp.call({labels[0], "cget", "-cursor"}).str(), "hand2");
  interp.call({"event", "generate", labels[0], "<Button-1>"});
  EXPECT_EQ(opened, std::vector<fs::path>{video});
  held->let_all_go();
  ASSERT_TRUE(wait_pictures());
  EXPECT_EQ(red_on(labels[1]), 40);
  EXPECT_EQ(held->started(video), 0);
}

TEST_F(HeldGalleryTest, TheWorkspacesEndDropsTheQueuedDecodes) {
  TempDir dir;
  std::vector<fs::path> made;
  for (int i = 0; i < 6; ++i) made.push_back(picture(dir, "q" + std::to_string(i) + ".png", 9));
  ASSERT_NO_FATAL_FAILURE(make_laid_out());
  previews = made;
  workspace->_render_gallery();
  // Three threads take three; the other three wait in the queue until the end.
  ASSERT_TRUE(pump_until([&] { return thumbnails->queued() == 3; }));
  workspace.reset();
  EXPECT_EQ(thumbnails->queued(), 0u);
}

}  // namespace
}  // namespace velmar::testing
