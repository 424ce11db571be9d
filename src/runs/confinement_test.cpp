/*
 * Checks lies_within against a real temporary folder tree, because the answer depends on what is
 * on disk as well as on how a path is spelled. The first test runs a table of path and folder
 * pairs through one assertion. The second puts a directory link inside the folder and shows that
 * the link's target decides.
 */
#include "runs/confinement.h"

#include <gtest/gtest.h>

#include <system_error>

#include "testing/temp_dir.h"

namespace velmar::runs {
namespace {

namespace fs = std::filesystem;

TEST(LiesWithin, FoldersThatExistOrNotWithAndWithoutTrailingSeparator) {
  TempDir dir;
  fs::create_directories(dir / "out" / "shoe");
  dir.write("out/shoe/a.jpg", "x");
  // The name starts with "out", so comparing plain text prefixes would wrongly place this file
  // inside the folder out.
  dir.write("outside.jpg", "x");
  // Kept as text so the cases can append trailing separators and dot-dot parts exactly as spelled.
  const std::string root = dir.path().string();
  struct Case {
    const char* name;
    std::string path;
    std::string folder;
    bool within;
  };
  const Case cases[] = {
      {"file below an existing folder", root + "/out/shoe/a.jpg", root + "/out", true},
      {"the folder itself", root + "/out", root + "/out", true},
      {"the folder itself, folder with separator", root + "/out", root + "/out/", true},
      {"the folder with separator, folder without", root + "/out/", root + "/out", true},
      {"missing folder equal to the path, trailing separator", root + "/gone/", root + "/gone/",
       true},
      {"missing folder equal to the path without it", root + "/gone", root + "/gone/", true},
      {"below a missing folder with separator", root + "/gone/x.jpg", root + "/gone/", true},
      {"a sibling sharing the folder's name as prefix", root + "/outside.jpg", root + "/out",
       false},
      {"a sibling of a missing folder", root + "/gonex/a.jpg", root + "/gone/", false},
      {"the parent of the folder", root, root + "/out/", false},
      {"dot-dot out of the folder", root + "/out/../outside.jpg", root + "/out", false},
      {"dot-dot out of a missing folder", root + "/gone/../../x.jpg", root + "/gone/", false},
      {"a name beginning with two dots stays inside", root + "/out/..x", root + "/out", true},
      {"empty path", "", root + "/out", false},
      {"empty folder", root + "/out/shoe/a.jpg", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lies_within(c.path, c.folder), c.within) << c.name;
  }
}

TEST(LiesWithin, LinksAreFollowedBeforeTheComparison) {
  TempDir dir;
  fs::create_directories(dir / "out");
  fs::create_directories(dir / "elsewhere");
  dir.write("elsewhere/a.jpg", "x");
  std::error_code error;
  fs::create_directory_symlink(dir / "elsewhere", dir / "out" / "link", error);
  // Without the link the checks below would prove nothing, so the test ends here if it could not
  // be made.
  ASSERT_FALSE(error);
  // Spelled below out, but the link leads to elsewhere/a.jpg, so only elsewhere contains it.
  EXPECT_FALSE(lies_within(dir / "out" / "link" / "a.jpg", dir / "out"));
  EXPECT_TRUE(lies_within(dir / "out" / "link" / "a.jpg", dir / "elsewhere/"));
}

}  // namespace
}  // namespace velmar::runs
