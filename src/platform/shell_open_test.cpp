#include "platform/shell_open.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/scoped_env_for_test.h"
#include "testing/temp_dir.h"
#include "testing/xvfb_fixture.h"

namespace velmar::platform {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

/// A fake xdg-open first in PATH that records its arguments (NUL-separated) and the
/// credential variable it sees.
class ShellOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The script renames its record into place last, so once the record exists, both it and the
    // .env file are complete.
    std::filesystem::path script =
        temp_.write("bin/xdg-open",
                    "#!/bin/sh\n"
                    "printf '%s\\0' \"$@\" > \"$VELMAR_TEST_RECORD.tmp\"\n"
                    "printf '%s' \"${VELM_IMAGE_API_KEY-unset}\" > \"$VELMAR_TEST_RECORD.env\"\n"
                    "mv \"$VELMAR_TEST_RECORD.tmp\" \"$VELMAR_TEST_RECORD\"\n");
    std::filesystem::permissions(script, std::filesystem::perms(0755));
  }

  /// The arguments the fake opener got, once it has run.
  std::vector<std::string> recorded() {
    EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(record_); }));
    std::string text = read_file(record_);
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
      parts.push_back(text.substr(start, end - start));
    }
    return parts;
  }

  // Declaration order matters: record_ and path_ are built from temp_, path_ also from old_path_,
  // and destruction in reverse restores the environment before temp_ goes.
  TempDir temp_;
  std::filesystem::path record_ = temp_ / "record";
  std::string old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  ScopedEnv path_{"PATH", (temp_ / "bin").string() + ":" + old_path_};
  ScopedEnv record_env_{"VELMAR_TEST_RECORD", record_.string()};
  // Set in this process, so "unset" in the .env file shows that the opener did not inherit it.
  ScopedEnv key_{"VELM_IMAGE_API_KEY", "secret"};
};

TEST_F(ShellOpenTest, PathArrivesAsOneVerbatimArgument) {
  std::filesystem::path target = temp_ / "my \"odd\" folder; rm -rf x $(touch pwned) 'q'";
  std::filesystem::create_directory(target);
  ASSERT_TRUE(shell_open(target));
  EXPECT_EQ(recorded(), std::vector<std::string>{target.string()});
  EXPECT_FALSE(std::filesystem::exists(temp_ / "pwned"));
  EXPECT_EQ(read_file(record_.string() + ".env"), "unset");
}

TEST_F(ShellOpenTest, RelativePathIsMadeAbsolute) {
  std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(temp_.path());
  bool started = shell_open("-video.mp4");
  // Restored before the assertion, which leaves the test at once on failure.
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(started);
  EXPECT_EQ(recorded(), std::vector<std::string>{(temp_ / "-video.mp4").string()});
}

TEST(ShellOpen, FailsWithoutAnOpener) {
  TempDir empty;
  ScopedEnv path("PATH", empty.path().string());
  // The first call finds no xdg-open in PATH; the second is refused before anything is spawned.
  EXPECT_FALSE(shell_open("/tmp"));
  EXPECT_FALSE(shell_open(""));
}

}  // namespace
}  // namespace velmar::platform
