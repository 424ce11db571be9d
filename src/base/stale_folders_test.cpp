#include "base/stale_folders.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "base/atomic_file.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;

constexpr std::string_view PREFIX = "vm_work_";

/// Sets the modification time of `path` itself (a link: the link) `age` ago.
void age_by(const fs::path& path, hours age) {
  const auto then = std::chrono::system_clock::now() - age;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(then.time_since_epoch());
  const struct timespec times[2] = {{seconds.count(), 0}, {seconds.count(), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

/// A folder `parent / name` holding a copy, a subfolder and a link to `outside` (all aged
/// `age`, the folder last, since adding entries changes its own time).
fs::path old_folder(const fs::path& parent, const std::string& name, const fs::path& outside,
                    hours age) {
  const fs::path folder = parent / name;
  fs::create_directories(folder / "inner");
  std::ofstream(folder / "ref_01_upload.jpg") << "jpeg";
  fs::create_directory_symlink(outside, folder / "link");
  fs::create_directory_symlink(outside, folder / "inner" / "link");
  for (const char* entry : {"ref_01_upload.jpg", "inner", "link"}) age_by(folder / entry, age);
  age_by(folder, age);
  return folder;
}

TEST(StaleFolders, OnlyTheUsersOwnFoldersUnchangedForTheAgeGoAndNoLinkIsFollowed) {
  // Each case makes one entry under the swept folder; `outside` holds the user's data that a
  // followed link would reach. Returns the entry, or nullopt where the case cannot be made.
  using Make = std::function<std::optional<fs::path>(const fs::path& parent, const fs::path& outside)>;
  struct Case {
    const char* name;
    Make make;
    std::string_view prefix;
    bool removed;
  };
  const Case cases[] = {
      {"an old folder goes with its content, links inside removed as links",
       [](const fs::path& parent, const fs::path& outside) {
         return old_folder(parent, "vm_work_left", outside, hours(25));
       },
       PREFIX, true},
      {"a folder changed within the age stays",
       [](const fs::path& parent, const fs::path& outside) {
         return old_folder(parent, "vm_work_recent", outside, hours(23));
       },
       PREFIX, false},
      {"an old folder with an entry changed just now is still in use",
       [](const fs::path& parent, const fs::path& outside) {
         const fs::path folder = old_folder(parent, "vm_work_in_use", outside, hours(48));
         std::ofstream(folder / "ref_01_upload.jpg") << "still growing";
         age_by(folder, hours(48));
         return folder;
       },
       PREFIX, false},
      {"a link of that name to an old folder stays, and so does the folder",
       [](const fs::path& parent, const fs::path& outside) {
         age_by(outside / "keep.txt", hours(48));
         age_by(outside, hours(48));
         const fs::path link = parent / "vm_work_link";
         fs::create_directory_symlink(outside, link);
         age_by(link, hours(48));
         return link;
       },
       PREFIX, false},
      {"a plain file of that name stays",
       [](const fs::path& parent, const fs::path&) {
         const fs::path file = parent / "vm_work_file";
         std::ofstream(file) << "x";
         age_by(file, hours(48));
         return file;
       },
       PREFIX, false},
      {"an old folder of another prefix stays",
       [](const fs::path& parent, const fs::path& outside) {
         return old_folder(parent, "vm_other_left", outside, hours(48));
       },
       PREFIX, false},
      {"an empty prefix removes nothing",
       [](const fs::path& parent, const fs::path& outside) {
         return old_folder(parent, "vm_work_left", outside, hours(48));
       },
       "", false},
      {"an old folder of another user stays",
       [](const fs::path& parent, const fs::path& outside) -> std::optional<fs::path> {
         const fs::path folder = old_folder(parent, "vm_work_foreign", outside, hours(48));
         // Only a privileged test can hand a folder to another user.
         if (::geteuid() != 0 || ::chown(folder.c_str(), 65534, 65534) != 0) return std::nullopt;
         age_by(folder, hours(48));
         return folder;
       },
       PREFIX, false},
  };
  for (const Case& c : cases) {
    TempDir parent;
    TempDir outside;
    const fs::path kept = outside.write("keep.txt", "user data");
    const std::optional<fs::path> entry = c.make(parent.path(), outside.path());
    if (!entry) continue;
    EXPECT_EQ(remove_stale_folders(parent.path(), c.prefix, hours(24)), c.removed ? 1u : 0u)
        << c.name;
    EXPECT_EQ(fs::exists(fs::symlink_status(*entry)), !c.removed) << c.name;
    EXPECT_TRUE(fs::exists(kept)) << c.name << ": nothing behind a link is touched";
  }
}

TEST(StaleFolders, AFolderWhoseMarkerNobodyHoldsGoesAtOnceAndAHeldOneStaysHoweverOld) {
  TempDir parent;
  TempDir outside;
  const fs::path kept = outside.write("keep.txt", "user data");
  // Marked by a process that has ended since: recent, but left behind.
  const fs::path abandoned = parent / "vm_work_abandoned";
  fs::create_directories(abandoned);
  {
    FolderInUseMark mark(abandoned);
    ASSERT_TRUE(mark.held());
    EXPECT_TRUE(fs::is_regular_file(abandoned / IN_USE_MARKER_NAME));
    EXPECT_FALSE(fs::exists(abandoned / (std::string(IN_USE_MARKER_NAME) + ".new")));
    std::ofstream(abandoned / "ref_01_upload.jpg") << "copy of a photo";
  }
  // Marked and still in use, though nothing in it changed for two days.
  const fs::path held = old_folder(parent.path(), "vm_work_held", outside.path(), hours(48));
  FolderInUseMark mark(held);
  ASSERT_TRUE(mark.held());
  age_by(held / IN_USE_MARKER_NAME, hours(48));
  age_by(held, hours(48));
  // A marker that is a link counts as none: the folder is judged by its age.
  const fs::path linked = parent / "vm_work_linked";
  fs::create_directories(linked);
  fs::create_symlink(kept, linked / IN_USE_MARKER_NAME);

  EXPECT_EQ(remove_stale_folders(parent.path(), PREFIX, hours(24)), 1u);
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::exists(held / "ref_01_upload.jpg"));
  EXPECT_TRUE(fs::exists(linked));
  EXPECT_EQ(read_file_bytes(kept), "user data");
  // The sweep's look took nothing from the holder: a second sweep leaves it too.
  EXPECT_EQ(remove_stale_folders(parent.path(), PREFIX, hours(24)), 0u);
  EXPECT_TRUE(fs::exists(held));
}

TEST(StaleFolders, AnEmptyParentMeansTheSystemsTemporaryFolder) {
  TempDir temporary;
  TempDir outside;
  const fs::path left = old_folder(temporary.path(), "vm_work_left", outside.path(), hours(2));
  const char* before = std::getenv("TMPDIR");
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("TMPDIR", temporary.path().c_str(), 1);
  const std::size_t removed = remove_stale_folders({}, PREFIX, hours(1));
  if (saved) {
    ::setenv("TMPDIR", saved->c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_EQ(removed, 1u);
  EXPECT_FALSE(fs::exists(left));
}

}  // namespace
}  // namespace velmar
