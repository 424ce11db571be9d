/*
 * Checks that the cached scan gives the same list as a fresh scan_output_images, and uses the
 * walks() counter to tell a reused list from a new walk. The first four tests change real
 * temporary folders under the system's folder watch. The last two put in a scripted watch whose
 * state the test shares, so that watches can be refused and a change reported at will. A scan has
 * to come before each change under test, because it is the scan that sets the watches and makes a
 * list that could be reused.
 */
#include "workspace_logic/output_scan_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing/temp_dir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

// Explicit times keep the newest-first order independent of how fast the files are written.
void set_time(const fs::path& file, int seconds) {
  fs::last_write_time(file, fs::file_time_type(std::chrono::seconds(1'700'000'000 + seconds)));
}

/// A folder watch the test drives: what was watched, whether watches can be set, and a
/// change reported on request.
struct ScriptedWatch : platform::FolderWatch {
  // Held by a shared_ptr because the cache takes ownership of the watch itself, while the test
  // still has to read and change this state.
  struct State {
    bool can_reset = true;
    int refuse_watch_number = -1;  // the watch (counted from 0 since the reset) that fails
    bool change = false;
    std::vector<std::pair<std::string, bool>> watched;  // folder name, follow_link
  };
  explicit ScriptedWatch(std::shared_ptr<State> state) : state(std::move(state)) {}
  bool reset() override {
    // Each walk starts with a reset, so the numbering of refuse_watch_number starts again at 0
    // with the root.
    state->watched.clear();
    return state->can_reset;
  }
  bool watch(const fs::path& folder, bool follow_link) override {
    // Taken before the folder is recorded, so the first folder gets 0; a refused folder is
    // recorded as well, and -1 matches none.
    const int number = static_cast<int>(state->watched.size());
    state->watched.emplace_back(folder.filename().string(), follow_link);
    return number != state->refuse_watch_number;
  }
  // Reports a requested change once and clears it, so one request causes one new walk.
  bool changed() override { return std::exchange(state->change, false); }
  std::shared_ptr<State> state;
};

TEST(OutputScanCacheTest, AnUnchangedTreeIsWalkedOnceAndEveryKindOfChangeWalksAgain) {
  TempDir dir;
  set_time(dir.write("a/1.png", ""), 1);
  set_time(dir.write("b/2.png", ""), 2);
  OutputScanCache cache;
  const std::string root = dir.path().string();
  EXPECT_EQ(cache.scan(root).size(), 2u);
  // The fresh walk on the right does not pass through the cache, so it leaves walks() at 1.
  EXPECT_EQ(cache.scan(root), scan_output_images(root));
  EXPECT_EQ(cache.walks(), 1);

  struct Change {
    const char* what;
    std::function<void()> make;
  };
  // The changes build on each other. The file in the new folder is noticed only if the walk made
  // for the new folder also set watches on c and c/d.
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
    // With nothing changed since the walk, this scan must reuse the list, so the walk's own
    // reading must not count as a change.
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
  // A missing root lists no folder and so sets no watch; the result is not kept, and the next scan
  // finds the folder created meanwhile.
  EXPECT_TRUE(cache.scan(missing).empty());
  set_time(dir.write("out/1.png", ""), 1);
  EXPECT_EQ(cache.scan(missing).size(), 1u);
  TempDir outside;
  set_time(outside.write("target.png", ""), 2);
  fs::create_symlink(outside / "target.png", dir / "out/link.png");
  EXPECT_EQ(cache.scan(missing).size(), 2u);
  // Counted after the walk that met the link. That walk left the list unusable for reuse, so the
  // next scan walks whatever the watches report.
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
  // Moving p changes no entry inside out, and p itself is not watched; the scan notices because
  // the root's path no longer leads to a folder.
  fs::rename(dir / "p", dir / "q");
  EXPECT_TRUE(cache.scan(root).empty()) << "the folder is no longer at its path";
  set_time(dir.write("p/out/2.png", ""), 2);
  EXPECT_EQ(cache.scan(root), scan_output_images(root));
  EXPECT_EQ(cache.scan(root).size(), 1u);
  fs::rename(dir / "p", dir / "r");
  fs::rename(dir / "q", dir / "p");
  // The path exists again but names another folder than the last walk listed, so the device and
  // inode comparison forces the walk.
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
  // Served from the list the scan before it made, which is why the total stays at 2 walks.
  EXPECT_EQ(cache.scan(root).size(), 2u);
  EXPECT_EQ(cache.walks(), 2);
}

TEST(OutputScanCacheTest, EveryWalkedFolderIsWatchedAndOnlyTheRootThroughALink) {
  TempDir dir;
  set_time(dir.write("out/a/1.png", ""), 1);
  set_time(dir.write("out/b/2.png", ""), 2);
  auto state = std::make_shared<ScriptedWatch::State>();
  OutputScanCache cache(std::make_unique<ScriptedWatch>(state));
  const std::string root = (dir / "out").string();
  EXPECT_EQ(cache.scan(root).size(), 2u);
  ASSERT_EQ(state->watched.size(), 3u);
  // The root is listed first and is the one folder watched with follow_link true; a and b come
  // after it with false.
  EXPECT_EQ(state->watched[0], std::make_pair(std::string("out"), true));
  EXPECT_FALSE(state->watched[1].second);
  EXPECT_FALSE(state->watched[2].second);
  cache.scan(root);
  EXPECT_EQ(cache.walks(), 1);
  state->change = true;
  cache.scan(root);
  EXPECT_EQ(cache.walks(), 2) << "a reported change walks again";
}

TEST(OutputScanCacheTest, WatchesThatCannotBeSetWalkEveryTime) {
  TempDir dir;
  set_time(dir.write("out/a/1.png", ""), 1);
  const std::string root = (dir / "out").string();
  struct Case {
    const char* what;
    bool can_reset;
    int refuse_watch_number;
  };
  // In the scripted numbering 0 is out and 1 is out/a. One refused watch is enough to keep the
  // whole list from being reused, since changes in that folder would go unreported.
  for (const Case& each : {Case{"no watch at all", false, -1}, Case{"the root refused", true, 0},
                           Case{"a folder below refused", true, 1}}) {
    auto state = std::make_shared<ScriptedWatch::State>();
    state->can_reset = each.can_reset;
    state->refuse_watch_number = each.refuse_watch_number;
    OutputScanCache cache(std::make_unique<ScriptedWatch>(state));
    cache.scan(root);
    EXPECT_EQ(cache.scan(root).size(), 1u) << each.what;
    EXPECT_EQ(cache.walks(), 2) << each.what;
  }
}

}  // namespace
}  // namespace velmar
