/*
 * Contrasts the two ways of preparing a per-user folder. Both create a missing folder with mode
 * 0700 and refuse files and other users' folders. They differ on what already exists:
 * ensure_user_dir() keeps the mode and follows links, while ensure_private_dir() tightens the mode
 * and rejects links.
 */
#include "platform/private_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace velmar::platform {
namespace {

// stat() follows links, so for a link this is the target's mode; the mask drops the file type and
// keeps the permission bits.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

/// A folder of another user: made and handed over when running as root, else the root's /.
std::filesystem::path foreign_folder(const TempDir& temp) {
  // An ordinary user does not own "/". As it already exists, create_with_parents() leaves it alone
  // and the owner check is what refuses it.
  if (::geteuid() != 0) return "/";
  std::filesystem::path folder = temp / "foreign";
  std::filesystem::create_directory(folder);
  EXPECT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  return folder;
}

TEST(UserDir, CreatesNewFoldersClosedAndUsesExistingOnesAsTheyAre) {
  TempDir temp;
  std::filesystem::path made = temp / "a" / "b";
  ensure_user_dir(made);
  EXPECT_EQ(mode_of(made), 0700u);

  std::filesystem::path open = temp / "open";
  std::filesystem::create_directory(open);
  std::filesystem::permissions(open, std::filesystem::perms(0755));
  ensure_user_dir(open);
  EXPECT_EQ(mode_of(open), 0755u) << "an existing folder keeps its mode";

  // A linked folder (moved to another disk, say) serves through its link.
  std::filesystem::path link = temp / "link";
  std::filesystem::create_directory_symlink(open, link);
  ensure_user_dir(link);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(mode_of(open), 0755u);
}

TEST(UserDir, RefusesWhatIsNoFolderOfTheUser) {
  TempDir temp;
  temp.write("file", "x");
  EXPECT_THROW(ensure_user_dir(temp / "file"), PrivateDirError);
  // Here the parent is a file, so preparing the parents fails before mkdir() is reached.
  EXPECT_THROW(ensure_user_dir(temp / "file" / "below"), PrivateDirError);
  EXPECT_THROW(ensure_user_dir(foreign_folder(temp)), PrivateDirError);
}

TEST(PrivateDir, CreatesClosesAndRefusesLinks) {
  TempDir temp;
  std::filesystem::path made = temp / "a" / "b";
  ensure_private_dir(made);
  EXPECT_EQ(mode_of(made), 0700u);

  std::filesystem::path wide = temp / "wide";
  std::filesystem::create_directory(wide);
  std::filesystem::permissions(wide, std::filesystem::perms(0777));
  // 0777 & 077 is not zero, so the mode is reset to 0700, which is_private_dir() then accepts.
  ensure_private_dir(wide);
  EXPECT_TRUE(is_private_dir(wide));

  std::filesystem::path link = temp / "link";
  std::filesystem::create_directory_symlink(made, link);
  // mkdir() finds the name taken and the open with O_NOFOLLOW then fails, although the target
  // itself passed above.
  EXPECT_THROW(ensure_private_dir(link), PrivateDirError);
  EXPECT_FALSE(is_private_dir(link));

  temp.write("file", "x");
  EXPECT_THROW(ensure_private_dir(temp / "file"), PrivateDirError);
  EXPECT_THROW(ensure_private_dir(foreign_folder(temp)), PrivateDirError);
}

}  // namespace
}  // namespace velmar::platform
