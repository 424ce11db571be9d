/*
 * Exercises the replacing, create-new and plain file functions on real files. Most tests judge a
 * write by the bytes read back and by the exact set of names left in the folder, so that a stray
 * temporary file fails them. Names that exist only while a write runs are collected by
 * names_created_during. One test kills forked writers part-way to check that the target stays
 * whole.
 */
#include "base/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "testing/created_names.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

// Gives the whole listing, so a leftover and a missing file both show up in one comparison; the
// set makes the unspecified order of directory_iterator irrelevant.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder))
    out.insert(entry.path().filename().string());
  return out;
}

TEST(AtomicFileTest, ReplacesWholeAndLeavesNoTemporary) {
  TempDir dir;
  const fs::path target = dir / "a.json";
  atomic_replace(target, "first");
  atomic_replace(target, "second, longer content");
  EXPECT_EQ(read_file_bytes(target), "second, longer content");
  // Empty content still replaces: nothing is written to the new temporary file, and its rename
  // drops the old bytes.
  atomic_replace(target, "");
  EXPECT_EQ(read_file_bytes(target), "");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"a.json"});
}

TEST(AtomicFileTest, TemporaryNamesHaveTheGivenShapeAndAFreshRandomPart) {
  TempDir dir;
  AtomicWriteOptions options;
  options.temp_prefix = "a.json.12.345";
  options.temp_suffix = ".part";
  const fs::path target = dir / "a.json";
  // The temporary files are renamed away before each call returns, so a listing taken afterwards
  // could not show their names.
  const std::vector<std::string> created = names_created_during(dir.path(), [&] {
    atomic_replace(target, "one", options);
    atomic_replace(target, "two", options);
    atomic_replace(dir / "b.json", "three");
  });
  EXPECT_EQ(read_file_bytes(target), "two");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"a.json", "b.json"}));
  // One created name per write is expected; the rename onto the target does not count as a
  // creation.
  ASSERT_EQ(created.size(), 3u);
  const std::regex given(R"(a\.json\.12\.345\.[0-9a-z]{12}\.part)");
  EXPECT_TRUE(std::regex_match(created[0], given)) << created[0];
  EXPECT_TRUE(std::regex_match(created[1], given)) << created[1];
  EXPECT_NE(created[0], created[1]) << "each write takes a fresh name";
  // The third write passes no options, so its prefix is the target's name plus the process id and
  // its suffix is the default.
  const std::regex fallback("b\\.json\\." + std::to_string(::getpid()) + R"(\.[0-9a-z]{12}\.tmp)");
  EXPECT_TRUE(std::regex_match(created[2], fallback)) << created[2];
}

TEST(AtomicFileTest, ParentsAreMadeOnRequest) {
  TempDir dir;
  AtomicWriteOptions options;
  options.create_parents = true;
  const fs::path target = dir / "x" / "y" / "a.json";
  atomic_replace(target, "data", options);
  EXPECT_EQ(read_file_bytes(target), "data");
  EXPECT_EQ(names_in(target.parent_path()), std::set<std::string>{"a.json"});
}

TEST(AtomicFileTest, ALinkAtTheNameOfAnEarlierWriterIsNotFollowed) {
  TempDir dir;
  const fs::path victim = dir.write("victim.txt", "victim");
  const fs::path target = dir / "a.json";
  // The link has the given prefix and suffix but no random part, so the write below makes its
  // temporary file under another name and leaves the link alone.
  fs::create_symlink(victim, dir / "a.json.99.tmp");
  AtomicWriteOptions options;
  options.temp_prefix = "a.json.99";
  atomic_replace(target, "new", options);
  EXPECT_EQ(read_file_bytes(target), "new");
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(read_file_bytes(victim), "victim");
  EXPECT_TRUE(fs::is_symlink(dir / "a.json.99.tmp")) << "someone else's link stays";
}

TEST(AtomicFileTest, LongTargetNamesKeepTheRandomPartAndTheSuffix) {
  TempDir dir;
  // 84 three-byte characters: 252 bytes, a legal name that leaves no room for a suffix.
  std::string name;
  for (int i = 0; i < 84; ++i) name += "杯";
  const fs::path target = dir / name;
  AtomicWriteOptions options;
  // The prefix is 252 + 5 = 257 bytes and the tail (dot, 12 random characters, ".part") is 18.
  // That leaves 255 - 18 = 237 bytes for the prefix, which is exactly 79 of the three-byte
  // characters.
  options.temp_prefix = name + ".4242";
  options.temp_suffix = ".part";
  atomic_replace(target, "x", options);
  EXPECT_EQ(read_file_bytes(target), "x");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{name});
}

TEST(AtomicFileTest, FailuresThrowAndKeepTheOldState) {
  TempDir dir;
  // create_parents is off by default, so creating the temporary file fails and the folder is not
  // made as a side effect.
  EXPECT_THROW(atomic_replace(dir / "missing" / "a.json", "x"), Error);
  EXPECT_FALSE(fs::exists(dir / "missing"));

  // A non-empty folder in the target's place cannot be replaced by a rename.
  dir.write("busy/inner.txt", "keep");
  try {
    // The temporary file is already written in full when the rename fails, so the listing below
    // shows whether the failure path removed it.
    atomic_replace(dir / "busy", "x");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("busy"), std::string::npos) << e.what();
  }
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"busy"});
  EXPECT_EQ(read_file_bytes(dir / "busy" / "inner.txt"), "keep");
}

TEST(AtomicFileTest, KilledWriterLeavesOldOrNewFileNeverATornOne) {
  TempDir dir;
  const fs::path target = dir / "state.json";
  // The two contents differ in length and letter, so a cut or mixed file equals neither.
  const std::string a(3 << 20, 'a');
  std::string b(2 << 20, 'b');
  b.back() = '\n';
  // The target must exist before the first fork: a child killed before its first rename then still
  // leaves a complete file to read.
  atomic_replace(target, a);

  std::mt19937 random(12345);
  for (int round = 0; round < 20; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Even turns write b with flushing and odd turns write a without, so a kill can land in
      // either path.
      for (unsigned i = 0;; ++i) {
        AtomicWriteOptions options;
        options.sync = (i % 2) == 0;
        try {
          atomic_replace(target, (i % 2) ? a : b, options);
        } catch (...) {
          ::_exit(3);
        }
      }
    }
    // Waits 500 to 20499 microseconds, so that the kills fall at different points of the write.
    std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 20000));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child whose write threw exits with 3 instead of dying by the signal, and is caught here.
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended by itself with " << status;
    // Only the content is checked, not the folder's names, because a killed writer cannot remove
    // its temporary file.
    const std::string content = read_file_bytes(target);
    ASSERT_TRUE(content == a || content == b)
        << "torn file of " << content.size() << " bytes in round " << round;
  }
}

TEST(AtomicFileTest, CreateNewNeverReplacesAndTakesTheNextNameItIsGiven) {
  TempDir dir;
  const fs::path first = dir / "shoe_1.jpg";
  EXPECT_EQ(atomic_create_new(first, "one", {}), first);
  EXPECT_EQ(read_file_bytes(first), "one");

  // The name is taken: the next names are asked for until one is free.
  dir.write("shoe_1_2.jpg", "someone else's");
  std::vector<fs::path> asked;
  // The chooser gets the name just refused, not the original target: first leads to shoe_1_2.jpg,
  // which is taken too, and that leads to shoe_1_3.jpg.
  const fs::path written = atomic_create_new(first, "two", [&](const fs::path& taken) {
    asked.push_back(taken);
    return taken == first ? dir / "shoe_1_2.jpg" : dir / "shoe_1_3.jpg";
  });
  EXPECT_EQ(written, dir / "shoe_1_3.jpg");
  EXPECT_EQ(asked, (std::vector<fs::path>{first, dir / "shoe_1_2.jpg"}));
  EXPECT_EQ(read_file_bytes(first), "one");
  EXPECT_EQ(read_file_bytes(dir / "shoe_1_2.jpg"), "someone else's");
  EXPECT_EQ(read_file_bytes(written), "two");

  // Giving up (an empty name, or no chooser) fails and leaves only the files that were there.
  EXPECT_THROW(atomic_create_new(first, "three", [](const fs::path&) { return fs::path(); }),
               Error);
  EXPECT_THROW(atomic_create_new(first, "three", {}), Error);
  EXPECT_EQ(names_in(dir.path()),
            (std::set<std::string>{"shoe_1.jpg", "shoe_1_2.jpg", "shoe_1_3.jpg"}));
  EXPECT_EQ(read_file_bytes(first), "one");
}

TEST(AtomicFileTest, PlainReadWriteAppend) {
  TempDir dir;
  const fs::path path = dir / "log.txt";
  // The explicit length keeps the zero byte; without it the string would end after "a".
  write_file_bytes(path, std::string("a\0b", 3));
  EXPECT_EQ(read_file_bytes(path), std::string("a\0b", 3));
  append_file_bytes(path, "中文\r\n");
  // 3 bytes from the first write, 6 for the two Chinese characters and 2 for the line end make 11.
  EXPECT_EQ(read_file_bytes(path), std::string("a\0b中文\r\n", 11));
  write_file_bytes(path, "x");
  EXPECT_EQ(read_file_bytes(path), "x");
  EXPECT_THROW(read_file_bytes(dir / "none"), Error);
  EXPECT_THROW(write_file_bytes(dir / "no" / "such", "x"), Error);
}

TEST(AtomicFileTest, ThreadIdentsDiffer) {
  std::uint64_t other = 0;
  // join makes the other thread's write visible here. This thread lives throughout, so its id
  // cannot have been reused for the other.
  std::thread([&] { other = current_thread_ident(); }).join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, current_thread_ident());
}

}  // namespace
}  // namespace velmar
