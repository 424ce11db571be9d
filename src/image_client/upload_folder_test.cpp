#include "image_client/upload_folder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <fstream>

#include "testing/temp_dir.h"

namespace velmar {
namespace {

TEST(UploadFolder, PrivateUniqueAndRemovedWithoutFollowingLinks) {
  TempDir parent;
  TempDir outside;
  const std::filesystem::path kept = outside.write("keep.txt", "user data");
  std::filesystem::path made;
  {
    UploadFolder first("vmst_upload_", parent.path());
    UploadFolder second("vmst_upload_", parent.path());
    made = first.path();
    EXPECT_NE(first.path(), second.path());
    EXPECT_EQ(first.path().parent_path(), parent.path());
    EXPECT_EQ(first.path().filename().string().rfind("vmst_upload_", 0), 0u);
    struct stat info {};
    ASSERT_EQ(::stat(first.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    std::ofstream(first.path() / "ref_01_upload.jpg") << "jpeg";
    std::filesystem::create_directory_symlink(outside.path(), first.path() / "link");
    std::filesystem::create_symlink(kept, first.path() / "file_link");
  }
  EXPECT_FALSE(std::filesystem::exists(made));
  EXPECT_TRUE(std::filesystem::exists(kept));
  EXPECT_TRUE(std::filesystem::is_empty(parent.path()));
}

/// Sets the modification time of `path` itself (a link: the link) `age` ago.
void age_by(const std::filesystem::path& path, std::chrono::hours age) {
  const auto then = std::chrono::system_clock::now() - age;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(then.time_since_epoch());
  const struct timespec times[2] = {{seconds.count(), 0}, {seconds.count(), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(StaleUploadFolders, OnlyTheUsersOwnFoldersOlderThanADayGoAndNoLinkIsFollowed) {
  namespace fs = std::filesystem;
  TempDir parent;
  TempDir outside;
  const fs::path photo = outside.write("photo/keep.jpg", "user data");
  age_by(outside / "photo", std::chrono::hours(48));

  const fs::path stale = parent / "vmst_upload_stale1";
  fs::create_directories(stale / "inner");
  std::ofstream(stale / "ref_01_upload.jpg") << "jpeg";
  fs::create_directory_symlink(outside / "photo", stale / "inner" / "link");
  age_by(stale, std::chrono::hours(25));

  const fs::path fresh = parent / "vmst_upload_fresh1";
  fs::create_directories(fresh);
  age_by(fresh, std::chrono::hours(23));

  const fs::path link = parent / "vmst_upload_link1";
  fs::create_directory_symlink(outside / "photo", link);
  age_by(link, std::chrono::hours(48));

  const fs::path other_prefix = parent / "vmst_download_old";
  fs::create_directories(other_prefix);
  age_by(other_prefix, std::chrono::hours(48));

  const fs::path stale_file = parent.write("vmst_upload_file", "x");
  age_by(stale_file, std::chrono::hours(48));

  const fs::path foreign = parent / "vmst_upload_foreign";
  fs::create_directories(foreign);
  // Only a privileged test can make a folder of another user.
  const bool can_give_away = ::geteuid() == 0 && ::chown(foreign.c_str(), 65534, 65534) == 0;
  if (can_give_away) {
    age_by(foreign, std::chrono::hours(48));
  } else {
    fs::remove(foreign);
  }

  EXPECT_EQ(remove_stale_upload_folders(IMAGE_UPLOAD_FOLDER_PREFIX, parent.path()), 1u);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(photo)) << "nothing behind a link is touched";
  EXPECT_TRUE(fs::is_directory(fresh));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_directory(other_prefix));
  EXPECT_TRUE(fs::is_regular_file(stale_file));
  if (can_give_away) {
    EXPECT_TRUE(fs::is_directory(foreign)) << "another user's folder stays";
  }
  EXPECT_EQ(remove_stale_upload_folders("", parent.path()), 0u) << "an empty prefix names nothing";
  EXPECT_TRUE(fs::is_directory(fresh));
}

TEST(UploadFolder, MissingParentFails) {
  TempDir parent;
  EXPECT_THROW(UploadFolder("vmst_upload_", parent / "missing"), std::exception);
}

}  // namespace
}  // namespace velmar
