/*
 * Checks upload folders on real files: their creation under a given parent, their removal at the
 * end of a scope, and the sweep for left-behind ones. Inner blocks end the owners, so the checks
 * after them see what the destructors left. Each test works in its own temporary parent, which
 * lets it expect exact sweep counts.
 */
#include "image_client/upload_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
    // The mask drops the file type bits and keeps the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    std::ofstream(first.path() / "ref_01_upload.jpg") << "jpeg";
    std::filesystem::create_directory_symlink(outside.path(), first.path() / "link");
    std::filesystem::create_symlink(kept, first.path() / "file_link");
  }
  EXPECT_FALSE(std::filesystem::exists(made));
  // Removal that went through either link would have deleted this file.
  EXPECT_TRUE(std::filesystem::exists(kept));
  EXPECT_TRUE(std::filesystem::is_empty(parent.path()));
}

TEST(UploadFolder, ASweepLeavesAFolderInUseAndRemovesOneWhoseOwnerEndedWithoutCleaningUp) {
  TempDir parent;
  std::filesystem::path left;
  {
    UploadFolder in_use("vmst_upload_", parent.path());
    std::ofstream(in_use.path() / "ref_01_upload.jpg") << "jpeg";
    // With an age limit of zero, only the in-use mark can keep the folder.
    EXPECT_EQ(remove_stale_folders(parent.path(), "vmst_upload_", std::chrono::seconds(0)), 0u)
        << "a folder in use stays, whatever its age";
    EXPECT_TRUE(std::filesystem::exists(in_use.path() / "ref_01_upload.jpg"));
    // What a killed process leaves: the folder and its marker, no lock.
    left = parent / "vmst_upload_killed";
    // Copies the marker file too, but the lock stays with the original's owner.
    std::filesystem::copy(in_use.path(), left);
  }
  ASSERT_TRUE(std::filesystem::exists(left / IN_USE_MARKER_NAME));
  // The copy is seconds old, far below 24 hours, so its age cannot be why it goes.
  EXPECT_EQ(remove_stale_folders(parent.path(), "vmst_upload_", std::chrono::hours(24)), 1u);
  EXPECT_FALSE(std::filesystem::exists(left));
}

TEST(UploadFolder, MissingParentFails) {
  TempDir parent;
  // mkdtemp does not create missing parents, so the constructor throws.
  EXPECT_THROW(UploadFolder("vmst_upload_", parent / "missing"), std::exception);
}

}  // namespace
}  // namespace velmar
