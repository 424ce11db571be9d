/*
 * Runs save_result_image against a real temporary folder to pin down two promises: a failed write
 * leaves nothing behind, and a taken name keeps its file while the new image goes to the next free
 * one.
 */
#include "batch_mode/result_save.h"

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/text.h"
#include "testing/file_size_limit.h"
#include "testing/temp_dir.h"

namespace velmar::batch {
namespace {

namespace fs = std::filesystem;

TEST(SaveResultImage, AWriteCutShortLeavesNoFileUnderThePlannedName) {
  TempDir dir;
  const fs::path planned = dir / "p" / "x.jpg";
  const std::string image(300000, 'j');
  {
    // The 300000-byte image exceeds this 100000-byte limit, so the write fails partway; the block
    // ends the limit before the second save.
    const FileSizeLimit limit(100000);
    try {
      save_result_image(image, planned, Json::object(), "正常");
      ADD_FAILURE() << "saved";
    } catch (const Error& error) {
      EXPECT_TRUE(starts_with(error.what(), "无法写入图片文件：")) << error.what();
    }
  }
  // Empty means that the temporary file is gone too, not just the planned name.
  EXPECT_TRUE(fs::is_empty(dir / "p"));
  // A later query saves the good image under the planned name itself.
  EXPECT_EQ(save_result_image(image, planned, Json::object(), "正常"), planned);
  EXPECT_EQ(read_file_bytes(planned), image);
}

TEST(SaveResultImage, AnExistingFileIsNeverReplaced) {
  TempDir dir;
  const fs::path planned = dir / "p" / "x.jpg";
  fs::create_directories(planned.parent_path());
  write_file_bytes(planned, "older");
  EXPECT_EQ(save_result_image("new", planned, Json::object(), "正常"), dir / "p" / "x_2.jpg");
  EXPECT_EQ(read_file_bytes(planned), "older");
  EXPECT_EQ(read_file_bytes(dir / "p" / "x_2.jpg"), "new");
}

}  // namespace
}  // namespace velmar::batch
