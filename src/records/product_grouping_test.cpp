/*
 * Checks the name keys and the grouping against tables of stems and file names. No file is
 * touched, because grouping looks at the paths' names alone. expect_groups turns names into paths,
 * groups them, reduces the result to base stems and file names and compares it position by
 * position, so each expected table must list groups and images in result order.
 */
#include "records/product_grouping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmar {
namespace {

namespace fs = std::filesystem;
using Keys = std::vector<std::string>;

// `keys` is the complete expected list in order, with the cleaned whole stem first.
struct KeyCase {
  std::string stem;
  Keys keys;
};

TEST(BuildGroupKeyCandidates, KeyListTable) {
  // Rows with a single key show where shortening stops: three characters without a digit in "cup
  // (red)", seven digits in "mug 1234567", six letters in "shoe_abcdef1", no separator in "001",
  // nothing before the mark in "(1)" and "_1". The literal with U+3000 is split before its "2"
  // because a hex escape takes in every hex digit that follows.
  const std::vector<KeyCase> cases = {
      {"shoe_01", {"shoe_01", "shoe"}},
      {"dress_red_A_01", {"dress_red_A_01", "dress_red_A", "dress_red"}},
      {"a_1_2_3_4_5", {"a_1_2_3_4_5", "a_1_2_3_4", "a_1_2_3", "a_1_2", "a_1"}},
      {"cup (1)", {"cup (1)", "cup"}},
      {"cup (copy)", {"cup (copy)", "cup"}},
      {"x (Variant B)", {"x (Variant B)", "x"}},
      {"x (正面)", {"x (正面)", "x"}},
      {"cup (red)", {"cup (red)"}},
      {"x (侧面图)", {"x (侧面图)"}},
      {"杯子（2）", {"杯子(2)", "杯子"}},
      {"shoe(1)(2)", {"shoe(1)(2)", "shoe(1)", "shoe"}},
      {"shoe ( 2 )", {"shoe ( 2 )", "shoe"}},
      {"IMG_20240101_123456", {"IMG_20240101_123456", "IMG_20240101"}},
      {"mug 1234567", {"mug 1234567"}},
      {"shoe_final", {"shoe_final"}},
      {"shoe_abcdef1", {"shoe_abcdef1"}},
      {"001", {"001"}},
      {"(1)", {"(1)"}},
      {"_1", {"_1"}},
      {"shoe_ab", {"shoe_ab", "shoe"}},
      {"shoe_abc1", {"shoe_abc1", "shoe"}},
      {"shoe-B2", {"shoe-B2", "shoe"}},
      {"shoe_\xEF\xBC\x91", {"shoe_\xEF\xBC\x91", "shoe"}},  // full-width digit one
      {"shoe\xE3\x80\x80"
       "2",
       {"shoe\xE3\x80\x80"
        "2",
        "shoe"}},  // U+3000 before the 2
      {"abc_", {"abc"}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_group_key_candidates(c.stem), c.keys) << "stem: " << c.stem;
  }
}

struct Group {
  std::string base_stem;
  std::vector<std::string> images;  // file names
};

// The folder need not exist, since the paths are never opened.
std::vector<fs::path> in_folder(const std::vector<std::string>& names) {
  std::vector<fs::path> paths;
  for (const auto& name : names) paths.push_back(fs::path("/input") / fs::path(name));
  return paths;
}

// Both ends are included, and `width` pads with zeros: prefix "x_", first 1 and width 2 start at
// "x_01.jpg". A width of 0 pads nothing.
std::vector<std::string> numbered(const std::string& prefix, int first, int last, int width = 0) {
  std::vector<std::string> names;
  for (int i = first; i <= last; ++i) {
    std::string number = std::to_string(i);
    while (static_cast<int>(number.size()) < width) number = "0" + number;
    names.push_back(prefix + number + ".jpg");
  }
  return names;
}

std::vector<Group> simplified(const std::vector<ProductGroup>& groups) {
  std::vector<Group> out;
  for (const auto& group : groups) {
    // Checked here for each group, so that Group needs to carry only one of the two texts.
    EXPECT_EQ(group.name, group.base_stem);
    Group g{group.base_stem, {}};
    for (const auto& image : group.images) g.images.push_back(image.filename().string());
    out.push_back(g);
  }
  return out;
}

void expect_groups(const std::vector<std::string>& names, long long max_refs,
                   const std::vector<Group>& expected) {
  const auto actual = simplified(build_groups_from_images(in_folder(names), max_refs));
  // A wrong count ends this helper before actual[i] could be read past its end; the table's later
  // calls still run.
  ASSERT_EQ(actual.size(), expected.size())
      << "max_refs " << max_refs << ", first " << (names.empty() ? "" : names[0]);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(actual[i].base_stem, expected[i].base_stem) << "group " << i;
    EXPECT_EQ(actual[i].images, expected[i].images)
        << "group " << i << " " << expected[i].base_stem;
  }
}

TEST(BuildGroupsFromImages, GroupingTable) {
  expect_groups({}, 3, {});
  expect_groups({"shoe_01.jpg", "shoe_02.jpg", "shoe_03.jpg", "bag.jpg"}, 3,
                {{"bag", {"bag.jpg"}}, {"shoe", {"shoe_01.jpg", "shoe_02.jpg", "shoe_03.jpg"}}});
  const auto mugs = numbered("mug_", 1, 7);
  // The seventh image is left over from the slices of three and goes by its own stem, "mug_7", not
  // by the next number, "mug_3".
  expect_groups(mugs, 3,
                {{"mug", {"mug_1.jpg", "mug_2.jpg", "mug_3.jpg"}},
                 {"mug_2", {"mug_4.jpg", "mug_5.jpg", "mug_6.jpg"}},
                 {"mug_7", {"mug_7.jpg"}}});
  // Limits of 0 and below act as 1, which gives every image its own group.
  for (long long limit : {1LL, 0LL, -4LL}) {
    std::vector<Group> singles;
    for (int i = 1; i <= 7; ++i)
      singles.push_back({"mug_" + std::to_string(i), {"mug_" + std::to_string(i) + ".jpg"}});
    expect_groups(mugs, limit, singles);
  }
  expect_groups(numbered("shoe_", 1, 5), 2,
                {{"shoe", {"shoe_1.jpg", "shoe_2.jpg"}},
                 {"shoe_2", {"shoe_3.jpg", "shoe_4.jpg"}},
                 {"shoe_5", {"shoe_5.jpg"}}});
  {
    // Base stems sort as text, so "x_10" and "x_11" come before "x_2". The 23 images make eleven
    // pairs and the leftover "x_23".
    std::vector<Group> expected = {{"x", {"x_01.jpg", "x_02.jpg"}},
                                   {"x_10", {"x_19.jpg", "x_20.jpg"}},
                                   {"x_11", {"x_21.jpg", "x_22.jpg"}},
                                   {"x_2", {"x_03.jpg", "x_04.jpg"}},
                                   {"x_23", {"x_23.jpg"}}};
    // Group k holds the images 2k-1 and 2k, so "x_3" has x_05 and x_06.
    for (int k = 3; k <= 9; ++k) {
      const auto names = numbered("x_", 2 * k - 1, 2 * k, 2);
      expected.push_back({"x_" + std::to_string(k), names});
    }
    expect_groups(numbered("x_", 1, 23, 2), 2, expected);
  }
  // "shoe.jpg" has only its whole-name key, which never joins images, so it stays apart although
  // its base stem equals the group's.
  expect_groups({"shoe.jpg", "shoe_1.jpg", "shoe_2.jpg"}, 3,
                {{"shoe", {"shoe_1.jpg", "shoe_2.jpg"}}, {"shoe", {"shoe.jpg"}}});
  expect_groups({"red.jpg", "red.png"}, 3, {{"red", {"red.jpg"}}, {"red", {"red.png"}}});
  // The shortened keys "Shoe", "shoe" and "SHOE" differ in letter case, so none is shared.
  expect_groups(
      {"Shoe_1.jpg", "shoe_2.jpg", "SHOE_3.jpg"}, 3,
      {{"Shoe_1", {"Shoe_1.jpg"}}, {"shoe_2", {"shoe_2.jpg"}}, {"SHOE_3", {"SHOE_3.jpg"}}});
  expect_groups({"cup (1).png", "cup (2).png", "cup (copy).png", "cup (red).png"}, 3,
                {{"cup", {"cup (1).png", "cup (2).png", "cup (copy).png"}},
                 {"cup (red)", {"cup (red).png"}}});
  // A parenthesised number and a plain suffix both shorten to "dress", so the three images meet.
  expect_groups({"dress (1).jpg", "dress (2).jpg", "dress_3.jpg"}, 5,
                {{"dress", {"dress (1).jpg", "dress (2).jpg", "dress_3.jpg"}}});
  expect_groups({"bag_a1.jpg", "bag_x_1.jpg", "bag_x_2.jpg"}, 3,
                {{"bag_a1", {"bag_a1.jpg"}}, {"bag_x", {"bag_x_1.jpg", "bag_x_2.jpg"}}});
  // The first two share the date part; the third's only shortened key, "IMG_20240102", occurs
  // once, so it keeps its full stem.
  expect_groups({"IMG_20240101_120000.jpg", "IMG_20240101_130000.jpg", "IMG_20240102_090000.jpg"},
                3,
                {{"IMG_20240101", {"IMG_20240101_120000.jpg", "IMG_20240101_130000.jpg"}},
                 {"IMG_20240102_090000", {"IMG_20240102_090000.jpg"}}});
  // The limit changes the order: base stems put "a" before "a-b", but with a limit of 1 the file
  // names decide, and '-' sorts before '.'.
  expect_groups({"a-b.jpg", "a.jpg"}, 3, {{"a", {"a.jpg"}}, {"a-b", {"a-b.jpg"}}});
  expect_groups({"a-b.jpg", "a.jpg"}, 1, {{"a-b", {"a-b.jpg"}}, {"a", {"a.jpg"}}});
}

TEST(BuildGroupsFromImages, InputOrderDoesNotMatterAndEveryImageIsPlacedOnce) {
  std::vector<std::string> names = numbered("mug_", 1, 7);
  names.push_back("bag.jpg");
  // No two of these names are equal when lower-cased, so sorting removes every trace of the input
  // order.
  std::vector<std::string> reversed(names.rbegin(), names.rend());
  const auto forward = build_groups_from_images(in_folder(names), 3);
  EXPECT_EQ(forward, build_groups_from_images(in_folder(reversed), 3));
  // The total would show an image that was lost or placed twice.
  std::size_t placed = 0;
  for (const auto& group : forward) placed += group.images.size();
  EXPECT_EQ(placed, names.size());
}

}  // namespace
}  // namespace velmar
