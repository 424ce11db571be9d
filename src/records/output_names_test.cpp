/*
 * Checks reservations and the final rename against a real temporary folder: names are held,
 * released, moved between objects and taken by other files on disk. The assertions look at the
 * chosen path, at the process-wide set through is_output_name_reserved, and at the file contents
 * after a rename.
 */
#include "records/output_names.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

TEST(OutputNamesTest, AHeldNameIsNotHandedOutAgainUntilReleased) {
  TempDir dir;
  OutputNameReservation first = reserve_output_name(dir / "鞋-video.mp4");
  OutputNameReservation second = reserve_output_name(dir / "鞋-video.mp4");
  // Letter case does not make another name.
  OutputNameReservation third = reserve_output_name(dir / "鞋-VIDEO.mp4");
  EXPECT_EQ(first.path(), dir / "鞋-video.mp4");
  EXPECT_EQ(second.path(), dir / "鞋-video_2.mp4");
  // The first two reservations already hold the lower-cased forms of the plain name and of "_2",
  // so "_3" is the first free one, spelled with the capitals asked for.
  EXPECT_EQ(third.path(), dir / "鞋-VIDEO_3.mp4");
  EXPECT_TRUE(is_output_name_reserved(dir / "鞋-VIDEO.MP4"));
  first.release();
  EXPECT_FALSE(is_output_name_reserved(dir / "鞋-video.mp4"));
  // The reservation here is a temporary, so the name is free again at the end of the statement.
  EXPECT_EQ(reserve_output_name(dir / "鞋-video.mp4").path(), dir / "鞋-video.mp4");
  // Nothing was created on disk.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(OutputNamesTest, ANameOnDiskIsSkippedAndAMovedReservationStaysHeld) {
  TempDir dir;
  dir.write("a.mp4", "old");
  OutputNameReservation held;
  {
    OutputNameReservation inner = reserve_output_name(dir / "a.mp4");
    EXPECT_EQ(inner.path(), dir / "a_2.mp4");
    // inner is destroyed at the end of the block; since the move emptied it, its destructor must
    // leave a_2.mp4 reserved for held.
    held = std::move(inner);
  }
  EXPECT_TRUE(is_output_name_reserved(dir / "a_2.mp4"));
  EXPECT_EQ(reserve_output_name(dir / "a.mp4").path(), dir / "a_3.mp4");
}

TEST(OutputNamesTest, TheRenameNeverReplacesAFileThatAppearedMeanwhile) {
  TempDir dir;
  OutputNameReservation reservation = reserve_output_name(dir / "clip.mp4");
  const fs::path part = dir.write("clip.mp4.7.part", "new video");
  // Someone else writes the name after it was reserved.
  dir.write("clip.mp4", "someone else's file");
  std::vector<std::pair<fs::path, fs::path>> clashes;
  const fs::path saved = rename_no_replace(
      part, reservation,
      [&](const fs::path& taken, const fs::path& chosen) { clashes.emplace_back(taken, chosen); });
  EXPECT_EQ(saved, dir / "clip_2.mp4");
  EXPECT_EQ(read_file_bytes(dir / "clip.mp4"), "someone else's file");
  EXPECT_EQ(read_file_bytes(saved), "new video");
  EXPECT_FALSE(fs::exists(part));
  ASSERT_EQ(clashes.size(), 1u);
  EXPECT_EQ(clashes[0].first, dir / "clip.mp4");
  EXPECT_EQ(clashes[0].second, dir / "clip_2.mp4");
  // The reservation follows the file: the old name is given back, the new one held.
  EXPECT_EQ(reservation.path(), saved);
  EXPECT_FALSE(is_output_name_reserved(dir / "clip.mp4"));
  EXPECT_TRUE(is_output_name_reserved(saved));
}

TEST(OutputNamesTest, ARenameWithoutClashKeepsTheNameAndAMissingFileFails) {
  TempDir dir;
  OutputNameReservation reservation = reserve_output_name(dir / "b.mp4");
  const fs::path part = dir.write("b.mp4.1.part", "x");
  bool told = false;
  EXPECT_EQ(
      rename_no_replace(part, reservation, [&](const fs::path&, const fs::path&) { told = true; }),
      dir / "b.mp4");
  EXPECT_FALSE(told);
  OutputNameReservation other = reserve_output_name(dir / "c.mp4");
  // A missing source fails with another error than EEXIST, so it ends in Error instead of another
  // round with a new name.
  EXPECT_THROW(rename_no_replace(dir / "missing.part", other), Error);
  // A reservation that holds nothing is refused before b.mp4 is touched.
  OutputNameReservation none;
  EXPECT_THROW(rename_no_replace(dir / "b.mp4", none), Error);
}

TEST(OutputNamesTest, ThreadsReservingOneNameGetDistinctNames) {
  TempDir dir;
  constexpr int kThreads = 8;
  // Sized before the threads start, so each one assigns to its own element and the vector never
  // reallocates under them.
  std::vector<OutputNameReservation> got(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] { got[i] = reserve_output_name(dir / "same.mp4"); });
  }
  for (std::thread& t : threads) t.join();
  // Equal paths would collapse in the set and leave fewer than 8 entries.
  std::set<fs::path> distinct;
  for (const OutputNameReservation& r : got) distinct.insert(r.path());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads));
}

}  // namespace
}  // namespace velmar
