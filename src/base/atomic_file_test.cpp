#include "base/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "base/errors.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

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
  atomic_replace(target, "");
  EXPECT_EQ(read_file_bytes(target), "");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"a.json"});
}

TEST(AtomicFileTest, NamedTemporaryAndParentsOnRequest) {
  TempDir dir;
  AtomicWriteOptions options;
  options.temp_name = "a.json.12.345.tmp";
  options.create_parents = true;
  const fs::path target = dir / "x" / "y" / "a.json";
  atomic_replace(target, "data", options);
  EXPECT_EQ(read_file_bytes(target), "data");
  EXPECT_EQ(names_in(target.parent_path()), std::set<std::string>{"a.json"});
  // A stale temporary of the same name is simply overwritten.
  dir.write("x/y/a.json.12.345.tmp", "stale");
  atomic_replace(target, "again", options);
  EXPECT_EQ(read_file_bytes(target), "again");
  EXPECT_EQ(names_in(target.parent_path()), std::set<std::string>{"a.json"});
}

TEST(AtomicFileTest, FailuresThrowAndKeepTheOldState) {
  TempDir dir;
  EXPECT_THROW(atomic_replace(dir / "missing" / "a.json", "x"), Error);
  EXPECT_FALSE(fs::exists(dir / "missing"));

  // A non-empty folder in the target's place cannot be replaced by a rename.
  dir.write("busy/inner.txt", "keep");
  AtomicWriteOptions options;
  options.temp_name = "busy.tmp";
  try {
    atomic_replace(dir / "busy", "x", options);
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
  const std::string a(3 << 20, 'a');
  std::string b(2 << 20, 'b');
  b.back() = '\n';
  atomic_replace(target, a);

  std::mt19937 random(12345);
  for (int round = 0; round < 20; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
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
    std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 20000));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended by itself with " << status;
    const std::string content = read_file_bytes(target);
    ASSERT_TRUE(content == a || content == b)
        << "torn file of " << content.size() << " bytes in round " << round;
  }
}

TEST(AtomicFileTest, PlainReadWriteAppend) {
  TempDir dir;
  const fs::path path = dir / "log.txt";
  write_file_bytes(path, std::string("a\0b", 3));
  EXPECT_EQ(read_file_bytes(path), std::string("a\0b", 3));
  append_file_bytes(path, "中文\r\n");
  EXPECT_EQ(read_file_bytes(path), std::string("a\0b中文\r\n", 11));
  write_file_bytes(path, "x");
  EXPECT_EQ(read_file_bytes(path), "x");
  EXPECT_THROW(read_file_bytes(dir / "none"), Error);
  EXPECT_THROW(write_file_bytes(dir / "no" / "such", "x"), Error);
}

TEST(AtomicFileTest, ThreadIdentsDiffer) {
  std::uint64_t other = 0;
  std::thread([&] { other = current_thread_ident(); }).join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, current_thread_ident());
}

}  // namespace
}  // namespace velmar
