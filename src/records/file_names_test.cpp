/*
 * Pins down the cleaning of names, the choice of a free output path and the split into stem and
 * suffix. The path tests work with real files in a temporary folder, because the search looks at
 * the disk as well as at the set of reserved paths.
 */
#include "records/file_names.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

TEST(SafeName, Cases) {
  struct Case {
    std::string name;
    long long max_len;
    std::string expected;
  };
  // Covers names with nothing left, runs of replaced characters, the length limit in code points
  // and escaped bytes that are not UTF-8.
  const std::vector<Case> cases = {
      {"", 80, "product"},
      {". _ ._", 80, "product"},
      {"\\/:*?\"<>|\r\n\t", 80, "product"},
      {"a:/b", 80, "a_b"},
      {"line\r\nbreak", 80, "line_break"},
      {"/leading", 80, "leading"},
      {"杯子 (红)", 80, "杯子 (红)"},
      {"a\x01"
       "b",
       80,
       "a\x01"
       "b"},  // other control characters pass
      {std::string(100, 'x'), 80, std::string(80, 'x')},
      {"杯子杯子杯子", 4, "杯子杯子"},  // code points, not bytes
      {"abc def", 4, "abc "},           // the cut comes after trimming
      {"name", 0, "product"},
      // A GBK name's escaped bytes ("杯子" as B1 AD D7 D3) are kept, one code point each.
      {"\xED\xB2\xB1\xED\xB2\xAD\xED\xB3\x97\xED\xB3\x93:1", 80,
       "\xED\xB2\xB1\xED\xB2\xAD\xED\xB3\x97\xED\xB3\x93_1"},
      {"\xED\xB2\xB1\xED\xB2\xAD\xED\xB3\x97\xED\xB3\x93", 2, "\xED\xB2\xB1\xED\xB2\xAD"},
  };
  // The name is printed with a failure, since the cases share one assertion.
  for (const auto& c : cases) {
    EXPECT_EQ(safe_name(c.name, c.max_len), c.expected) << display_text(c.name);
  }
}

TEST(NextAvailableOutputPath, SkipsExistingFilesAndReservedNames) {
  TempDir dir;
  const fs::path free_path = dir / "free.png";
  EXPECT_EQ(next_available_output_path(free_path), free_path);
  // The same answer twice shows that without a set the first call leaves no trace, neither on disk
  // nor in memory.
  EXPECT_EQ(next_available_output_path(free_path), free_path);  // no set: nothing remembered

  dir.write("p.png", "");
  dir.write("p_2.png", "");
  EXPECT_EQ(next_available_output_path(dir / "p.png"), dir / "p_3.png");

  // A folder blocks a name just as a file does.
  fs::create_directory(dir / "folder.png");
  EXPECT_EQ(next_available_output_path(dir / "folder.png"), dir / "folder_2.png");

  // With a shared set each call sees the earlier answers, so the numbers go up although no file is
  // ever created.
  ReservedPaths reserved;
  EXPECT_EQ(next_available_output_path(free_path, &reserved), free_path);
  EXPECT_EQ(next_available_output_path(free_path, &reserved), dir / "free_2.png");
  EXPECT_EQ(next_available_output_path(free_path, &reserved), dir / "free_3.png");
  EXPECT_EQ(reserved.size(), 3u);

  // The set holds the lower-cased path while the request is in capitals; the answer keeps the
  // capitals of the request.
  ReservedPaths upper = {to_lower(path_text(dir / "cap.png"))};
  EXPECT_EQ(next_available_output_path(dir / "CAP.png", &upper), dir / "CAP_2.png")
      << "lower-cased text blocks";

  dir.write("a.tar.gz", "");
  EXPECT_EQ(next_available_output_path(dir / "a.tar.gz"), dir / "a.tar_2.gz");
  // The leading dot starts no suffix, so the whole name is the stem and the number goes at the
  // very end.
  dir.write(".png", "");
  EXPECT_EQ(next_available_output_path(dir / ".png"), dir / ".png_2");
  dir.write("x.", "");
  EXPECT_EQ(next_available_output_path(dir / "x."), dir / "x._2");
}

TEST(FileNameSuffix, DotRules) {
  EXPECT_EQ(file_name_suffix("A.JPG"), ".JPG");
  EXPECT_EQ(file_name_suffix("photo.jpg.txt"), ".txt");
  EXPECT_EQ(file_name_suffix(".jpg"), "");
  EXPECT_EQ(file_name_suffix("x."), "");
  EXPECT_EQ(file_name_stem("a.tar.gz"), "a.tar");
  EXPECT_EQ(file_name_stem(".png"), ".png");
}

}  // namespace
}  // namespace velmar
