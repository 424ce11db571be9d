/*
 * Checks the choice of the log folder from the bottom up. The first two tests hand
 * choose_log_dir() explicit folders, so the outcome depends on what was prepared in them; the
 * third goes through log_dir(), with the program folder and XDG_STATE_HOME overridden. The last
 * covers state_dir(), which supplies the fallback location.
 */
#include "platform/log_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "platform/program_dir.h"
#include "platform/scoped_env_for_test.h"
#include "platform/user_dirs.h"
#include "testing/temp_dir.h"

namespace velmar::platform {
namespace {

namespace fs = std::filesystem;

/// Makes `folder` read-only; as root, who writes anyway, "日志" is also blocked by a file.
void make_read_only(const fs::path& folder) {
  if (::geteuid() == 0) write_file_bytes(folder / LOG_FOLDER_NAME, "in the way");
  // With 0555 the folder can still be entered and listed, but an ordinary user cannot create the
  // log folder in it, so usable_folder() returns false.
  fs::permissions(folder, fs::perms(0555));
}

TEST(LogFolder, ProgramFolderWhenWritableElseThePerUserStateFolder) {
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& program);
    bool beside_program;
  };
  const Case cases[] = {
      {"writable program folder", [](const fs::path&) {}, true},
      {"log folder already there", [](const fs::path& p) { fs::create_directory(p / "日志"); },
       true},
      {"read-only program folder", make_read_only, false},
      {"a file named 日志 in the way", [](const fs::path& p) { write_file_bytes(p / "日志", "x"); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const fs::path program = temp / "program";
    fs::create_directories(program);
    c.prepare(program);
    const fs::path chosen = choose_log_dir(program, temp / "state");
    EXPECT_EQ(chosen, c.beside_program ? program / "日志" : temp / "state" / "VelmarAI" / "日志");
    EXPECT_TRUE(fs::is_directory(chosen));
    // Gives the write permission back, since an ordinary user cannot remove entries from a 0555
    // folder.
    fs::permissions(program, fs::perms(0755));
  }
}

TEST(LogFolder, FailsWhenNeitherFolderCanBeHad) {
  TempDir temp;
  fs::create_directories(temp / "program");
  write_file_bytes(temp / "program" / "日志", "x");
  // A file here makes creating state/VelmarAI fail with PrivateDirError, which is an Error.
  write_file_bytes(temp / "state", "a file, no folder");
  EXPECT_THROW(choose_log_dir(temp / "program", temp / "state"), Error);
  EXPECT_THROW(choose_log_dir(temp / "program", {}), Error);
}

TEST(LogFolder, ProcessLogFolderUsesTheProgramFolderAndXdgStateHome) {
  TempDir temp;
  fs::create_directories(temp / "program");
  set_program_dir_for_testing(temp / "program");
  ScopedEnv state("XDG_STATE_HOME", (temp / "state").string());
  EXPECT_EQ(log_dir(), temp / "program" / "日志");
  // The first call created this folder, and it must go before a file can take its name. log_dir()
  // chooses anew at each call, so the next one falls back.
  fs::remove(temp / "program" / "日志");
  write_file_bytes(temp / "program" / "日志", "x");
  EXPECT_EQ(log_dir(), temp / "state" / "VelmarAI" / "日志");
  // Without this, later tests in the same process would still get the temporary folder.
  set_program_dir_for_testing(std::nullopt);
}

TEST(StateDir, XdgStateHomeWhenAbsoluteElseTheHomeFolder) {
  ScopedEnv home("HOME", "/h/me");
  for (auto [value, expected] :
       {std::pair<std::optional<std::string>, const char*>{"/x/state", "/x/state"},
        {"relative/state", "/h/me/.local/state"},
        {std::nullopt, "/h/me/.local/state"}}) {
    ScopedEnv state("XDG_STATE_HOME", value);
    EXPECT_EQ(state_dir(), fs::path(expected)) << value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace velmar::platform
