#include "workspace_logic/output_scan_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "testing/temp_dir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

void set_time(const fs::path& file, int seconds) {
  fs::last_write_time(file, fs::file_time_type(std::chrono::seconds(1'700'000'000 + seconds)));
}

TEST(OutputScanCacheTest, AnUnchangedTreeIsWalkedOnceAndEveryKindOfChangeWalksAgain) {
  TempDir dir;
  set_time(dir.write("a/1.png", ""), 1);
  set_time(dir.write("b/2.png", ""), 2);
  OutputScanCache cache;
  const std::string root = dir.path().string();
  EXPECT_EQ(cache.scan(root).size(), 2u);
  EXPECT_EQ(cache.scan(root), scan_output_images(root));
  EXPECT_EQ(cache.walks(), 1);

  struct Change {
    const char* what;
    std::function<void()> make;
  };
  const Change changes[] = {
      {"times of a file", [&] { set_time(dir / "a/1.png", 9); }},
      {"contents rewritten in place",
       [&] { std::ofstream(dir / "b/2.png", std::ios::binary | std::ios::app) << "x"; }},
      {"a new file", [&] { set_time(dir.write("a/3.png", ""), 3); }},
      {"a new folder", [&] { set_time(dir.write("c/d/4.png", ""), 4); }},
      {"a file in the new folder", [&] { set_time(dir.write("c/d/5.png", ""), 5); }},
      {"a rename", [&] { fs::rename(dir / "a/3.png", dir / "b/3.png"); }},
      {"a removal", [&] { fs::remove(dir / "b/3.png"); }},
      {"a folder removed", [&] { fs::remove_all(dir / "c"); }},
  };
  int walks = cache.walks();
  for (const Change& change : changes) {
    change.make();
    EXPECT_EQ(cache.scan(root), scan_output_images(root)) << change.what;
    EXPECT_EQ(cache.walks(), ++walks) << change.what;
    cache.scan(root);
    EXPECT_EQ(cache.walks(), walks) << change.what << ": walked again without a change";
  }
  // Another root is walked at once.
  TempDir other;
  EXPECT_TRUE(cache.scan(other.path().string()).empty());
  EXPECT_EQ(cache.walks(), ++walks);
}

TEST(OutputScanCacheTest, MissingRootsAndLinkedImagesAreWalkedEveryTime) {
  TempDir dir;
  OutputScanCache cache;
  const std::string missing = (dir / "out").string();
  EXPECT_TRUE(cache.scan(missing).empty());
  set_time(dir.write("out/1.png", ""), 1);
  EXPECT_EQ(cache.scan(missing).size(), 1u);
  TempDir outside;
  set_time(outside.write("target.png", ""), 2);
  fs::create_symlink(outside / "target.png", dir / "out/link.png");
  EXPECT_EQ(cache.scan(missing).size(), 2u);
  const int walks = cache.walks();
  set_time(outside / "target.png", 50);  // outside every watched folder
  EXPECT_EQ(cache.scan(missing), scan_output_images(missing));
  EXPECT_EQ(cache.walks(), walks + 1);
}

TEST(OutputScanCacheTest, AFolderAboveTheRootMovedAwayOrReplacedWalksAgain) {
  TempDir dir;
  set_time(dir.write("p/out/1.png", ""), 1);
  OutputScanCache cache;
  const std::string root = (dir / "p/out").string();
  EXPECT_EQ(cache.scan(root).size(), 1u);
  fs::rename(dir / "p", dir / "q");
  EXPECT_TRUE(cache.scan(root).empty()) << "the folder is no longer at its path";
  set_time(dir.write("p/out/2.png", ""), 2);
  EXPECT_EQ(cache.scan(root), scan_output_images(root));
  EXPECT_EQ(cache.scan(root).size(), 1u);
  fs::rename(dir / "p", dir / "r");
  fs::rename(dir / "q", dir / "p");
  EXPECT_EQ(cache.scan(root), scan_output_images(root)) << "the first folder moved back";
}

TEST(OutputScanCacheTest, AnOutputFolderThatIsALinkIsWatchedThroughIt) {
  TempDir dir;
  TempDir target;
  set_time(target.write("1.png", ""), 1);
  fs::create_directory_symlink(target.path(), dir / "out");
  OutputScanCache cache;
  const std::string root = (dir / "out").string();
  EXPECT_EQ(cache.scan(root).size(), 1u);
  cache.scan(root);
  EXPECT_EQ(cache.walks(), 1);
  set_time(target.write("2.png", ""), 2);
  EXPECT_EQ(cache.scan(root), scan_output_images(root));
  EXPECT_EQ(cache.scan(root).size(), 2u);
  EXPECT_EQ(cache.walks(), 2);
}

}  // namespace
}  // namespace velmar
