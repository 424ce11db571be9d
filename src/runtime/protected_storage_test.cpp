/*
 * Exercises the protected storage against real files below the fixture's roaming() folder. Records
 * go in through write_protected_json and come back through read_protected_json, while the raw
 * bytes on disk are inspected in between. Blobs made directly with _dpapi_protect reach the
 * failures that the reader hides, since it turns them into the empty record. Tests that write
 * create the parent folder first.
 */
#include "runtime/protected_storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/atomic_file.h"
#include "platform/data_protection.h"
#include "runtime/test_support.h"
#include "testing/created_names.h"

namespace velmar {
namespace {

using ProtectedStorage = RuntimeFixture;

TEST_F(ProtectedStorage, TheTemporaryFileIsFreshAndNeverALink) {
  // A folder of its own: the data protection keeps its key folder beside it.
  const std::filesystem::path folder = roaming() / "store";
  const std::filesystem::path path = folder / "cache.bin";
  const std::filesystem::path victim = folder / "victim.txt";
  std::filesystem::create_directories(path.parent_path());
  write_file_bytes(victim, "victim");
  // The fixed temporary name of earlier versions, planted as a link.
  std::filesystem::create_symlink(victim, folder / "cache.tmp");
  // The temporary file is renamed away before the write returns, so a listing taken afterwards
  // could not show its name; the names have to be collected while the lambda runs.
  const std::vector<std::string> created = names_created_during(folder, [&] {
    write_protected_json(path, Json{{"k", "v"}});
  });
  EXPECT_EQ(read_file_bytes(victim), "victim");
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "cache.tmp"));
  EXPECT_EQ(read_protected_json(path).dump(), R"({"k":"v"})");
  ASSERT_EQ(created.size(), 1u);
  // For cache.bin the prefix is the stem "cache", so a name such as cache.0a1b2c3d4e5f.tmp
  // matches, while the fixed cache.tmp does not.
  EXPECT_TRUE(std::regex_match(created[0], std::regex(R"(cache\.[0-9a-z]{12}\.tmp)")))
      << created[0];
}

TEST_F(ProtectedStorage, RoundTripsWithoutPlaintextOnDisk) {
  const std::filesystem::path path = roaming() / "store" / "cache.bin";
  std::filesystem::create_directories(path.parent_path());
  Json record = {{"keys", {{"image", "sk-secret-value"}}}, {"note", "中文说明"}};
  write_protected_json(path, record);

  std::string bytes = read_file_bytes(path);
  EXPECT_EQ(bytes.find("sk-secret-value"), std::string::npos);
  EXPECT_EQ(bytes.find("keys"), std::string::npos);
  EXPECT_EQ(sorted_entry_names(path.parent_path()), std::vector<std::string>{"cache.bin"})
      << "no temporary file";

  // Goes to the platform directly because _dpapi_unprotect returns the data alone and drops the
  // description.
  EXPECT_EQ(platform::user_data_protection().unprotect(bytes, RUNTIME_CACHE_ENTROPY).description,
            "VELM");
  std::string plain = _dpapi_unprotect(bytes);
  // The exact text pins the compact separators and the unescaped non-ASCII characters.
  EXPECT_EQ(plain, R"({"keys":{"image":"sk-secret-value"},"note":"中文说明"})");
  EXPECT_EQ(read_protected_json(path).dump(), record.dump());
}

TEST_F(ProtectedStorage, TheCacheIsReadableByItsOwnerOnly) {
  const std::filesystem::path path = roaming() / "store" / "cache.bin";
  std::filesystem::create_directories(path.parent_path());
  // The final rename puts a new file in place of this one, so the mode 0644 set here must not
  // survive the write.
  write_file_bytes(path, "an older cache, written with the default mode");
  std::filesystem::permissions(path, std::filesystem::perms(0644));
  const ::mode_t saved = ::umask(0);  // nothing taken away: the mode asked for is the mode
  write_protected_json(path, Json{{"k", "v"}});
  ::umask(saved);
  const auto mode = std::filesystem::status(path).permissions() & std::filesystem::perms::all;
  EXPECT_EQ(mode, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(read_protected_json(path).dump(), R"({"k":"v"})");
}

TEST_F(ProtectedStorage, DamagedForeignOrPlainDataIsRejected) {
  std::string blob = _dpapi_protect("payload");
  EXPECT_EQ(_dpapi_unprotect(blob), "payload");

  // Flipping the lowest bit always changes the byte; first, middle and last position show that
  // damage is noticed wherever it lies.
  for (std::size_t at : {std::size_t{0}, blob.size() / 2, blob.size() - 1}) {
    std::string damaged = blob;
    damaged[at] ^= 0x01;
    EXPECT_THROW(_dpapi_unprotect(damaged), platform::DataProtectionError) << at;
  }
  EXPECT_THROW(_dpapi_unprotect(blob.substr(0, blob.size() - 1)), platform::DataProtectionError);
  EXPECT_THROW(_dpapi_unprotect(R"({"keys":{}})"), platform::DataProtectionError);

  // This text has 31 characters like RUNTIME_CACHE_ENTROPY, so only its content can cause the
  // refusal, not its length.
  std::string other_entropy = platform::user_data_protection().protect(
      "payload", "another-entropy-of-31-character", "VELM");
  EXPECT_THROW(_dpapi_unprotect(other_entropy), platform::DataProtectionError);
}

TEST_F(ProtectedStorage, KeyBelongsToTheUserNotToTheBuiltInEntropy) {
  std::string blob = _dpapi_protect("payload");
  // Another user: another data root and so another key, with the same entropy text.
  set_env("APPDATA", (root_ / "other-user").string());
  EXPECT_THROW(_dpapi_unprotect(blob), platform::DataProtectionError);
  // Back under the first data root the same blob opens again, so the refusal came from the other
  // key and not from a damaged blob.
  set_env("APPDATA", roaming().string());
  EXPECT_EQ(_dpapi_unprotect(blob), "payload");
}

TEST_F(ProtectedStorage, UnreadableFilesReadAsTheEmptyRecord) {
  const std::filesystem::path path = roaming() / "cache.bin";
  std::filesystem::create_directories(path.parent_path());
  EXPECT_EQ(read_protected_json(path), Json::object()) << "missing";
  // From here on the contents are properly protected, so each one passes _dpapi_unprotect and is
  // stopped by a later check: the record test, the UTF-8 test or the parser.
  write_file_bytes(path, _dpapi_protect("[1,2]"));
  EXPECT_EQ(read_protected_json(path), Json::object()) << "list";
  write_file_bytes(path, _dpapi_protect("\xFF\xFE{}"));
  EXPECT_EQ(read_protected_json(path), Json::object()) << "not UTF-8";
  write_file_bytes(path, _dpapi_protect("{nope"));
  EXPECT_EQ(read_protected_json(path), Json::object()) << "not JSON";
}

TEST_F(ProtectedStorage, ConcurrentWritersLeaveOneWholeRecord) {
  const std::filesystem::path path = roaming() / "cache.bin";
  std::filesystem::create_directories(path.parent_path());
  std::vector<std::thread> writers;
  for (int i = 0; i < 4; ++i) {
    // `i` is captured by value because the loop goes on changing it; `path` may be captured by
    // reference since the threads are joined before it goes out of scope.
    writers.emplace_back([&, i] {
      for (int round = 0; round < 25; ++round) {
        write_protected_json(path, {{"writer", i}, {"padding", std::string(2000, 'a' + i)}});
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  Json record = read_protected_json(path);
  ASSERT_TRUE(record.contains("writer"));
  // Any writer may come last, but the parts must belong together: writer 2 pairs with 2000 times
  // "c". A mix of two writes would fail here or read as the empty record above.
  EXPECT_EQ(record["padding"], std::string(2000, 'a' + record["writer"].get<int>()));
}

}  // namespace
}  // namespace velmar
