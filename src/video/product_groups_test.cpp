/*
 * Builds small folder trees in temporary directories and checks the groups made from them: the
 * order of the images, the main image, the prefix, and which files and folders count. The first
 * test varies the names within one folder, the next two cover several folders and the input folder
 * itself, and the last parses names without touching the disk. Each tree gets its own TempDir, so
 * leftovers of one case cannot change the next.
 */
#include "video/product_groups.h"

#include <gtest/gtest.h>

#include "records/file_names.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Reduces paths to bare file names, since the temporary folder's path differs between runs.
Names names(const std::vector<fs::path>& paths) {
  Names out;
  for (const fs::path& p : paths) out.push_back(path_text(p.filename()));
  return out;
}

TEST(VideoProductGroupsTest, OrderAndMainImageOfOneFolder) {
  struct Case {
    const char* name;
    Names files;
    Names ordered;  // main image first
  };
  // In the 产品11 row both product names fail the first rule. The sorted order is 产品11, 产品-01, q-01,
  // because the text "产品" comes before "产品-". The numbered rule then takes the first name ending
  // in a hyphen and the value 1, which is 产品-01, and moves it to the front; q-01 would match too
  // but sorts later.
  const Case cases[] = {
      {"products, scenes, people",
       {"人物.jpg", "product-2.jpg", "场景.jpg", "product-1.jpg"},
       {"product-1.jpg", "product-2.jpg", "场景.jpg", "人物.jpg"}},
      {"the product word with a separator and a capital",
       {"a.jpg", "Product 1.JPG"},
       {"Product 1.JPG", "a.jpg"}},
      {"the product word without separator", {"b.png", "产品1.png"}, {"产品1.png", "b.png"}},
      {"the numbered rule", {"shoe-2.jpg", "shoe-1.jpg"}, {"shoe-1.jpg", "shoe-2.jpg"}},
      {"no rule: the first in sort order", {"z.jpg", "b.jpg"}, {"b.jpg", "z.jpg"}},
      {"numbers by value",
       {"img10.jpg", "img2.jpg", "img1.jpg"},
       {"img1.jpg", "img2.jpg", "img10.jpg"}},
      {"full-width digits by value", {"a１０.jpg", "a９.jpg"}, {"a９.jpg", "a１０.jpg"}},
      {"suffixes decide last",
       {"x.webp", "x.png", "x.jpg", "x.jpeg"},
       {"x.jpeg", "x.jpg", "x.png", "x.webp"}},
      {"产品11 and 产品-01 fail the first rule; the numbered rule takes 产品-01",
       {"q-01.jpg", "产品11.jpg", "产品-01.jpg"},
       {"产品-01.jpg", "产品11.jpg", "q-01.jpg"}},
      {"a person word after a product word is a product",
       {"人物产品.jpg", "c.jpg"},
       {"人物产品.jpg", "c.jpg"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // The files go one level down, so the prefix is the folder name "shop" whatever the images are
    // called.
    for (const std::string& file : c.files) dir.write("shop/" + file, "x");
    const std::vector<VideoProductGroup> groups = _iter_video_product_groups(dir.path());
    ASSERT_EQ(groups.size(), 1u) << c.name;
    EXPECT_EQ(names(groups[0].ordered), c.ordered) << c.name;
    EXPECT_EQ(path_text(groups[0].main.filename()), c.ordered[0]) << c.name;
    EXPECT_EQ(groups[0].prefix, "shop") << c.name;
  }
}

TEST(VideoProductGroupsTest, FoldersPrefixesAndWhatCounts) {
  TempDir dir;
  dir.write("红裙-2.jpg", "x");
  dir.write("红裙-1.jpg", "x");
  dir.write("2/a.png", "x");
  dir.write("10/a.png", "x");
  dir.write("a/b/deep.webp", "x");
  dir.write("a/top.jpg", "x");
  dir.write("x/a/same.jpg", "x");
  dir.write("gif/only.gif", "x");
  dir.write("gif/notes.txt", "x");
  // A name made only of a dot and letters has no suffix to match, so this folder yields no group,
  // just like the one with a gif and a text file.
  dir.write("dot/.jpg", "x");
  dir.write("caps/UP.JPEG", "x");
  const std::vector<VideoProductGroup> groups = _iter_video_product_groups(dir.path());
  Names prefixes;
  for (const auto& g : groups) prefixes.push_back(g.prefix);
  // Folders sort by text and not by value, so "10" precedes "2", unlike numbers in image names.
  // The input folder's own images come first and are named after their main image. The last "a" is
  // x/a; it stays apart from the first "a", and x gives no group because it holds no image
  // directly.
  EXPECT_EQ(prefixes, (Names{"红裙", "10", "2", "a", "b", "caps", "a"}));
  EXPECT_EQ(names(groups[0].ordered), (Names{"红裙-1.jpg", "红裙-2.jpg"}));
  // This is a/b, which holds only deep.webp; top.jpg belongs to its parent a.
  EXPECT_EQ(groups[4].ordered.size(), 1u);
}

TEST(VideoProductGroupsTest, ThePrefixOfTheInputFolderComesFromTheMainImage) {
  struct Case {
    const char* file;
    const char* prefix;
  };
  const Case cases[] = {{"-1.jpg", "视频"}, {"look.jpg", "look"}, {"a-b-3.jpg", "a-b"}};
  for (const Case& c : cases) {
    TempDir dir;
    dir.write(c.file, "x");
    // The added empty part gives the input path a trailing separator. Without the normalization in
    // prefix_of, the folder would be taken for a subfolder and the prefix would be the folder's
    // name.
    const auto groups = _iter_video_product_groups(dir.path() / "");
    ASSERT_EQ(groups.size(), 1u) << c.file;
    EXPECT_EQ(groups[0].prefix, c.prefix) << c.file;
  }
  TempDir empty;
  EXPECT_TRUE(_iter_video_product_groups(empty.path()).empty());
  EXPECT_FALSE(folder_has_video_reference_image(empty.path()));
  // Two levels down and with a capital suffix, so one file checks both the depth of the search and
  // the letter case.
  empty.write("deep/er/a.WEBP", "x");
  EXPECT_TRUE(folder_has_video_reference_image(empty.path()));
}

TEST(VideoProductGroupsTest, FilenameParts) {
  struct Case {
    const char* file;
    bool found;
    const char* name;
    unsigned long long number;
  };
  // "a-1-2" splits at the last hyphen into "a-1" and 2. Leading zeros do not count, and the
  // full-width digit in the last row has the value 1.
  const Case cases[] = {{"红裙-02.jpg", true, "红裙", 2}, {"a-b-1.jpg", true, "a-b", 1},
                        {"a-1-2.png", true, "a-1", 2},    {"shoe-001.jpg", true, "shoe", 1},
                        {"-5.jpg", false, "", 0},         {"abc.jpg", false, "", 0},
                        {"abc-.jpg", false, "", 0},       {"abc-1a.jpg", false, "", 0},
                        {"x-１.jpg", true, "x", 1}};
  for (const Case& c : cases) {
    const auto parts = _video_filename_parts(c.file);
    // ASSERT ends the test on a mismatch, so the lines below never read parts that are not there.
    ASSERT_EQ(parts.has_value(), c.found) << c.file;
    if (!parts) continue;
    EXPECT_EQ(parts->name, c.name) << c.file;
    EXPECT_EQ(parts->number, c.number) << c.file;
  }
}

}  // namespace
}  // namespace velmar
