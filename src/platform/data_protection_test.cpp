/*
 * Checks the protection through its public calls and through the files it leaves on disk. The
 * fixture points an instance at a key file in a temporary folder, where nothing exists until a
 * test makes it, usually by a first protect call. Round trips come first, then damaged or
 * mismatched input, then the rules of the key file and its first use by several threads. The last
 * test runs the shared instance with APPDATA set to temporary folders.
 */
#include "platform/data_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/data_protection_posix.h"
#include "platform/scoped_env_for_test.h"
#include "testing/temp_dir.h"

namespace velmar::platform {
namespace {

const std::string kEntropy = "0123456789abcdefghijklmnopqrstu";  // 31 ASCII characters

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// Member order matters: the key path is built from temp_ and the instance from that path, and
// members are initialised as declared.
class DataProtectionTest : public ::testing::Test {
 protected:
  TempDir temp_;
  std::filesystem::path key_ = temp_ / "user" / ".protect" / "master.key";
  PosixDataProtection protection_{key_};
};

TEST_F(DataProtectionTest, RoundTripGivesTheBytesAndTheDescription) {
  const std::string binary("\0\x01\xff{\"k\":\"中文\"}\0", 16);
  // Empty data still gives a full blob: 13 header bytes, 12 of nonce and 16 of tag, 41 in all.
  for (const std::string& data :
       {std::string(), std::string("{\"key\":\"secret\"}"), binary, std::string(100000, 'x')}) {
    std::string blob = protection_.protect(data, kEntropy, "VELM");
    EXPECT_EQ(blob.find("secret"), std::string::npos);
    UnprotectedData back = protection_.unprotect(blob, kEntropy);
    EXPECT_EQ(back.data, data);
    EXPECT_EQ(back.description, "VELM");
  }
  // Empty entropy and description work too.
  UnprotectedData plain = protection_.unprotect(protection_.protect("abc", "", ""), "");
  EXPECT_EQ(plain.data, "abc");
  EXPECT_EQ(plain.description, "");
}

// The second instance shares no memory with the first and can read the blob only through the key
// file.
TEST_F(DataProtectionTest, ALaterInstanceOfTheSameUserReadsItBack) {
  std::string blob = protection_.protect("payload", kEntropy, "VELM");
  PosixDataProtection later(key_);
  EXPECT_EQ(later.unprotect(blob, kEntropy).data, "payload");
}

// Equal input must give different blobs because each call draws a new nonce.
TEST_F(DataProtectionTest, EachProtectionIsFresh) {
  EXPECT_NE(protection_.protect("same", kEntropy, "VELM"),
            protection_.protect("same", kEntropy, "VELM"));
}

TEST_F(DataProtectionTest, AnyChangedByteIsRejected) {
  const std::string blob = protection_.protect("{\"token\":\"abc\"}", kEntropy, "VELM");
  // The blob has 13 + 12 + 15 + 16 = 56 bytes. A flip in the top byte of the description length
  // fails the framing check, while one in its lowest byte turns 4 into 5, which still fits and is
  // caught only by the tag.
  for (size_t i = 0; i < blob.size(); ++i) {
    std::string damaged = blob;
    damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
    EXPECT_THROW(protection_.unprotect(damaged, kEntropy), DataProtectionError) << "byte " << i;
  }
}

TEST_F(DataProtectionTest, TruncatedOrExtendedDataIsRejected) {
  const std::string blob = protection_.protect("{\"token\":\"abc\"}", kEntropy, "VELM");
  // Cuts below 37 bytes fail the minimum size, 37 to 40 leave no room for the 4-byte label, and 41
  // to 55 are caught by the tag.
  for (size_t length = 0; length < blob.size(); ++length) {
    EXPECT_THROW(protection_.unprotect(blob.substr(0, length), kEntropy), DataProtectionError)
        << length;
  }
  EXPECT_THROW(protection_.unprotect(blob + "x", kEntropy), DataProtectionError);
}

TEST_F(DataProtectionTest, WrongEntropyIsRejected) {
  const std::string blob = protection_.protect("data", kEntropy, "VELM");
  for (const std::string& entropy : {std::string(), kEntropy.substr(0, 30), kEntropy + "v",
                                     std::string("1123456789abcdefghijklmnopqrstu")}) {
    EXPECT_THROW(protection_.unprotect(blob, entropy), DataProtectionError) << entropy;
  }
  const std::string without = protection_.protect("data", "", "VELM");
  EXPECT_THROW(protection_.unprotect(without, kEntropy), DataProtectionError);
}

TEST_F(DataProtectionTest, ChangedDescriptionIsRejected) {
  // Same length, so the framing still fits: only the authentication can notice.
  std::string blob = protection_.protect("data", kEntropy, "VELM");
  // The search finds offset 9, right after the fixed header; the magic "VLDP" does not match.
  blob.replace(blob.find("VELM"), 4, "XELM");
  EXPECT_THROW(protection_.unprotect(blob, kEntropy), DataProtectionError);
}

TEST_F(DataProtectionTest, AnotherUsersKeyCannotRead) {
  const std::string blob = protection_.protect("data", kEntropy, "VELM");
  PosixDataProtection other(temp_ / "other" / ".protect" / "master.key");
  // Without this call the read would fail for want of a key file, not because the key differs.
  other.protect("something", kEntropy, "VELM");  // the other user has a key of their own
  EXPECT_THROW(other.unprotect(blob, kEntropy), DataProtectionError);
}

TEST_F(DataProtectionTest, PlainDataIsRejected) {
  // With a key in place, no refusal below can come from a missing key file.
  protection_.protect("make the key", kEntropy, "VELM");
  for (const std::string& plain :
       {std::string("{\"api_key\":\"x\"}"), std::string(), std::string(200, '\0')}) {
    EXPECT_THROW(protection_.unprotect(plain, kEntropy), DataProtectionError);
  }
}

TEST_F(DataProtectionTest, ReadingWithoutAKeyFailsAndCreatesNothing) {
  const std::string blob = protection_.protect("data", kEntropy, "VELM");
  PosixDataProtection fresh(temp_ / "nobody" / "master.key");
  EXPECT_THROW(fresh.unprotect(blob, kEntropy), DataProtectionError);
  EXPECT_FALSE(std::filesystem::exists(temp_ / "nobody"));
}

TEST_F(DataProtectionTest, KeyFileIsPrivateAndStable) {
  protection_.protect("data", kEntropy, "VELM");
  ASSERT_TRUE(std::filesystem::is_regular_file(key_));
  EXPECT_EQ(mode_of(key_), 0600u);
  EXPECT_EQ(mode_of(key_.parent_path()), 0700u);
  const std::string key = read_file(key_);
  EXPECT_EQ(key.size(), 32u);
  // A second call must reuse the key, or earlier blobs would become unreadable.
  protection_.protect("more", kEntropy, "VELM");
  EXPECT_EQ(read_file(key_), key);
  // No temporary files are left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(key_.parent_path()), {}), 1);
}

TEST_F(DataProtectionTest, KeyReadableByOthersIsRefused) {
  const std::string blob = protection_.protect("data", kEntropy, "VELM");
  std::filesystem::permissions(key_, std::filesystem::perms(0644));
  EXPECT_THROW(protection_.unprotect(blob, kEntropy), DataProtectionError);
  EXPECT_THROW(protection_.protect("data", kEntropy, "VELM"), DataProtectionError);
}

TEST_F(DataProtectionTest, KeyOfTheWrongSizeIsRefused) {
  std::filesystem::create_directories(key_.parent_path());
  temp_.write("user/.protect/master.key", "short");
  // Mode 0600 gets the file past the permission check, so that its 5-byte size is what fails. It
  // must then stay as it is, not be replaced by a new key.
  std::filesystem::permissions(key_, std::filesystem::perms(0600));
  EXPECT_THROW(protection_.protect("data", kEntropy, "VELM"), DataProtectionError);
  EXPECT_EQ(read_file(key_), "short");
}

TEST_F(DataProtectionTest, RacingFirstUsesEndWithOneKey) {
  constexpr int kWriters = 8;
  // Sized before the threads start, so each one writes its own element without a lock.
  std::vector<std::string> blobs(kWriters);
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] {
      PosixDataProtection own(key_);
      blobs[i] = own.protect("writer " + std::to_string(i), kEntropy, "VELM");
    });
  }
  for (std::thread& writer : writers) writer.join();
  for (int i = 0; i < kWriters; ++i) {
    // Reading every blob through one instance shows that all writers ended up with the same key.
    EXPECT_EQ(protection_.unprotect(blobs[i], kEntropy).data, "writer " + std::to_string(i));
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(key_.parent_path()), {}), 1);
}

TEST(UserDataProtection, KeepsItsKeyUnderTheRoamingFolder) {
  TempDir temp;
  ScopedEnv appdata("APPDATA", temp.path().string());
  const std::string blob = user_data_protection().protect("data", kEntropy, "VELM");
  std::filesystem::path key = temp / "VelmarAI" / ".protect" / "master.key";
  EXPECT_EQ(PosixDataProtection::default_key_file(), key);
  EXPECT_TRUE(std::filesystem::is_regular_file(key));
  EXPECT_EQ(user_data_protection().unprotect(blob, kEntropy).data, "data");

  TempDir elsewhere;
  ScopedEnv moved("APPDATA", elsewhere.path().string());
  // Makes a key in the new folder, so the read below fails on a different key, not a missing one,
  // and shows that the location follows APPDATA between calls.
  user_data_protection().protect("new key here", kEntropy, "VELM");
  EXPECT_THROW(user_data_protection().unprotect(blob, kEntropy), DataProtectionError);
}

}  // namespace
}  // namespace velmar::platform
