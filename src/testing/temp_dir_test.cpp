/*
 * Checks that a TempDir writes exact bytes into nested folders, differs from its neighbour and
 * deletes its tree without touching what links point to.
 */
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace velmar {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(TempDirTest, WritesNestedFilesAndRemovesEverything) {
  fs::path kept;
  {
    // The inner scope ends dir, so its removal can be checked through the copied path.
    TempDir dir;
    kept = dir.path();
    ASSERT_TRUE(fs::is_directory(kept));
    // The explicit length 3 keeps the zero byte, where a plain literal would stop.
    const fs::path file = dir.write("a/b/中文.txt", std::string("x\0y", 3));
    EXPECT_EQ(file, dir / "a/b/中文.txt");
    EXPECT_EQ(read_all(file), std::string("x\0y", 3));
    TempDir other;
    EXPECT_NE(other.path(), dir.path());
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(TempDirTest, RemovalDoesNotFollowLinks) {
  TempDir outside;
  const fs::path precious = outside.write("keep/precious.txt", "data");
  {
    TempDir dir;
    // One link to a folder and one to a file cover both kinds.
    fs::create_directory_symlink(outside / "keep", dir / "link");
    dir.write("sub/file.txt", "x");
    fs::create_symlink(precious, dir / "sub" / "file_link");
  }
  EXPECT_EQ(read_all(precious), "data");
}

}  // namespace
}  // namespace velmar
