/*
 * Runs the folder check on a real temporary folder and on three paths that cannot take a file.
 */
#include "video/output_folder.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

TEST(OutputFolderCheckTest, AFolderThatTakesAFileLeavesNothingBehind) {
  TempDir dir;
  EXPECT_EQ(output_folder_write_refusal(dir.path()), "");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(OutputFolderCheckTest, AFolderThatTakesNoFileIsNamedWithItsReason) {
  TempDir dir;
  const fs::path file = dir.write("a_file", "x");
  // /proc takes no new file, even for the superuser.
  for (const fs::path& folder : {fs::path("/proc"), file, dir / "missing"}) {
    // A plain file used as a folder gives ENOTDIR and a missing folder ENOENT; both map to the
    // same reason, so one expected text serves the whole loop.
    const std::string text = output_folder_write_refusal(folder);
    EXPECT_TRUE(starts_with(text, "无法在输出文件夹中创建文件（文件夹不存在或不接受新文件），"))
        << text;
    EXPECT_TRUE(contains(text, folder.string())) << text;
  }
}

}  // namespace
}  // namespace velmar
