#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "records/atomic_writes.h"
#include "records/failures.h"
#include "records/interrupted_writes.h"
#include "records/reserved_output_names.h"
#include "testing/created_names.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

std::string pid_text() { return std::to_string(::getpid()); }
std::string tid_text() { return std::to_string(current_thread_ident()); }

// The writers' temporary files keep their names' shape ("<name>.<process>.<thread>" for
// records, "<name>.<thread>" and ".part" for images) with a random part before the
// suffix, and a link left at the shape's former fixed name is never written through.
struct Writer {
  const char* name;
  std::function<void(const fs::path& target)> write;
  std::string expected;     // the target's content afterwards
  std::string former_name;  // the fixed temporary name an earlier version used
  std::string shape;        // a regular expression for the temporary name
};

std::vector<Writer> writers() {
  return {
      {"record",
       [](const fs::path& target) {
         atomic_write_json(target, Json{{"v", 1}});
       },
       "{\r\n  \"v\": 1\r\n}", "t.json." + pid_text() + "." + tid_text() + ".tmp",
       "t\\.json\\." + pid_text() + "\\." + tid_text() + "\\.[0-9a-z]{12}\\.tmp"},
      {"image",
       [](const fs::path& target) {
         FakeClock clock;
         save_generated_bytes_with_retry(target, "PNGDATA", 3, clock);
       },
       "PNGDATA", "t.json." + tid_text() + ".part",
       "t\\.json\\." + tid_text() + "\\.[0-9a-z]{12}\\.part"},
  };
}

TEST(TemporaryFilesBesideTargets, NamedWithARandomPartAndNeverWrittenThroughALink) {
  for (const Writer& w : writers()) {
    TempDir dir;
    const fs::path victim = dir.write("victim.txt", "victim");
    const fs::path target = dir / "t.json";
    fs::create_symlink(victim, dir / w.former_name);
    const std::vector<std::string> created =
        names_created_during(dir.path(), [&] { w.write(target); });
    EXPECT_EQ(read_file_bytes(target), w.expected) << w.name;
    EXPECT_FALSE(fs::is_symlink(target)) << w.name;
    EXPECT_EQ(read_file_bytes(victim), "victim") << w.name << ": written through the link";
    EXPECT_TRUE(fs::is_symlink(dir / w.former_name)) << w.name << ": someone else's link stays";
    ASSERT_EQ(created.size(), 1u) << w.name;
    EXPECT_TRUE(std::regex_match(created[0], std::regex(w.shape))) << w.name << ": " << created[0];
    EXPECT_EQ(sorted_entry_names(dir.path()),
              (std::vector<std::string>{"t.json", w.former_name, "victim.txt"}))
        << w.name;
  }
}

TEST(TemporaryFilesBesideTargets, AFailedRenameLeavesNoTemporaryFile) {
  for (const Writer& w : writers()) {
    TempDir dir;
    // A non-empty folder in the target's place: the rename fails after the write.
    dir.write("t.json/keep", "x");
    const std::vector<std::string> created = names_created_during(
        dir.path(), [&] { EXPECT_ANY_THROW(w.write(dir / "t.json")) << w.name; });
    EXPECT_FALSE(created.empty()) << w.name << ": a temporary file was written";
    EXPECT_EQ(sorted_entry_names(dir.path()), std::vector<std::string>{"t.json"}) << w.name;
    EXPECT_EQ(read_file_bytes(dir / "t.json" / "keep"), "x") << w.name;
  }
}

TEST(TemporaryFilesBesideTargets, AreNamedByTheTargetsOwnBytesSoASweepFindsTheirTarget) {
  // "杯子_1.jpg" in GBK, as a zip archive unpacks it: no valid UTF-8.
  const std::string gbk = "\xB1\xAD\xD7\xD3_1.jpg";
  struct Case {
    const char* name;
    std::function<void(const fs::path& target)> write;
    /// The target a sweep reads back from a temporary file's name.
    std::function<std::optional<std::string>(std::string_view)> target_of;
  };
  const Case cases[] = {
      {"record", [](const fs::path& target) { atomic_write_text(target, "{}"); }, tmp_file_target},
      {"image with retries",
       [](const fs::path& target) {
         FakeClock clock;
         save_generated_bytes_with_retry(target, "PNGDATA", 1, clock);
       },
       part_file_target},
      {"new output image",
       [](const fs::path& target) {
         ReservedOutputNames names;
         OutputNameLease lease(names);
         FakeClock clock;
         save_new_output_bytes(lease.reserve(target), "PNGDATA", lease, {}, 1, clock);
       },
       part_file_target},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path target = dir / fs::path(gbk);
    const std::vector<std::string> created =
        names_created_during(dir.path(), [&] { c.write(target); });
    ASSERT_EQ(created.size(), 1u) << c.name << ": the temporary file";
    EXPECT_EQ(c.target_of(created[0]), gbk) << c.name << ": " << created[0];
    EXPECT_EQ(sorted_entry_names(dir.path()), std::vector<std::string>{gbk}) << c.name;
  }
}

}  // namespace
}  // namespace velmar
