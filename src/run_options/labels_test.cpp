/*
 * Checks that the label tables convert both ways between enum value and text, that near misses
 * find no value, and that the defaults keep their exact stored spelling.
 */
#include "run_options/labels.h"

#include <gtest/gtest.h>

#include "run_options/defaults.h"

namespace velmar {
namespace {

template <class E>
void expect_round_trip() {
  // Lookups return the first match, so a label or value repeated within one table fails at its
  // second row.
  for (const auto& row : label_table<E>()) {
    EXPECT_EQ(label(row.value), row.label);
    EXPECT_EQ(label_value<E>(row.label), row.value) << row.label;
    EXPECT_EQ(Labeled<E>(std::string(row.label)).value, row.value);
  }
}

TEST(RunOptionLabels, EveryLabelNamesItsValueAndBack) {
  expect_round_trip<WorkMode>();
  expect_round_trip<PromptSource>();
  expect_round_trip<ReferenceMode>();
  expect_round_trip<Background>();
  expect_round_trip<PromptMode>();
  expect_round_trip<StorageMode>();
  expect_round_trip<Provider>();
}

TEST(RunOptionLabels, UnknownAndNearLabelsHaveNoValue) {
  // Matching is exact, without trimming or case folding: "Gemini " and "openai" both miss, and the
  // legacy one-click label is in no table.
  for (const char* text : {"", " 单参考图", "单参考图 ", "transparent", "内置一键出图", "其他",
                           "openai", "Gemini ", "接口"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(label_value<ReferenceMode>(text).has_value());
    EXPECT_FALSE(label_value<Background>(text).has_value());
    EXPECT_FALSE(label_value<PromptSource>(text).has_value());
    EXPECT_FALSE(label_value<Provider>(text).has_value());
    const Labeled<StorageMode> stored{std::string(text)};
    EXPECT_EQ(stored.text, text);
    // An empty optional never equals an enumerator, so unknown text is simply false here.
    EXPECT_FALSE(stored.is(StorageMode::one_folder));
  }
}

TEST(RunOptionLabels, TheDefaultsAreLabelsOfTheirFamilies) {
  EXPECT_EQ(DEFAULT_WORK_MODE, "图生图");
  EXPECT_EQ(DEFAULT_STORAGE_MODE, "总文件夹");
  EXPECT_EQ(SINGLE_REFERENCE_MODE, "单参考图");
  EXPECT_EQ(DEFAULT_PROMPT_MODE, "每组跑全部提示词");
  EXPECT_EQ(DEFAULT_BACKGROUND, "正常");
  const auto modes = labels<WorkMode>();
  // Index 3 pins the table order as well as the text.
  EXPECT_EQ(modes[3], "文生视频");
}

}  // namespace
}  // namespace velmar
