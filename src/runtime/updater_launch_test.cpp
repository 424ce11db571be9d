/*
 * Tests the hand-off to the updater from the choice of a package to a child process that really
 * runs. The first tests call the planning, checking and command line functions directly with
 * tables of cases. The fixture tests run the whole launch in temporary folders: most record the
 * start through the runtime seams, while the last one starts a shell script and reads the files it
 * leaves behind. The expectations rest on CLIENT_VERSION being "2026v03.10", so a change of that
 * version means going through the versions used here as well.
 */
#include "runtime/updater_launch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process.h"
#include "platform/program_dir.h"
#include "runtime/test_support.h"

namespace velmar {
namespace {

// Both digests have the required 64 hexadecimal digits but differ in their letter, so a mix-up of
// patch and full package shows in the comparisons.
const std::string FULL_SHA(64, 'f');
const std::string PATCH_SHA(64, 'b');

/// A manifest with a release `version` (full package "pkg/full.zip") and, when given, a patch.
Json release(Json version, Json patch = nullptr) {
  Json manifest = {
      {"client", {{"version", std::move(version)}, {"url", "pkg/full.zip"}, {"sha256", FULL_SHA}}}};
  // A null patch leaves the member out altogether. Any other value goes in as it is, also a plain
  // text, which the tests use to provoke the error for a value that is no record.
  if (!patch.is_null()) manifest["patch"] = std::move(patch);
  return manifest;
}

// The defaults fit the release "2026v03.11", so a case names only what it changes. Passing nullptr
// as the URL stores a null member; it does not leave the member out.
Json patch_record(Json from, Json version = "2026v03.11", Json url = "pkg/patch.zip") {
  return {{"from_version", std::move(from)},
          {"version", std::move(version)},
          {"url", std::move(url)},
          {"sha256", PATCH_SHA}};
}

constexpr const char* BASE = "https://svc.example.com/svc/";

TEST(UpdaterPlan, OnlyAStrictlyNewerReleaseWithAPackageIsHandedOff) {
  struct Case {
    const char* name;
    Json manifest;
    bool handed_off;
  };
  Json no_url = release("2026v03.11");
  // The blanks are trimmed before the test for an empty reference, so this counts as a release
  // without a package.
  no_url["client"]["url"] = "   ";
  Json no_version = release("2026v03.11");
  no_version["client"].erase("version");
  // The running version is "2026v03.10". The key of "2026v3.10" equals its key, that of
  // "2026v03.9" is below it because 9 is compared with 10 as a number, and the extra part of
  // "2026v03.10.1" puts it above.
  const Case cases[] = {
      {"the same version", release("2026v03.10"), false},
      {"an equal key", release("2026v3.10"), false},
      {"an older one", release("2026v03.9"), false},
      {"the next one", release("2026v03.11"), true},
      {"a longer key with the same start", release("2026v03.10.1"), true},
      {"no version", no_version, false},
      {"a blank url", no_url, false},
      {"no release", Json::object(), false},
      {"a null release", {{"client", nullptr}}, false},
      {"an empty text as release", {{"client", ""}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plan_updater_handoff(c.manifest, BASE).has_value(), c.handed_off) << c.name;
  }
  // A text that is not empty is truthy but no record, so it raises, unlike the null and the empty
  // text in the table.
  EXPECT_THROW(plan_updater_handoff({{"client", "2027"}}, BASE), Error);
  // The release is newer here, so planning goes on to the patch and meets the text "patch". With
  // the running version in the next check it returns before that.
  EXPECT_THROW(plan_updater_handoff(release("2026v03.11", "patch"), BASE), Error);
  EXPECT_NO_THROW(plan_updater_handoff(release("2026v03.10", "patch"), BASE))
      << "the patch is read only for a newer release";
}

TEST(UpdaterPlan, APatchFitsOnlyExactlyThisVersion) {
  struct Case {
    const char* name;
    Json patch;
    bool patch_mode;
  };
  Json no_sha = patch_record("2026v03.10");
  no_sha.erase("sha256");
  // The two versions of a patch follow different rules. "from_version" must match the running
  // version as text once trimmed, so "2026v3.10" fails; "version" needs only the release's key, so
  // "2026.3.11" passes for "2026v03.11".
  const Case cases[] = {
      {"this version", patch_record("2026v03.10"), true},
      {"with blanks around it", patch_record(" 2026v03.10\t"), true},
      {"another letter case", patch_record("2026V03.10"), false},
      {"an equal key is not enough", patch_record("2026v3.10"), false},
      {"a target of the release's key", patch_record("2026v03.10", "2026.3.11"), true},
      {"another target", patch_record("2026v03.10", "2026v03.12"), false},
      {"no url", patch_record("2026v03.10", "2026v03.11", nullptr), false},
      {"a blank url", patch_record("2026v03.10", "2026v03.11", "  "), false},
      {"no sha256 plays no part", no_sha, true},
  };
  for (const Case& c : cases) {
    const std::optional<UpdaterPlan> plan =
        plan_updater_handoff(release("2026v03.11", c.patch), BASE);
    // A patch that does not fit must not cancel the hand-off: there is a plan in each case, with
    // the full package in place of the patch.
    ASSERT_TRUE(plan) << c.name;
    EXPECT_EQ(plan->use_patch, c.patch_mode) << c.name;
    EXPECT_EQ(plan->fallback_url, "https://svc.example.com/svc/pkg/full.zip") << c.name;
    EXPECT_EQ(plan->fallback_sha256, FULL_SHA) << c.name;
    if (c.patch_mode) {
      EXPECT_EQ(plan->url, "https://svc.example.com/svc/pkg/patch.zip") << c.name;
      // The default "" stands for the case without a digest, where the plan carries an empty text.
      // Refusing it is left to updater_plan_is_valid.
      EXPECT_EQ(plan->sha256, c.patch.value("sha256", "")) << c.name;
    } else {
      EXPECT_EQ(plan->url, plan->fallback_url) << c.name;
      EXPECT_EQ(plan->sha256, plan->fallback_sha256) << c.name;
    }
  }
}

TEST(UpdaterPlan, EverySha256AndUrlHandedOnMustBeValid) {
  // The starting plan is valid and covers both accepted kinds of address, https and plain http to
  // this machine. Each case below spoils one field of a fresh copy, so a refusal can come only
  // from that field.
  UpdaterPlan plan{.use_patch = true,
                   .url = "https://cdn.example.com/p.zip",
                   .sha256 = PATCH_SHA,
                   .target_version = "2026v03.11",
                   .fallback_url = "http://127.0.0.1:9000/f.zip",
                   .fallback_sha256 = FULL_SHA};
  EXPECT_TRUE(updater_plan_is_valid(plan));
  struct Case {
    const char* name;
    void (*spoil)(UpdaterPlan&);
  };
  // The digest with a blank keeps its 64 characters, which shows that the length alone is not
  // enough.
  const Case cases[] = {
      {"an empty sha256", [](UpdaterPlan& p) { p.sha256.clear(); }},
      {"a short fallback sha256", [](UpdaterPlan& p) { p.fallback_sha256.pop_back(); }},
      {"a blank in the sha256", [](UpdaterPlan& p) { p.sha256 = " " + p.sha256.substr(1); }},
      {"plain http elsewhere", [](UpdaterPlan& p) { p.url = "http://cdn.example.com/p.zip"; }},
      {"another scheme", [](UpdaterPlan& p) { p.fallback_url = "ftp://cdn.example.com/f.zip"; }},
  };
  for (const Case& c : cases) {
    UpdaterPlan spoiled = plan;
    c.spoil(spoiled);
    EXPECT_FALSE(updater_plan_is_valid(spoiled)) << c.name;
  }
}

TEST(UpdaterPlan, OnlyVersionTextsOfTheProgramsOwnFormAreHandedOn) {
  // The version is a std::string because one case holds a NUL byte: its 12 bytes are "2026v03.11",
  // the NUL and "x". As a C string it would end at the NUL and look like a valid version.
  const struct {
    std::string version;
    // The runs of 32 and 33 digits sit on both sides of RELEASE_VERSION_MAX_BYTES. Separators are
    // refused only as the first character, so "2026v03.11-beta_2" passes and "_2027" does not.
    bool handed_on;
  } cases[] = {
      {"2026v03.10", true},
      {"2026.4.1", true},
      {"2026v03.11-beta_2", true},
      {"7", true},
      {std::string(32, '1'), true},
      {std::string(33, '1'), false},
      {"", false},
      {"v.-_", false},  // no digit run
      {"--2027.1", false},  // read by the updater as an option
      {"-2027.1", false},
      {".2027", false},
      {"_2027", false},
      {"v2027.1", true},
      {"2026v03.11\n--url\nhttps://evil.example/x.zip", false},
      {"2026v03.11\r", false},
      {"2026v03.11\n", false},
      {" 2026v03.11", false},
      {"2026 v03.11", false},
      {"2026v03.11;rm", false},
      {"2026v03.11\"", false},
      {"2026v０3.11", false},  // a full-width digit
      {std::string("2026v03.11\0x", 12), false},
      {"2026v03.11\xff", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_release_version_text(c.version), c.handed_on) << c.version;
  }
}

TEST(UpdaterArgs, TwentyTwoTextsAtFixedPositions) {
  // The empty digests would not pass updater_plan_is_valid, but the builder does not check. They
  // show that an empty value still takes up its position.
  const UpdaterPlan plan{.use_patch = false,
                         .url = "https://x/f.zip",
                         .sha256 = "",
                         .target_version = "2026v03.11",
                         .fallback_url = "https://x/f.zip",
                         .fallback_sha256 = ""};
  const UpdaterLaunchArgs args = build_updater_launch_args(plan, "/u/VelmarAI自动更新.exe", 77,
                                                           "/opt/程序", "/opt/程序/VelmarAI");
  EXPECT_EQ(args, (UpdaterLaunchArgs{"/u/VelmarAI自动更新.exe",
                                     "--apply",
                                     "--parent-pid",
                                     "77",
                                     "--url",
                                     "https://x/f.zip",
                                     "--sha256",
                                     "",
                                     "--mode",
                                     "full",
                                     "--installed-version",
                                     "2026v03.10",
                                     "--target-version",
                                     "2026v03.11",
                                     "--fallback-url",
                                     "https://x/f.zip",
                                     "--fallback-sha256",
                                     "",
                                     "--target",
                                     "/opt/程序",
                                     "--restart",
                                     "/opt/程序/VelmarAI"}));
}

class UpdaterLaunch : public UpdateFixture {
 protected:
  // Spells out the folder where the launch is expected to put its copy. It is not created here, so
  // the tests can use its absence as proof that nothing was touched.
  std::filesystem::path updater_folder() const { return local() / "VelmarAI" / "更新器"; }
};

TEST_F(UpdaterLaunch, TheCopyIsStartedWithItsCommandLineFolderAndEnvironment) {
  // The holders must live until the launch is over, since the variables have to be set while the
  // child's environment is put together. The common prefix "secret-" lets one search find a leaked
  // value under any variable name.
  std::vector<std::unique_ptr<platform::ScopedEnv>> secrets;
  for (std::string_view name : platform::kRuntimeCredentialVariables) {
    secrets.push_back(
        std::make_unique<platform::ScopedEnv>(std::string(name), "secret-" + std::string(name)));
  }
  const std::filesystem::path shipped = install_fake_updater();
  // The time lies well in the past, so a copy stamped with the current time would fail the check
  // of the times at the end.
  const timespec old_times[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, shipped.c_str(), old_times, 0), 0);
  std::filesystem::create_directories(updater_folder());
  // An older file of the same name must be replaced, not kept or reported as an error.
  write_file_bytes(updater_folder() / UPDATER_FILE_NAME, "an earlier copy");
  record_updater_starts();

  Json manifest = release("2026v03.11", patch_record("2026v03.10"));
  // The base address ends in "/" here and has none in the other launches; the expected package
  // addresses have the same form either way.
  ASSERT_TRUE(_launch_client_updater(manifest, service_.base_url() + "/"));
  ASSERT_EQ(updater_starts_.size(), 1u);
  const UpdaterStart& start = updater_starts_[0];
  const std::filesystem::path copy = updater_folder() / UPDATER_FILE_NAME;
  EXPECT_EQ(start.argv, (UpdaterLaunchArgs{copy.string(),
                                           "--apply",
                                           "--parent-pid",
                                           std::to_string(::getpid()),
                                           "--url",
                                           service_.url("/svc/pkg/patch.zip"),
                                           "--sha256",
                                           PATCH_SHA,
                                           "--mode",
                                           "patch",
                                           "--installed-version",
                                           "2026v03.10",
                                           "--target-version",
                                           "2026v03.11",
                                           "--fallback-url",
                                           service_.url("/svc/pkg/full.zip"),
                                           "--fallback-sha256",
                                           FULL_SHA,
                                           "--target",
                                           program_dir().string(),
                                           "--restart",
                                           platform::program_file().string()}));
  EXPECT_EQ(start.folder, updater_folder());
  for (const std::string& entry : start.environment) {
    EXPECT_EQ(entry.find("secret-"), std::string::npos) << entry;
  }
  // Without this check an empty environment would pass the loop above unnoticed.
  EXPECT_FALSE(start.environment.empty());
  EXPECT_EQ(read_file_bytes(copy), read_file_bytes(shipped));
  struct stat info {};
  ASSERT_EQ(::stat(copy.c_str(), &info), 0);
  // The write of the file alone would not give the copy its exec bits, and without them it could
  // not be started.
  EXPECT_EQ(info.st_mode & 0777, 0755u) << "the exec bit is kept";
  EXPECT_EQ(info.st_mtim.tv_sec, 1700000000) << "the times are kept";
}

TEST_F(UpdaterLaunch, FullModeNamesTheFullPackageTwice) {
  install_fake_updater();
  record_updater_starts();
  // No patch is offered, so the plan fills its main pair from the fallback pair. The version is
  // newer only through its extra last part.
  ASSERT_TRUE(_launch_client_updater(release("2026v03.10.1"), service_.base_url()));
  const UpdaterLaunchArgs& args = updater_starts_.at(0).argv;
  // The size is asserted first because the unchecked indexes below depend on it. Elements 5 and 7
  // are the main address and digest, 15 and 17 the fallback ones.
  ASSERT_EQ(args.size(), 22u);
  EXPECT_EQ(args[9], "full");
  EXPECT_EQ(args[5], service_.url("/svc/pkg/full.zip"));
  EXPECT_EQ(args[5], args[15]);
  EXPECT_EQ(args[7], FULL_SHA);
  EXPECT_EQ(args[7], args[17]);
  // A version of the dotted form is handed on as it stands, like "2026v03.11".
  ASSERT_TRUE(_launch_client_updater(release("2026.4.1"), service_.base_url()));
  // The second launch adds a second record; element 13 is the value after "--target-version".
  EXPECT_EQ(updater_starts_.at(1).argv.at(13), "2026.4.1");
}

TEST_F(UpdaterLaunch, RefusalsTouchNothing) {
  struct Case {
    const char* name;
    Json manifest;
    bool updater_present;
    std::string error;
  };
  Json no_sha = release("2026v03.11");
  no_sha["client"].erase("sha256");
  Json bad_patch_sha = release("2026v03.11", patch_record("2026v03.10"));
  // The patch still fits and is chosen, so its empty digest blocks the release although the full
  // package is valid.
  bad_patch_sha["patch"]["sha256"] = "";
  Json insecure = release("2026v03.11");
  insecure["client"]["url"] = "http://cdn.example.com/full.zip";
  // The cases also fix the order of the checks. The version "2026v03.11 beta" is reported although
  // the updater is missing too, so the version check comes first. The long version has 11 + 30 =
  // 41 bytes, above the limit of 32.
  const Case cases[] = {
      {"no sha256", no_sha, true, std::string(INVALID_RELEASE_PACKAGE_TEXT)},
      {"a bad patch sha256 blocks the release", bad_patch_sha, true,
       std::string(INVALID_RELEASE_PACKAGE_TEXT)},
      {"an insecure package address", insecure, true, std::string(INVALID_RELEASE_PACKAGE_TEXT)},
      {"a version with a line feed", release("2026v03.11\n--restart\n/bin/sh"), true,
       std::string(INVALID_RELEASE_VERSION_TEXT)},
      {"a version too long", release("2026v03.11." + std::string(30, '9')), true,
       std::string(INVALID_RELEASE_VERSION_TEXT)},
      {"a version in the wrong form even without an updater", release("2026v03.11 beta"), false,
       std::string(INVALID_RELEASE_VERSION_TEXT)},
      {"no updater", release("2026v03.11"), false, std::string(MISSING_UPDATER_TEXT)},
      {"no updater while a patch fits", release("2026v03.11", patch_record("2026v03.10")), false,
       std::string(MISSING_UPDATER_TEXT)},
  };
  record_updater_starts();
  for (const Case& c : cases) {
    // An earlier round may have installed the updater, so each round starts without it. Removing a
    // file that is not there is no error.
    std::filesystem::remove(program_dir() / UPDATER_FILE_NAME);
    if (c.updater_present) install_fake_updater();
    try {
      _launch_client_updater(c.manifest, service_.base_url());
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), c.error) << c.name;
    }
    // The updater folder must not even be created, which holds only while the checks run before
    // the copy is made.
    EXPECT_FALSE(std::filesystem::exists(updater_folder())) << c.name;
  }
  // A release that is not newer is no error: the launch returns false, and the folder stays absent
  // as well.
  EXPECT_FALSE(_launch_client_updater(release("2026v03.10"), service_.base_url()));
  EXPECT_FALSE(std::filesystem::exists(updater_folder()));
  EXPECT_TRUE(updater_starts_.empty());
}

/// The state letter of `pid` ('Z' for a zombie), or 0 when it is gone.
char process_state(int pid) {
  std::string stat;
  // The entry under /proc disappears once the process has been collected, so a failed read is
  // taken as gone.
  try {
    stat = read_file_bytes("/proc/" + std::to_string(pid) + "/stat");
  } catch (const Error&) {
    return 0;
  }
  // The program name stands in parentheses and may itself hold blanks or a ")", so the last ")" is
  // the one to look for. In "77 (sh) Z 1" it is at index 6 and the state letter at index 8.
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

/// Waits up to 20 s for `file` to exist.
bool wait_for_file(const std::filesystem::path& file) {
  for (int i = 0; i < 2000; ++i) {
    if (std::filesystem::exists(file)) return true;
    ::usleep(10'000);
  }
  return false;
}

std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Each part ends at a NUL, and empty parts are kept, so empty arguments still count: "a", NUL,
  // NUL gives "a" and "". Text after the last NUL is dropped.
  for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
    parts.push_back(text.substr(start, end - start));
  return parts;
}

TEST_F(UpdaterLaunch, TheRealStartDetachesTheUpdaterAndLeavesNoZombie) {
  std::vector<std::unique_ptr<platform::ScopedEnv>> secrets;
  for (std::string_view name : platform::kRuntimeCredentialVariables) {
    secrets.push_back(
        std::make_unique<platform::ScopedEnv>(std::string(name), "secret-" + std::string(name)));
  }
  // The child would inherit this descriptor unless the start closes it, which is what the script
  // reports in fd.txt.
  int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  // The duplicate gets another number because 10 is still open, and it has no close-on-exec flag
  // either.
  if (leaked == 10) leaked = ::dup(leaked);    // 10 is where the shell keeps its script
  // Numbers 0 to 2 are handed to the child on purpose and would prove nothing.
  ASSERT_GE(leaked, 3);
  platform::ScopedEnv fd_name("VELMAR_TEST_FD", std::to_string(leaked));
  install_fake_updater();

  // The starts are not recorded in this test, so the launch takes the real path through
  // start_updater_process.
  ASSERT_TRUE(_launch_client_updater(release("2026v03.11"), service_.base_url()));
  ::close(leaked);
  // The script creates "done" as its last step, so once it exists the other files are complete and
  // can be read.
  ASSERT_TRUE(wait_for_file(updater_folder() / "done")) << "the updater did not run";
  const std::vector<std::string> argv = split_nul(read_file_bytes(updater_folder() / "argv.bin"));
  ASSERT_EQ(argv.size(), 22u);
  EXPECT_EQ(argv[0], (updater_folder() / UPDATER_FILE_NAME).string());
  EXPECT_EQ(argv[7], FULL_SHA);
  // The script uses "pwd -P", which resolves symbolic links, so the expected path is made
  // canonical too.
  EXPECT_EQ(read_file_bytes(updater_folder() / "cwd.txt"),
            std::filesystem::canonical(updater_folder()).string() + "\n");
  for (const std::string& entry : split_nul(read_file_bytes(updater_folder() / "env.bin"))) {
    EXPECT_EQ(entry.find("secret-"), std::string::npos) << entry;
  }
  EXPECT_EQ(read_file_bytes(updater_folder() / "fd.txt"), "closed\n");
  const std::string pid_text = read_file_bytes(updater_folder() / "pid.txt");
  // The leader of a session has the session's id as its process id. Both files hold one number and
  // a line end, so the texts can be compared directly.
  EXPECT_EQ(read_file_bytes(updater_folder() / "sid.txt"), pid_text) << "a session of its own";
  const int pid = std::stoi(pid_text);
  char state = process_state(pid);
  // The script may still be running when "done" appears, and it stays a zombie with state 'Z'
  // until it is collected. The loop therefore waits up to 20 s for the entry to vanish, not just
  // for the script to end.
  for (int i = 0; i < 2000 && state != 0; ++i) {
    ::usleep(10'000);
    state = process_state(pid);
  }
  EXPECT_EQ(state, 0) << "the ended updater was not collected";
}

}  // namespace
}  // namespace velmar
