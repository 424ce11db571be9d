/*
 * Walks real temporary trees and compares the returned paths in order. The result is sorted by
 * modification time, so touch gives each file an explicit one, and a higher number means an
 * earlier place in the list. relative_names then cuts off the temporary folder, so that
 * expectations can be written as short relative paths.
 */
#include "workspace_logic/output_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

/// Writes an empty file and gives it a modification time `seconds` after a fixed moment.
fs::path touch(const TempDir& dir, const std::string& relative, int seconds) {
  const fs::path file = dir.write(relative, "");
  fs::last_write_time(file, fs::file_time_type(std::chrono::seconds(1'700'000'000 + seconds)));
  return file;
}

/// The found paths below `root`, as texts relative to it.
std::vector<std::string> relative_names(const std::vector<OutputImage>& found,
                                        const fs::path& root) {
  // The relative path is worked out from the text alone, without resolving links, and the order of
  // the scan is kept.
  std::vector<std::string> names;
  for (const OutputImage& image : found)
    names.push_back(image.path.lexically_relative(root).string());
  return names;
}

TEST(OutputScanTest, KeepsImagesBySuffixAndNameAndDropsTheProgramsOwnPictures) {
  TempDir dir;
  touch(dir, "A.PNG", 1);
  touch(dir, "b.Jpeg", 2);
  touch(dir, "c.gif", 3);
  touch(dir, "d.bmp", 4);
  // Only the part from the last dot counts, here ".part", so the file is left out.
  touch(dir, "e.png.part", 5);
  touch(dir, "sub/app_icon.png", 6);
  // Kept, because the program's own names are compared with case; the same holds for the folder
  // UI_Assets below.
  touch(dir, "sub/App_Icon.png", 7);
  touch(dir, "ui_assets/f.png", 8);
  touch(dir, "x/y/ui_assets/g.webp", 9);
  touch(dir, "UI_Assets/h.webp", 10);
  touch(dir, "sub/header_icon.png", 11);
  // A dot in first place starts no suffix, so this name does not count as an image.
  touch(dir, ".png", 12);
  const auto found = scan_output_images("  " + dir.path().string() + "\t");
  EXPECT_EQ(relative_names(found, dir.path()),
            (std::vector<std::string>{"UI_Assets/h.webp", "sub/App_Icon.png", "b.Jpeg", "A.PNG"}));
  for (const OutputImage& image : found) EXPECT_EQ(image.mtime_ns % 1'000'000'000, 0) << image.path;
}

TEST(OutputScanTest, RootsThatListNothing) {
  TempDir dir;
  touch(dir, "ui_assets/inner/a.png", 1);
  const fs::path file = touch(dir, "plain.png", 2);
  // The last root is not itself named ui_assets but lies below such a folder; one excluded
  // component anywhere in the root's path empties the list.
  const std::string cases[] = {"",
                               "   ",
                               (dir / "missing").string(),
                               file.string(),
                               (dir / "ui_assets").string(),
                               (dir / "ui_assets/inner").string()};
  for (const std::string& root : cases) EXPECT_TRUE(scan_output_images(root).empty()) << root;
}

TEST(OutputScanTest, EqualTimesKeepTheWalkOrderNewestFirstOtherwise) {
  TempDir dir;
  touch(dir, "b/2.png", 5);
  touch(dir, "a/1.png", 5);
  touch(dir, "a/0.png", 5);
  touch(dir, "z.png", 5);
  touch(dir, "old.png", 1);
  touch(dir, "new.png", 9);
  const auto names = relative_names(scan_output_images(dir.path().string()), dir.path());
  // Among the files with time 5, z.png leads because a folder's own files come before the folders
  // below it. Then a precedes b by name, and the stable sort keeps that order.
  EXPECT_EQ(names, (std::vector<std::string>{"new.png", "z.png", "a/0.png", "a/1.png", "b/2.png",
                                             "old.png"}));
  // A second walk gives the same order.
  EXPECT_EQ(relative_names(scan_output_images(dir.path().string()), dir.path()), names);
}

TEST(OutputScanTest, FollowsNoLinkedFolderAndSkipsUnlistableOnes) {
  TempDir dir;
  TempDir outside;
  touch(dir, "in/a.png", 1);
  touch(outside, "b.png", 2);
  // This link leads back to the root, so a walk that entered it would meet the same tree again.
  fs::create_directory_symlink(dir.path(), dir / "in/loop");
  fs::create_directory_symlink(outside.path(), dir / "away");
  touch(dir, "locked/c.png", 3);
  ::chmod((dir / "locked").c_str(), 0);
  // The walk has to run while locked has mode 0; the mode is restored before the checks, whatever
  // they find.
  const auto names = relative_names(scan_output_images(dir.path().string()), dir.path());
  ::chmod((dir / "locked").c_str(), 0755);
  // The superuser can list a folder in spite of its mode, so locked/c.png appears there, first
  // because it is newer.
  if (::geteuid() == 0) {
    EXPECT_EQ(names, (std::vector<std::string>{"locked/c.png", "in/a.png"}));
  } else {
    EXPECT_EQ(names, (std::vector<std::string>{"in/a.png"}));
  }
}

TEST(OutputScanTest, ARootIsListedAsWrittenThroughALinkOrFromTheWorkingFolder) {
  TempDir dir;
  TempDir target;
  touch(target, "a.png", 1);
  touch(target, "sub/b.png", 2);
  fs::create_directory_symlink(target.path(), dir / "out");
  struct Case {
    const char* what;
    std::string root;
    fs::path listed_under;
  };
  const Case cases[] = {
      {"an output folder that is a link", (dir / "out").string(), dir / "out"},
      {"blanks around it", " " + (dir / "out").string() + "\n", dir / "out"},
      {"relative to the working folder", "out", "out"},
  };
  // The working folder belongs to the whole process, so it is saved here and put back after the
  // loop; EXPECT_EQ lets the test go on to that line after a mismatch.
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  for (const Case& each : cases) {
    std::vector<fs::path> paths;
    for (const OutputImage& image : scan_output_images(each.root)) paths.push_back(image.path);
    EXPECT_EQ(paths,
              (std::vector<fs::path>{each.listed_under / "sub/b.png", each.listed_under / "a.png"}))
        << each.what;
  }
  fs::current_path(before);
}

}  // namespace
}  // namespace velmar
