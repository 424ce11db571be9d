/*
 * Exercises the file helpers of the updater on real files in temporary folders. The copy test
 * builds one source with a known mode and modification time, then runs both copy functions over
 * the same three starting states of the target. The remaining tests cover failed replacements,
 * renaming over a live file, and the lifetime of a working folder. Checks go through lstat, so a
 * link left in place of a file is noticed.
 */
#include "runtime/update_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "platform/scoped_env_for_test.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

// Uses lstat so that a link at `path` is described itself; with stat, the S_ISREG check in
// expect_same_file would pass for a link to a regular file.
struct stat status_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

/// A source file with mode 0751 and an old modification time (reading it may change its
/// access time, so that one is not compared).
std::filesystem::path old_source(const TempDir& folder) {
  const std::filesystem::path source = folder.write("source.bin", std::string(3 << 20, 's'));
  ::chmod(source.c_str(), 0751);
  // Element 0 is the access time, element 1 the modification time. The 456000 ns part makes a copy
  // that keeps whole seconds fail. The times are set after the write, which would otherwise reset
  // them.
  const timespec times[2] = {{1600000000, 123}, {1650000000, 456000}};
  ::utimensat(AT_FDCWD, source.c_str(), times, 0);
  return source;
}

void expect_same_file(const std::filesystem::path& source, const std::filesystem::path& copy) {
  EXPECT_EQ(read_file_bytes(copy), read_file_bytes(source));
  const struct stat a = status_of(source);
  const struct stat b = status_of(copy);
  EXPECT_TRUE(S_ISREG(b.st_mode));
  // The mask 07777 covers the set-id and sticky bits besides the nine permission bits.
  EXPECT_EQ(b.st_mode & 07777, a.st_mode & 07777);
  EXPECT_EQ(b.st_mtim.tv_sec, a.st_mtim.tv_sec);
  EXPECT_EQ(b.st_mtim.tv_nsec, a.st_mtim.tv_nsec);
}

TEST(UpdateFiles, CopiesKeepBitsAndTimesAndNeverWriteThroughALink) {
  TempDir folder;
  const std::filesystem::path source = old_source(folder);
  const std::filesystem::path outside = folder.write("outside.txt", "outside");

  // Both functions share one signature, so one loop can hold them to the same contract through a
  // pointer.
  for (auto copy : {&copy_file_keeping_times, &replace_with_copy}) {
    const std::filesystem::path target = folder / "target.bin";
    // Clears what the previous function left; on the first pass nothing is there, and remove then
    // returns false without throwing.
    std::filesystem::remove(target);
    copy(source, target);
    expect_same_file(source, target);

    write_file_bytes(target, "a leftover");
    copy(source, target);
    expect_same_file(source, target);

    std::filesystem::remove(target);
    // A copy that opened the target for writing would follow this link and overwrite outside.txt,
    // which the last check of the loop would show.
    std::filesystem::create_symlink(outside, target);
    copy(source, target);
    expect_same_file(source, target);
    EXPECT_EQ(read_file_bytes(outside), "outside");
  }
}

TEST(UpdateFiles, AFailedReplaceLeavesTheTargetAndNoCopy) {
  TempDir folder;
  const std::filesystem::path target = folder.write("target.bin", "old");
  EXPECT_THROW(replace_with_copy(folder / "missing", target), Error);
  std::filesystem::create_directory(folder / "a folder");
  EXPECT_THROW(replace_with_copy(folder / "a folder", target), Error);
  std::filesystem::create_directory(folder / "in the way");
  EXPECT_THROW(replace_with_copy(target, folder / "in the way"), Error);
  EXPECT_EQ(read_file_bytes(target), "old");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    names.push_back(entry.path().filename().string());
  // directory_iterator gives no fixed order, so the names are sorted before comparing; a leftover
  // fresh copy would appear as an additional name.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a folder", "in the way", "target.bin"}));
}

TEST(UpdateFiles, RenameOverReplacesInOneStep) {
  TempDir folder;
  const std::filesystem::path live = folder.write("entry_catalog.json", "old");
  const std::filesystem::path next = folder.write("entry_catalog.json.updating", "new");
  rename_over(next, live);
  EXPECT_EQ(read_file_bytes(live), "new");
  EXPECT_FALSE(std::filesystem::exists(next));
  // The first rename consumed `next`, so the second has no source and must leave the live file as
  // it is.
  EXPECT_THROW(rename_over(next, live), Error);
  EXPECT_EQ(read_file_bytes(live), "new");
}

TEST(UpdateFiles, AWorkingFolderIsPrivateAndGoesWithItsContent) {
  TempDir temp;
  platform::ScopedEnv tmpdir("TMPDIR", temp.path().string());
  std::filesystem::path kept;
  {
    WorkingFolder work("velm_entry_update_");
    kept = work.path();
    EXPECT_EQ(kept.parent_path(), temp.path());
    EXPECT_TRUE(kept.filename().string().starts_with("velm_entry_update_"));
    EXPECT_EQ(kept.filename().string().size(), std::string("velm_entry_update_").size() + 6);
    EXPECT_EQ(status_of(kept).st_mode & 0777, 0700u);
    write_file_bytes(kept / "entry_update.zip", "x");
    std::filesystem::create_directories(kept / "staging" / "ui_assets");
    // The link points at the folder that contains `kept`; a removal that followed it would delete
    // the surrounding temporary folder too.
    std::filesystem::create_directory_symlink(temp.path(), kept / "staging" / "link");
    WorkingFolder other("velm_entry_update_");
    EXPECT_NE(other.path(), kept);
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
  EXPECT_TRUE(std::filesystem::exists(temp.path())) << "links inside are not followed";
}

}  // namespace
}  // namespace velmar
