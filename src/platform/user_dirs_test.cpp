/*
 * Checks the order in which the per-user folders are chosen and that program_dir() keeps its
 * answer. The folder tests set variables through ScopedEnv or pass a UserEnvironment directly,
 * then compare whole paths. The program-folder tests use the running test executable, except for
 * the replacement case, which runs a copied probe as a child process. Environment, working
 * directory and folder override are process-wide, so each test that changes them puts them back.
 */
#include "platform/user_dirs.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/atomic_file.h"
#include "base/text.h"
#include "platform/process.h"
#include "platform/program_dir.h"
#include "platform/scoped_env_for_test.h"
#include "testing/temp_dir.h"

#ifndef VELMAR_PROGRAM_DIR_PROBE
#error "VELMAR_PROGRAM_DIR_PROBE names the program-folder probe"
#endif

namespace velmar::platform {
namespace {

using Env = std::optional<std::string>;

// One row of the table below: std::nullopt unsets a variable, while "" sets it to an empty value,
// and the two must lead to the same folders.
struct FolderCase {
  const char* label;
  Env appdata, local_appdata, xdg_config, xdg_data;
  std::string want_appdata, want_local;
};

TEST(UserDirs, FoldersFollowTheEnvironment) {
  const FolderCase cases[] = {
      {"both given", "/w/roam", "/w/local", "/x/cfg", "/x/data", "/w/roam", "/w/local"},
      {"unset: XDG folders", std::nullopt, std::nullopt, "/x/cfg", "/x/data", "/x/cfg", "/x/data"},
      {"empty counts as unset", "", "", "/x/cfg", "/x/data", "/x/cfg", "/x/data"},
      {"no XDG: home defaults", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       "/h/me/.config", "/h/me/.local/share"},
      {"relative XDG ignored", std::nullopt, std::nullopt, "rel/cfg", "rel/data", "/h/me/.config",
       "/h/me/.local/share"},
      {"only one given", "/w/roam", std::nullopt, std::nullopt, std::nullopt, "/w/roam",
       "/h/me/.local/share"},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Made inside the loop body, so the variables return to their old values before the next row.
    // HOME is fixed to make the expected defaults independent of the account running the test.
    ScopedEnv home("HOME", "/h/me");
    ScopedEnv appdata("APPDATA", c.appdata);
    ScopedEnv local("LOCALAPPDATA", c.local_appdata);
    ScopedEnv config("XDG_CONFIG_HOME", c.xdg_config);
    ScopedEnv data("XDG_DATA_HOME", c.xdg_data);
    EXPECT_EQ(appdata_dir(), std::filesystem::path(c.want_appdata));
    EXPECT_EQ(local_appdata_dir(), std::filesystem::path(c.want_local));
    EXPECT_EQ(home_dir(), std::filesystem::path("/h/me"));
  }
}

TEST(UserDirs, HomeFallsBackToTheAccountWhenHomeIsUnset) {
  // With HOME gone the answer comes from the account database, so only its being absolute can be
  // checked.
  ScopedEnv home("HOME", std::nullopt);
  std::filesystem::path found = home_dir();
  EXPECT_TRUE(found.is_absolute()) << found;
}

TEST(UserDirs, EntryCacheFollowsTheFirstGivenPerUserRoot) {
  struct Case {
    const char* label;
    // The initialisers follow the field order of UserEnvironment, LOCALAPPDATA first, whereas
    // FolderCase begins with APPDATA.
    UserEnvironment environment;
    std::string expected;
  };
  const Case cases[] = {
      {"LOCALAPPDATA wins over APPDATA",
       {"/w/local", "/w/roam", "/x/data", "/h/me"},
       "/w/local/VelmarAI/客户端入口缓存"},
      {"empty LOCALAPPDATA gives APPDATA",
       {"", "/w/roam", "/x/data", "/h/me"},
       "/w/roam/VelmarAI/客户端入口缓存"},
      {"neither: XDG_DATA_HOME", {"", "", "/x/data", "/h/me"}, "/x/data/VelmarAI/客户端入口缓存"},
      {"relative XDG_DATA_HOME ignored",
       {"", "", "x/data", "/h/me"},
       "/h/me/.local/share/VelmarAI/客户端入口缓存"},
      {"no home at all: the program folder", {"", "", "", ""}, "/opt/v/user_data/客户端入口缓存"},
  };
  for (const Case& c : cases) {
    // The environment is passed in, so no process variable is touched; "/opt/v" shows up only in
    // the row where all four values are empty.
    EXPECT_EQ(entry_cache_dir(c.environment, "/opt/v"), std::filesystem::path(c.expected))
        << c.label;
  }
}

TEST(UserDirs, EntryCacheOfTheProcessReadsTheEnvironmentNow) {
  ScopedEnv home("HOME", "/h/me");
  // Unset so that a value from the surrounding session cannot win over the APPDATA set below.
  ScopedEnv local("LOCALAPPDATA", std::nullopt);
  ScopedEnv appdata("APPDATA", "/w/roam");
  ScopedEnv data("XDG_DATA_HOME", std::nullopt);
  const UserEnvironment environment = user_environment();
  EXPECT_EQ(environment.appdata, "/w/roam");
  EXPECT_EQ(environment.home, "/h/me");
  EXPECT_EQ(entry_cache_dir(), std::filesystem::path("/w/roam/VelmarAI/客户端入口缓存"));
}

TEST(ProgramDir, IsTheFolderOfTheRunningExecutable) {
  std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe");
  EXPECT_EQ(program_dir(), exe.parent_path());
  EXPECT_TRUE(program_dir().is_absolute());
}

TEST(ProgramDir, DoesNotDependOnTheWorkingDirectory) {
  std::filesystem::path before = program_dir();
  std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path("/");
  std::filesystem::path after = program_dir();
  // The working directory belongs to the whole process; it is restored before the comparison.
  std::filesystem::current_path(cwd);
  EXPECT_EQ(before, after);
}

TEST(ProgramDir, StaysTheSameAfterTheProgramFileIsReplaced) {
  TempDir temp;
  const std::filesystem::path folder = temp / "程序 文件夹";
  std::filesystem::create_directories(folder);
  // The probe deletes and overwrites its own executable, so it works on a copy and the built one
  // survives.
  std::filesystem::copy_file(VELMAR_PROGRAM_DIR_PROBE, folder / "probe");
  std::filesystem::permissions(folder / "probe", std::filesystem::perms(0755));
  const std::filesystem::path report = temp / "report.txt";
  // Waits for the child, so the report is complete when read; exit code 0 means that both look-ups
  // answered.
  const int code = wait_process(spawn_process({(folder / "probe").string(), report.string()}));
  // The probe reports a path with symbolic links resolved, so the expected folder is resolved too,
  // in case the temporary folder lies behind a link.
  const std::string canonical = std::filesystem::canonical(folder).string();
  EXPECT_EQ(code, 0) << read_file_bytes(report);
  // The first line was written before the replacement, the second after it.
  EXPECT_EQ(splitlines(read_file_bytes(report)), (std::vector<std::string>{canonical, canonical}));
  // Proves that the file really was replaced between the two look-ups.
  EXPECT_EQ(read_file_bytes(folder / "probe"), "a newer release");
}

TEST(ProgramDir, CanBeReplacedForTests) {
  std::filesystem::path real = program_dir();
  set_program_dir_for_testing("/somewhere/else");
  EXPECT_EQ(program_dir(), std::filesystem::path("/somewhere/else"));
  // Removes the override; left in place, it would reach later tests in this process. The check
  // before it is non-fatal, so this line runs even if that fails.
  set_program_dir_for_testing(std::nullopt);
  EXPECT_EQ(program_dir(), real);
}

}  // namespace
}  // namespace velmar::platform
