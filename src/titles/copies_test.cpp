/*
 * Exercises copies and risk moves on real files in a temporary folder, mostly by occupying names
 * beforehand and checking which serial is taken and that the earlier files stay as they were.
 * Failures are provoked by putting a plain file where a folder is needed.
 */
#include "titles/copies.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "records/file_names.h"
#include "testing/temp_dir.h"

namespace velmar::titles {
namespace {

namespace fs = std::filesystem;

std::string name_of(const fs::path& path) { return path_text(path.filename()); }

TEST(TitleCopies, SameTitlesTakeTheNextSerialAndSuffixesTurnLowerCase) {
  TempDir dir;
  const fs::path copies = dir / "copies";
  struct Case {
    const char* source;
    const char* title;
    const char* copy;
  };
  // The order matters, as all cases share one folder. "Red: Mug" is cleaned to the same base and
  // becomes _2, the .png clashes with nothing, "..." leaves no usable name and falls back to the
  // source's stem, and the last case finds _2 taken and gets _3.
  const Case cases[] = {{"IMG_1.JPG", "Red Mug", "Red Mug.jpg"},
                        {"IMG_2.jpg", "Red: Mug", "Red Mug_2.jpg"},
                        {"IMG_3.png", "Red Mug", "Red Mug.png"},
                        {"IMG_4.jpg", "...", "IMG_4.jpg"},
                        {"IMG_5.jpg", "Red Mug", "Red Mug_3.jpg"}};
  for (const Case& c : cases) {
    const fs::path source = dir.write(c.source, std::string("content of ") + c.source);
    const fs::path copy = make_renamed_copy(source, copies, c.title);
    EXPECT_EQ(name_of(copy), c.copy) << c.source;
    EXPECT_EQ(read_file_bytes(copy), read_file_bytes(source)) << c.source;
    EXPECT_TRUE(fs::exists(source)) << c.source;
  }
}

TEST(TitleCopies, CopiesKeepTimesAndTheReadOnlyFlagAndNeverReplaceAnything) {
  TempDir dir;
  const fs::path source = dir.write("a.jpg", "image bytes");
  // The first entry is the access time, the second the modification time; they differ so that a
  // mix-up would show.
  const struct timespec times[2] = {{1'600'000'000, 0}, {1'500'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
  fs::permissions(source, fs::perms::owner_read | fs::perms::group_read);
  dir.write("copies/Title.jpg", "someone else's file");
  // A folder counts as a taken name too, so with Title.jpg also present the copy has to become
  // Title_3.jpg.
  fs::create_directories(dir / "copies" / "Title_2.jpg");
  const fs::path copy = make_renamed_copy(source, dir / "copies", "Title");
  EXPECT_EQ(name_of(copy), "Title_3.jpg");
  EXPECT_EQ(read_file_bytes(dir / "copies" / "Title.jpg"), "someone else's file");
  struct stat info {};
  ASSERT_EQ(::stat(copy.c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1'500'000'000);
  EXPECT_EQ(info.st_atim.tv_sec, 1'600'000'000);
  // 0440 is the owner and group read permission set above, not the 0600 the copy is created with.
  EXPECT_EQ(info.st_mode & 0777, 0440u);
}

TEST(TitleCopies, ACopyThatCannotBeMadeLeavesNothingBehind) {
  TempDir dir;
  const fs::path source = dir.write("a.jpg", "x");
  dir.write("blocked", "a file where the folder would go");
  EXPECT_THROW(make_renamed_copy(source, dir / "blocked" / "copies", "T"), Error);
  EXPECT_THROW(make_renamed_copy(dir / "missing.jpg", dir / "copies", "T"), Error);
  // The folder is made before the source is opened, so it may exist, but it has to be empty.
  EXPECT_TRUE(!fs::exists(dir / "copies") || fs::is_empty(dir / "copies"));
}

TEST(TitleCopies, LongChineseTitlesAreCutToTheByteBudget) {
  TempDir dir;
  const fs::path source = dir.write("a.jpg", "x");
  std::string title;
  // Each character takes 3 bytes in UTF-8, so the title has 420 bytes, over twice the limit of
  // 200.
  for (int i = 0; i < 140; ++i) title += "杯";
  const fs::path copy = make_renamed_copy(source, dir / "copies", title);
  EXPECT_LE(name_of(copy).size(), 200u);
  EXPECT_EQ(copy.parent_path(), dir / "copies");
}

TEST(TitleRiskMoves, SourcesMoveIntoTheirRiskFoldersWithoutReplacing) {
  TempDir dir;
  const fs::path a = dir.write("input/a.jpg", "new a");
  const fs::path b = dir.write("input/b.JPG", "b");
  const fs::path c = dir.write("input/c.png", "c");
  dir.write("input/高风险图片/a.jpg", "earlier a");
  std::vector<std::string> log;
  // gone.jpg was never written: it has to be skipped without an error and left out of the count,
  // which gives 2 medium moves, not 3.
  _move_risk_sources(
      {{a, "high"}, {b, "medium"}, {dir / "input/gone.jpg", "medium"}, {c, "medium"}},
      [&log](std::string line) { log.push_back(std::move(line)); });
  EXPECT_EQ(read_file_bytes(dir / "input/高风险图片/a.jpg"), "earlier a");
  EXPECT_EQ(read_file_bytes(dir / "input/高风险图片/a_2.jpg"), "new a");
  EXPECT_TRUE(fs::exists(dir / "input/中风险图片/b.JPG"));
  EXPECT_TRUE(fs::exists(dir / "input/中风险图片/c.png"));
  EXPECT_FALSE(fs::exists(a));
  // The medium line comes first although the first item is high, because both counts are logged
  // after the loop.
  EXPECT_EQ(log, (std::vector<std::string>{"已剪切 2 张原图到‘中风险图片’文件夹。",
                                           "已剪切 1 张原图到‘高风险图片’文件夹。"}));
}

TEST(TitleRiskMoves, AFailureLeavesAtOnceWithoutCountLines) {
  TempDir dir;
  const fs::path a = dir.write("input/a.jpg", "a");
  const fs::path b = dir.write("input/b.jpg", "b");
  dir.write("input/高风险图片", "a file where the folder would go");
  std::vector<std::string> log;
  // The first item moves, then the plain file in place of the high risk folder stops the second.
  // The finished move stays and nothing is logged.
  EXPECT_THROW(_move_risk_sources({{a, "medium"}, {b, "high"}},
                                  [&log](std::string line) { log.push_back(std::move(line)); }),
               Error);
  EXPECT_TRUE(fs::exists(dir / "input/中风险图片/a.jpg"));
  EXPECT_TRUE(fs::exists(b));
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace velmar::titles
