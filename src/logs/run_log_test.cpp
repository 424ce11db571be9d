/*
 * Checks the names, bytes and locking of run logs by reading the files back. Most tests run on a
 * fixed clock, so the expected stamps can be computed and compared exactly. The two threaded tests
 * look at different locks: one at whole entries in a shared file, the other at the path remembered
 * as current.
 */
#include "logs/run_log.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include "base/atomic_file.h"
#include "base/text.h"
#include "base/time_format.h"
#include "runtime/credential_store.h"
#include "testing/temp_dir.h"

namespace velmar::logs {
namespace {

namespace fs = std::filesystem;

// The fraction starts with zeros, so the six-digit pattern below would notice if they were lost.
constexpr double AT = 1'773'100'000.004211;

class RunLog : public ::testing::Test {
 protected:
  // Two levels, neither made by the fixture, so beginning a log has to create both.
  fs::path folder() const { return temp / "程序" / "日志"; }
  TempDir temp;
  FakeClock clock{AT};
  // A known value, so that a test can write it into a message and expect "***" in the file.
  CredentialStore credentials{CredentialSnapshot{{"VELM_IMAGE_API_KEY", "sk-secret-1"}}};
  RunLogWriter writer{folder(), clock, &credentials};
};

TEST_F(RunLog, ANewRunLogHasTheNamePatternAndItsFirstEntry) {
  EXPECT_EQ(writer.current_run_log_file(), std::nullopt);
  const fs::path path = writer._new_run_log_file("图生图");
  EXPECT_EQ(path.parent_path(), folder());
  EXPECT_EQ(path.filename().string(),
            "运行日志_" + format_time(AT, "%Y-%m-%d_%H-%M-%S_%f") + ".txt");
  EXPECT_TRUE(std::regex_match(
      path.filename().string(),
      std::regex("运行日志_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}_\\d{6}\\.txt")));
  EXPECT_EQ(read_file_bytes(path),
            "[" + format_time(AT, "%Y-%m-%d %H:%M:%S") + "] 开始运行，模式：图生图\r\n");
  EXPECT_EQ(writer.current_run_log_file(), path);
}

TEST_F(RunLog, EntriesAreScrubbedRedactedAndWrittenWithCrLf) {
  const fs::path path = writer._new_run_log_file("文生图");
  writer._write_run_log(path, "  多余   空格  ");
  writer._write_run_log(path, "错误报告\n第二行 key=sk-secret-1");
  // An empty message still makes an entry: the stamp and a line end.
  writer._write_run_log(path, "");
  // The clock stands still, so one stamp fits all four entries. A line feed inside a message
  // becomes CR LF, and the line after it gets no stamp.
  const std::string stamp = "[" + format_time(AT, "%Y-%m-%d %H:%M:%S") + "] ";
  EXPECT_EQ(read_file_bytes(path), stamp + "开始运行，模式：文生图\r\n" + stamp + "多余 空格\r\n" +
                                       stamp + "错误报告\r\n第二行 key=***\r\n" + stamp + "\r\n");
}

TEST_F(RunLog, AFolderRemovedSinceTheLogBeganIsCreatedAgain) {
  const fs::path path = writer._new_run_log_file("图生图");
  // The earlier entry goes with the folder; the next write starts a new file at the same path.
  fs::remove_all(folder());
  writer._write_run_log(path, "停止");
  EXPECT_NE(read_file_bytes(path).find("停止"), std::string::npos);
}

TEST_F(RunLog, AFolderThatCannotBeCreatedFailsTheBeginButNeverAnEntry) {
  // A plain file now holds the name of the upper folder, so creating the folders fails. Beginning
  // a log passes that error on, while writing an entry swallows it.
  temp.write("程序", "a file where the folder should be");
  EXPECT_THROW(writer._new_run_log_file("图生图"), std::exception);
  EXPECT_NO_THROW(writer._write_run_log(folder() / "运行日志_x.txt", "lost"));
}

TEST_F(RunLog, TwoThreadsWritingAtOnceGiveWholeEntries) {
  const fs::path path = writer._new_run_log_file("图生图");
  const std::string long_a(3000, 'a');
  const std::string long_b(3000, 'b');
  auto write_many = [&](const std::string& text) {
    // Both halves of an entry carry the same text, so a mix of two writers shows up as halves that
    // differ.
    for (int i = 0; i < 300; ++i) writer._write_run_log(path, text + "\n" + text);
  };
  std::thread first(write_many, long_a);
  std::thread second(write_many, long_b);
  first.join();
  second.join();
  const std::vector<std::string> lines = split(read_file_bytes(path), "\r\n");
  // The first entry, then 600 entries of two lines each, then the empty piece after the end.
  ASSERT_EQ(lines.size(), 1u + 1200u + 1u);
  // Starts at 1 to skip the first entry and walks in pairs of stamped head and bare tail. With
  // 1202 pieces the last pair is 1199 and 1200, which leaves out the empty piece at 1201.
  for (std::size_t i = 1; i + 1 < lines.size(); i += 2) {
    const std::string& head = lines[i];
    const std::string& tail = lines[i + 1];
    const std::string body = head.substr(head.find("] ") + 2);
    ASSERT_TRUE(body == long_a || body == long_b) << "entry at line " << i << " is mixed";
    ASSERT_EQ(tail, body) << "entry at line " << i << " is torn";
  }
}

TEST_F(RunLog, RunLogsBegunOnManyThreadsLeaveOneOfThemCurrent) {
  RealClock real;
  RunLogWriter shared(folder(), real, &credentials);
  std::vector<std::thread> threads;
  // Sized up front and not grown later, so each thread can write its own element without a lock.
  std::vector<fs::path> begun(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        begun[t] = shared._new_run_log_file("并发" + std::to_string(t));
        (void)shared.current_run_log_file();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::optional<fs::path> current = shared.current_run_log_file();
  ASSERT_TRUE(current.has_value());
  // `begun` keeps the last path of each thread. The begin that set the current path last must be
  // the final one of its thread, as a later one would have replaced it, so its path is among these
  // eight.
  EXPECT_TRUE(std::find(begun.begin(), begun.end(), *current) != begun.end());
}

}  // namespace
}  // namespace velmar::logs
