/*
 * Checks how output file names are handed out to several runs at once, and how the two writers put
 * a file under such a name. Leases draw names from one ReservedOutputNames object; a lease is then
 * passed to save_new_output_bytes or move_new_output_file, where a file that appeared after the
 * reservation pushes the result to the next free name. Each test works in its own TempDir, so the
 * expected suffixes follow only from the files and reservations it makes itself.
 */
#include "records/reserved_output_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/path_text.h"
#include "records/atomic_writes.h"
#include "records/failures.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

// Sorted because directory_iterator gives entries in no defined order; subfolders are listed but
// not entered.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReservedOutputNames, TwoLeasesNeverShareANameAndGiveBackWhatTheyHold) {
  TempDir dir;
  dir.write("shoe_1.jpg", "on disk");
  ReservedOutputNames names;
  {
    // The inner scope ends both leases before the size is checked again below.
    OutputNameLease older(names);
    OutputNameLease newer(names);
    EXPECT_EQ(older.reserve(dir / "shoe_1.jpg"), dir / "shoe_1_2.jpg") << "a file on disk is taken";
    // Letter case does not make another name, in this run or in another one.
    EXPECT_EQ(older.reserve(dir / "SHOE_1_2.JPG"), dir / "SHOE_1_2_2.JPG");
    // "shoe_1.jpg" is on disk and "shoe_1_2.jpg" is held by the other lease, though no such file
    // exists, so the count goes on to 3.
    EXPECT_EQ(newer.reserve(dir / "shoe_1.jpg"), dir / "shoe_1_3.jpg");
    EXPECT_TRUE(names.is_reserved(dir / "Shoe_1_2.JPG"));
    // Two names held by `older` and one by `newer`.
    EXPECT_EQ(names.size(), 3u);

    // A name given back early is free again for any run.
    older.release(dir / "shoe_1_2.jpg");
    // What remains is "SHOE_1_2_2.JPG"; releasing one name leaves the lease's others alone.
    EXPECT_EQ(older.held(), 1u);
    // The search starts from the lowest suffix again instead of going on after 3.
    EXPECT_EQ(newer.reserve(dir / "shoe_1.jpg"), dir / "shoe_1_2.jpg");
  }
  EXPECT_EQ(names.size(), 0u) << "ended leases hold nothing";
  // Reserving creates no file, so with all leases ended only "shoe_1.jpg" on disk still counts and
  // the first answer comes back.
  OutputNameLease later(names);
  EXPECT_EQ(later.reserve(dir / "shoe_1.jpg"), dir / "shoe_1_2.jpg");
}

TEST(ReservedOutputNamesThreads, ManyRunsReservingOneNameAtOnceGetDistinctNames) {
  TempDir dir;
  ReservedOutputNames names;
  constexpr int RUNS = 8;
  constexpr int EACH = 25;
  // Sized before the threads start: each thread appends only to its own element, so the lists need
  // no lock.
  std::vector<std::vector<fs::path>> chosen(RUNS);
  {
    std::vector<std::unique_ptr<OutputNameLease>> leases;
    // All leases exist before the first thread starts, so this vector does not grow while threads
    // read it.
    for (int r = 0; r < RUNS; ++r) leases.push_back(std::make_unique<OutputNameLease>(names));
    std::vector<std::thread> threads;
    for (int r = 0; r < RUNS; ++r) {
      // `r` is captured by value because the loop changes it while earlier threads still run.
      threads.emplace_back([&, r] {
        for (int i = 0; i < EACH; ++i)
          chosen[r].push_back(leases[r]->reserve(dir / "text2image_00001.jpg"));
      });
    }
    // The lists may be read only after every thread has ended.
    for (auto& thread : threads) thread.join();
    std::set<std::string> distinct;
    for (const auto& run : chosen)
      for (const fs::path& path : run) distinct.insert(path.string());
    // The set drops repeats, so one name given out twice would leave fewer than 8 * 25 = 200
    // entries.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(RUNS * EACH));
    // The leases are still alive here, so every reservation still counts.
    EXPECT_EQ(names.size(), static_cast<std::size_t>(RUNS * EACH));
  }
  EXPECT_EQ(names.size(), 0u);
}

TEST(SaveNewOutputBytes, AFileThatAppearedUnderTheNameIsNeverReplaced) {
  TempDir dir;
  ReservedOutputNames names;
  OutputNameLease lease(names);
  const fs::path reserved = lease.reserve(dir / "shoe_1.jpg");
  // A free name is given unchanged, without a suffix. The later steps rely on it, hence ASSERT.
  ASSERT_EQ(reserved, dir / "shoe_1.jpg");
  // Another program (or a run of another process) writes the name after the reservation.
  dir.write("shoe_1.jpg", "not ours");
  std::vector<std::pair<fs::path, fs::path>> clashes;
  // The callback records each change of name as the pair of wanted and used path.
  const fs::path written = save_new_output_bytes(
      reserved, "image", lease,
      [&](const fs::path& wanted, const fs::path& used) { clashes.emplace_back(wanted, used); });
  EXPECT_EQ(written, dir / "shoe_1_2.jpg");
  EXPECT_EQ(read_file_bytes(dir / "shoe_1.jpg"), "not ours");
  EXPECT_EQ(read_file_bytes(written), "image");
  ASSERT_EQ(clashes.size(), 1u);
  EXPECT_EQ(clashes[0], std::make_pair(reserved, written));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"shoe_1.jpg", "shoe_1_2.jpg"}))
      << "no .part file stays";
}

TEST(SaveNewOutputBytes, PermanentFailureWaitsBetweenAttemptsAndRaisesTheSaveError) {
  TempDir dir;
  ReservedOutputNames names;
  OutputNameLease lease(names);
  // A regular file stands where the parent folder of "p.png" would have to be, so every attempt
  // fails in the same way.
  dir.write("blocker", "a file where the folder should be");
  FakeClock clock;
  try {
    // No clash callback is given; the fake clock takes the waits, so the test does not really
    // sleep.
    save_new_output_bytes(dir / "blocker" / "p.png", "bytes", lease, {}, 3, clock);
    FAIL() << "expected GeneratedImageSaveError";
  } catch (const GeneratedImageSaveError& error) {
    const std::string message = error.what();
    // rfind with position 0 can match only at the start, so this tests for the prefix; the next
    // check wants some detail after it.
    EXPECT_EQ(message.rfind(std::string(GENERATED_IMAGE_SAVE_FAILED_PREFIX), 0), 0u) << message;
    EXPECT_GT(message.size(), GENERATED_IMAGE_SAVE_FAILED_PREFIX.size());
  }
  // Three attempts have two gaps of one second each, and nothing is waited after the last failure.
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{1.0, 1.0}));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"blocker"});
}

TEST(MoveNewOutputFile, TheRenameNeverReplacesAFileThatAppearedMeanwhile) {
  TempDir dir;
  ReservedOutputNames names;
  OutputNameLease lease(names);
  const fs::path reserved = lease.reserve(dir / "clip.mp4");
  const fs::path part = dir.write("clip.mp4.7.part", "new video");
  // Someone else writes the name after it was reserved.
  dir.write("clip.mp4", "someone else's file");
  std::vector<std::pair<fs::path, fs::path>> clashes;
  const fs::path saved = move_new_output_file(
      part, reserved, lease,
      [&](const fs::path& taken, const fs::path& chosen) { clashes.emplace_back(taken, chosen); });
  EXPECT_EQ(saved, dir / "clip_2.mp4");
  EXPECT_EQ(read_file_bytes(dir / "clip.mp4"), "someone else's file");
  EXPECT_EQ(read_file_bytes(saved), "new video");
  // The file was moved, not copied.
  EXPECT_FALSE(fs::exists(part));
  ASSERT_EQ(clashes.size(), 1u);
  EXPECT_EQ(clashes[0], std::make_pair(dir / "clip.mp4", dir / "clip_2.mp4"));
  // The lease follows the file: the old name is given back, the new one held.
  EXPECT_FALSE(names.is_reserved(dir / "clip.mp4"));
  EXPECT_TRUE(lease.holds(saved));
  EXPECT_EQ(lease.held(), 1u);
}

TEST(MoveNewOutputFile, ARenameWithoutClashKeepsTheNameAndFailuresLeaveTheFile) {
  TempDir dir;
  ReservedOutputNames names;
  OutputNameLease lease(names);
  const fs::path reserved = lease.reserve(dir / "b.mp4");
  const fs::path part = dir.write("b.mp4.1.part", "x");
  bool told = false;
  // The callback runs only when the name changes, so `told` must stay false here.
  EXPECT_EQ(move_new_output_file(part, reserved, lease,
                                 [&](const fs::path&, const fs::path&) { told = true; }),
            dir / "b.mp4");
  EXPECT_FALSE(told);
  // A missing temporary file, and a name the lease does not hold, fail.
  const fs::path other = lease.reserve(dir / "c.mp4");
  // The target is properly reserved, so the missing source alone causes the failure.
  EXPECT_THROW(move_new_output_file(dir / "missing.part", other, lease), Error);
  const fs::path stray = dir.write("d.mp4.1.part", "y");
  // Here the source exists but "d.mp4" was never reserved; the refusal must neither use up the
  // source nor create the target.
  EXPECT_THROW(move_new_output_file(stray, dir / "d.mp4", lease), Error);
  EXPECT_TRUE(fs::exists(stray));
  EXPECT_FALSE(fs::exists(dir / "d.mp4"));
}

TEST(MoveNewOutputFile, AFailureNamesAFileNamedInGbkInItsCharacters) {
  TempDir dir;
  ReservedOutputNames names;
  OutputNameLease lease(names);
  // Two bytes per character, and not valid UTF-8, so a message can show the name only after
  // converting it.
  const std::string cup = "\xB1\xAD\xD7\xD3";  // "杯子" in GBK
  const fs::path reserved = lease.reserve(dir / fs::path(cup + ".mp4"));
  const fs::path stray = dir.write(fs::path(cup + "_2.mp4.1.part"), "y");
  struct Case {
    const char* name;
    fs::path temp;
    fs::path target;
    std::string message_start;
  };
  // Only the start of each message is compared. The first stops at the opening bracket, which
  // leaves the detail after it open.
  const Case cases[] = {
      {"a missing temporary file", dir / "missing.part", reserved,
       "无法保存文件：" + display_path_text(dir.path()) + "/杯子.mp4（"},
      {"a name the lease does not hold", stray, dir / fs::path(cup + "_2.mp4"),
       "没有为文件预留保存名称：杯子_2.mp4.1.part"},
  };
  for (const Case& c : cases) {
    try {
      move_new_output_file(c.temp, c.target, lease);
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const Error& error) {
      EXPECT_TRUE(std::string(error.what()).starts_with(c.message_start))
          << c.name << ": " << error.what();
    }
  }
  // The refused move left its source in place.
  EXPECT_TRUE(fs::exists(stray));
}

}  // namespace
}  // namespace velmar
