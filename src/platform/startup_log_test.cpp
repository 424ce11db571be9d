/*
 * Checks the files that StartupLog leaves on disk and the paths that write() returns. A fake clock
 * and a folder callback make names and stamps predictable, and the files are read back whole.
 * Failing folders must yield an empty path instead of an exception, and concurrent writers must
 * share one file without mixing their lines.
 */
#include "platform/startup_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <thread>
#include <vector>

#include "base/atomic_file.h"
#include "base/text.h"
#include "testing/temp_dir.h"

namespace velmar::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

/// 2026-03-10 14:05:09.042117 local time.
double local_moment() {
  std::tm parts{};
  // tm counts years from 1900 and months from 0, so 2 is March; tm_isdst = -1 lets mktime work out
  // daylight saving.
  parts.tm_year = 2026 - 1900;
  parts.tm_mon = 2;
  parts.tm_mday = 10;
  parts.tm_hour = 14;
  parts.tm_min = 5;
  parts.tm_sec = 9;
  parts.tm_isdst = -1;
  return static_cast<double>(std::mktime(&parts)) + 0.042117;
}

TEST(StartupLog, AppendsStampedLinesToOneRunLogFilePerFolder) {
  TempDir temp;
  fs::path folder = temp / "日志";
  fs::create_directories(folder);
  FakeClock clock(local_moment());
  // The callback holds folder by reference, so assigning to folder below redirects the same log.
  StartupLog log([&] { return folder; }, clock);

  const fs::path file = log.write("运行配置中的地址不安全，已改用内置地址。");
  EXPECT_EQ(file, folder / "运行日志_2026-03-10_14-05-09_042117.txt");
  // 61 seconds turn 14:05:09 into 14:06:10, yet the file keeps its name because only a change of
  // folder starts a new one.
  clock.advance(61);
  EXPECT_EQ(log.write("安全凭证缓存写入失败：磁盘已满\n第二行"), file);
  EXPECT_EQ(read_file_bytes(file),
            "[2026-03-10 14:05:09] 开始运行，模式：启动\n"
            "[2026-03-10 14:05:09] 运行配置中的地址不安全，已改用内置地址。\n"
            "[2026-03-10 14:06:10] 安全凭证缓存写入失败：磁盘已满 第二行\n");

  // Another folder (the program folder became writable, say) gets a file of its own.
  folder = temp / "其他";
  fs::create_directories(folder);
  const fs::path other = log.write("第三条");
  EXPECT_EQ(other.parent_path(), folder);
  EXPECT_THAT(
      splitlines(read_file_bytes(other)),
      ElementsAre("[2026-03-10 14:06:10] 开始运行，模式：启动", "[2026-03-10 14:06:10] 第三条"));
}

TEST(StartupLog, AFolderThatCannotBeHadLosesTheLineQuietly) {
  TempDir temp;
  // A regular file stands where the folder should be, so the append fails.
  write_file_bytes(temp / "file", "x");
  StartupLog unwritable([&] { return temp / "file"; });
  EXPECT_EQ(unwritable.write("a"), fs::path());
  StartupLog throwing([]() -> fs::path { throw std::runtime_error("no folder"); });
  EXPECT_EQ(throwing.write("b"), fs::path());
}

TEST(StartupLog, LinesFromSeveralThreadsStayWhole) {
  TempDir temp;
  StartupLog log([&] { return temp.path(); });
  std::vector<std::thread> writers;
  for (int i = 0; i < 4; ++i) {
    writers.emplace_back([&log, i] {
      for (int n = 0; n < 50; ++n) log.write("线程" + std::to_string(i) + std::string(200, 'x'));
    });
  }
  for (std::thread& writer : writers) writer.join();
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(temp.path())) {
    ++files;
    const auto lines = splitlines(read_file_bytes(entry.path()));
    // 4 threads times 50 lines, plus the opening line, which the loop below skips by starting at
    // 1.
    EXPECT_EQ(lines.size(), 201u);
    for (std::size_t n = 1; n < lines.size(); ++n)
      EXPECT_TRUE(lines[n].ends_with(std::string(200, 'x')));
  }
  EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace velmar::platform
