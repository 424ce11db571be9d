/*
 * Checks the filter for unreadable input images on real files in a temporary folder, with recorded
 * events in place of the window and the run log. One test covers which images and groups survive
 * and the exact line written, the other how that line is shortened for many files.
 */
#include "runs/batch_preparation.h"

#include <gtest/gtest.h>

#include "runs/test_support.h"
#include "testing/fake_image_service.h"
#include "testing/temp_dir.h"

namespace velmar::runs {
namespace {

namespace fs = std::filesystem;

TEST(ReadableProductGroups, ImagesTheUploadDecodersRefuseAreLeftOutWithOneLine) {
  TempDir dir;
  const fs::path good = dir.write("cup_1.png", fake_png_bytes(4, 4));
  const fs::path other = dir.write("cup_2.png", fake_png_bytes(4, 4));
  const fs::path empty = dir.write("空文件_1.jpg", "");
  const fs::path text = dir.write("mug.png", "not an image");
  std::vector<ProductGroup> groups = {
      {"cup", {good, empty, other}, "cup"},
      {"空文件", {empty}, "空文件"},
      {"mug", {text}, "mug"},
  };
  test::RecordingEvents events;
  const std::vector<ProductGroup> kept = readable_product_groups(groups, events);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].images, (std::vector<fs::path>{good, other}));
  // The empty file belongs to two groups, so its name stands twice; names follow the order of the
  // groups.
  EXPECT_EQ(events.window_lines(),
            std::vector<std::string>{"已跳过无法读取的图片：空文件_1.jpg、空文件_1.jpg、mug.png"});
  EXPECT_TRUE(events.run_log_has("已跳过无法读取的图片：空文件_1.jpg"));

  // A second pass over the surviving groups must change nothing and write no line.
  test::RecordingEvents quiet;
  EXPECT_EQ(readable_product_groups(kept, quiet), kept);
  EXPECT_TRUE(quiet.window_lines().empty());
}

TEST(ReadableProductGroups, AMassOfUnreadableFilesIsNamedInPart) {
  TempDir dir;
  std::vector<ProductGroup> groups;
  for (int i = 0; i < 25; ++i) {
    const std::string name = "e" + std::to_string(i);
    groups.push_back({name, {dir.write(name + ".jpg", "")}, name});
  }
  test::RecordingEvents events;
  EXPECT_TRUE(readable_product_groups(groups, events).empty());
  ASSERT_EQ(events.window_lines().size(), 1u);
  const std::string line = events.window_lines()[0];
  // Names e0 to e9 fill the ten places, so e10 must not appear and the count gives all 25.
  EXPECT_NE(line.find("e9.jpg 等 25 张"), std::string::npos) << line;
  EXPECT_EQ(line.find("e10.jpg"), std::string::npos) << line;
}

}  // namespace
}  // namespace velmar::runs
