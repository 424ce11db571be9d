/*
 * Checks the natural order on pairs of names and then the folder listing on real files in a
 * temporary folder. The first test needs no files, since keys come from the path text alone; the
 * second relies on that order and adds the choice of entries and the error for a missing folder.
 */
#include "titles/image_list.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "records/file_names.h"
#include "testing/temp_dir.h"

namespace velmar::titles {
namespace {

namespace fs = std::filesystem;

TEST(TitleImageOrder, NaturalKeysCompareNumbersByValueAndTextsCaseFolded) {
  struct Case {
    const char* name;
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"2 before 10", "b2.png", "b10.png"},
      {"case ignored before the number", "B1.png", "b2.png"},
      {"a digit start has an empty text first", "1.png", "_x.png"},
      {"full-width digits are numbers", "img２.png", "img10.png"},
      {"long numbers compare by value", "a99999999999999999999.png", "a100000000000000000000.png"},
      {"shorter key first", "ab", "ab1"},
      {"German sharp s folds to ss", "Straße2.png", "STRASSE10.png"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(natural_less(fs::u8path(c.before), fs::u8path(c.after))) << c.name;
    // The reverse must fail too, which shows that the order is strict.
    EXPECT_FALSE(natural_less(fs::u8path(c.after), fs::u8path(c.before))) << c.name;
  }
  // Different names can share a key; such files keep their listing order.
  EXPECT_EQ(_natural_sort_key("01.png"), _natural_sort_key("1.png"));
  EXPECT_EQ(_natural_sort_key("A.png"), _natural_sort_key("a.png"));
}

TEST(TitleImageOrder, FolderListingTakesTopLevelImagesInNaturalOrder) {
  TempDir dir;
  for (const char* name : {"b10.png", "b2.png", "B1.png", "a.PNG", "notes.txt", ".png"}) {
    dir.write(name, "x");
  }
  dir.write("sub/c.png", "x");
  // A directory with an image suffix; like the image inside "sub", it must not be listed.
  fs::create_directories(dir / "folder.png");
  std::vector<std::string> names;
  for (const fs::path& image : list_title_images(dir.path()))
    names.push_back(path_text(image.filename()));
  EXPECT_EQ(names, (std::vector<std::string>{"a.PNG", "B1.png", "b2.png", "b10.png"}));
  EXPECT_THROW(list_title_images(dir / "missing"), Error);
}

}  // namespace
}  // namespace velmar::titles
