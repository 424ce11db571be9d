/*
 * Checks which run log the open command picks and which paths it refuses, using real files in a
 * temporary folder. The fixture passes an opener that records the path and answers with a flag, so
 * no program is started. Modification times are set by hand, because the pick depends on them and
 * files made in quick succession may not differ enough.
 */
#include "logs/run_log_open.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/atomic_file.h"
#include "runtime/credential_store.h"
#include "testing/temp_dir.h"

namespace velmar::logs {
namespace {

namespace fs = std::filesystem;

class RunLogOpen : public ::testing::Test {
 protected:
  fs::path folder() const { return temp / "日志"; }
  RunLogOpening open() {
    return open_run_log_file(writer, [this](const fs::path& path) {
      opened.push_back(path);
      return opener_works;
    });
  }
  // A run log file of its own, modified `age_seconds` ago.
  fs::path old_log(const std::string& name, int age_seconds) {
    const fs::path path = temp.write("日志/" + name, "x");
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(age_seconds));
    return path;
  }

  TempDir temp;
  FakeClock clock;
  CredentialStore credentials;
  // `folder()` reads `temp`, so `temp` has to be declared before the writer.
  RunLogWriter writer{folder(), clock, &credentials};
  std::vector<fs::path> opened;
  bool opener_works = true;
};

TEST_F(RunLogOpen, WithoutAnyRunLogANewOneIsBegunAndOpened) {
  const RunLogOpening opening = open();
  ASSERT_TRUE(opening.opened) << opening.error;
  EXPECT_EQ(writer.current_run_log_file(), opening.path);
  EXPECT_NE(read_file_bytes(opening.path).find("开始运行，模式：手动打开"), std::string::npos);
  EXPECT_EQ(opened, std::vector<fs::path>{opening.path});
}

TEST_F(RunLogOpen, TheNewestFileOfTheFolderIsOpenedWithoutBecomingCurrent) {
  old_log("运行日志_2026-01-01_00-00-00_000000.txt", 300);
  // Its name carries the older stamp, but it was modified 10 seconds ago against 300, so the
  // modification time decides and not the name. The third file is newer still and fails on its
  // name.
  const fs::path newest = old_log("运行日志_2025-01-01_00-00-00_000000.txt", 10);
  old_log("其他文件.txt", 1);
  const RunLogOpening opening = open();
  EXPECT_EQ(opening.path, newest);
  EXPECT_EQ(writer.current_run_log_file(), std::nullopt);
}

TEST_F(RunLogOpen, TheCurrentRunLogWinsWhileItExists) {
  const fs::path current = writer._new_run_log_file("图生图");
  // Makes the current log older than the other file, 100 seconds against 1, so being current has
  // to outweigh the time.
  fs::last_write_time(current, fs::file_time_type::clock::now() - std::chrono::seconds(100));
  const fs::path newer = old_log("运行日志_9999-01-01_00-00-00_000000.txt", 1);
  EXPECT_EQ(open().path, current);
  // The writer goes on remembering the deleted path; the existence test is what sends the second
  // open to the folder.
  fs::remove(current);
  EXPECT_EQ(open().path, newer) << "a deleted current log falls back to the newest file";
}

TEST_F(RunLogOpen, OnlyRunLogsOfTheLogFolderAreOpenable) {
  const fs::path good = old_log("运行日志_a.txt", 1);
  const fs::path outside = temp.write("运行日志_b.txt", "x");
  // The link's own name and folder are both acceptable, so the file type is what must refuse it.
  fs::create_symlink(outside, folder() / "运行日志_link.txt");
  temp.write("日志/sub/运行日志_c.txt", "x");
  struct Case {
    const char* name;
    fs::path path;
    bool expected;
  };
  // The files and folders are made while the table is being filled, before the first check runs.
  // The ".." case relies on "sub" existing, since resolving a path needs its parts to be there.
  const Case cases[] = {
      {"a run log of the folder", good, true},
      {"a run log elsewhere", outside, false},
      {"a link to a file elsewhere", folder() / "运行日志_link.txt", false},
      {"a run log in a subfolder", folder() / "sub" / "运行日志_c.txt", false},
      {"a file of another name", temp.write("日志/notes.txt", "x"), false},
      {"a folder with the pattern",
       (fs::create_directories(folder() / "运行日志_d.txt"), folder() / "运行日志_d.txt"), false},
      {"a missing file", folder() / "运行日志_gone.txt", false},
      {"the folder reached through '..'", folder() / "sub" / ".." / "运行日志_a.txt", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_openable_run_log(c.path, folder()), c.expected) << c.name;
  }
  // The newest entry being a link, the listing passes it over.
  fs::last_write_time(good, fs::file_time_type::clock::now() - std::chrono::seconds(500));
  // `good` is now the oldest, but the other two matching names belong to a link and a folder,
  // which are no plain files.
  EXPECT_EQ(open().path, good);
}

TEST_F(RunLogOpen, AnOpenerThatCannotStartGivesTheReason) {
  opener_works = false;
  // The folder is empty, so a new run log is begun and passes the check; the failure comes from
  // the opener's answer.
  const RunLogOpening opening = open();
  EXPECT_FALSE(opening.opened);
  EXPECT_FALSE(opening.error.empty());
}

}  // namespace
}  // namespace velmar::logs
