#include "prompts/options.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/text.h"

namespace velmar {
namespace {

TEST(OutputLanguages, KeysAndOrder) {
  const std::vector<std::string> keys = {"English",  "中文",      "日本語",     "Deutsch",
                                         "Français", "Español",   "Italiano",   "한국어",
                                         "العربية",  "Português", "Nederlands", "Русский"};
  EXPECT_EQ(OUTPUT_LANGUAGE_OPTIONS, keys);
  std::vector<std::string> meta_keys;
  for (const auto& row : OUTPUT_LANGUAGE_META) meta_keys.push_back(row.first);
  EXPECT_EQ(meta_keys, keys);
}

TEST(OutputLanguages, RulesAndGenericWords) {
  struct Case {
    const char *key, *display, *generic, *chinese_name, *bracket_name;
  };
  const Case cases[] = {
      {"日本語", "日本語 / Japanese", "商品", "日本語", "Japanese"},
      {"Deutsch", "Deutsch / German", "Produkt", "德语", "Deutsch / German"},
      {"Français", "Français / French", "produit", "法语", "Français / French"},
      {"Español", "Español / Spanish", "producto", "西班牙语", "Español / Spanish"},
      {"Italiano", "Italiano / Italian", "prodotto", "意大利语", "Italiano / Italian"},
      {"한국어", "한국어 / Korean", "제품", "韩语", "한국어 / Korean"},
      {"العربية", "العربية / Arabic", "منتج", "阿拉伯语", "العربية / Arabic"},
      {"Português", "Português / Portuguese", "produto", "葡萄牙语", "Português / Portuguese"},
      {"Nederlands", "Nederlands / Dutch", "product", "荷兰语", "Nederlands / Dutch"},
      {"Русский", "Русский / Russian", "товар", "俄语", "Русский / Russian"},
  };
  for (const Case& c : cases) {
    const OutputLanguageMeta& meta = output_language_meta(c.key);
    EXPECT_EQ(meta.display, c.display);
    EXPECT_EQ(meta.generic_product, c.generic);
    EXPECT_EQ(meta.rule,
              std::string("最终成图中的所有可见文字必须全部使用") + c.chinese_name + "（" +
                  c.bracket_name +
                  "），包括标题、副标题、标签、卖点、尺寸、标注、按钮、徽章、说明和注释。禁止混入中"
                  "文、英文或其他任何语言。如果原始模板里提到英文或中文文案，全部覆盖为" +
                  c.chinese_name + "。");
  }
  EXPECT_EQ(output_language_meta("中文").display, "简体中文 / Simplified Chinese");
  EXPECT_EQ(output_language_meta("中文").generic_product, "产品");
  EXPECT_EQ(output_language_meta("English").generic_product, "product");
  EXPECT_EQ(&output_language_meta("english"), &output_language_meta("English"));
}

TEST(OptionLists, SizesFirstEntriesAndNoDuplicates) {
  const std::vector<std::pair<const std::vector<std::string>*, std::size_t>> lists = {
      {&ART_STYLE_OPTIONS, 50},
      {&ARTIST_STYLE_OPTIONS, 21},
      {&PATTERN_LAYOUT_OPTIONS, 21},
      {&ORNAMENT_PATTERN_OPTIONS, 23}};
  for (const auto& [list, size] : lists) {
    ASSERT_EQ(list->size(), size);
    EXPECT_EQ(list->front(), "无");
    EXPECT_EQ(std::set<std::string>(list->begin(), list->end()).size(), size);
  }
  EXPECT_EQ(ART_STYLE_OPTIONS[49], "半写实手绘");
  EXPECT_EQ(PATTERN_LAYOUT_OPTIONS[20], "定位印花");
  EXPECT_EQ(ORNAMENT_PATTERN_OPTIONS[22], "天体纹样");
  for (std::size_t i = 1; i < ARTIST_STYLE_OPTIONS.size(); ++i)
    EXPECT_TRUE(ends_with(ARTIST_STYLE_OPTIONS[i], "风格"));
}

TEST(Frameworks, TablesAgree) {
  const std::vector<std::string> names = {"常用极简风格",   "品牌封面横幅", "中心主视觉辐射",
                                          "上下递进叙事",   "左右分栏对照", "多卡片信息矩阵",
                                          "杂志目录式分层", "生活相册拼贴", "流程步骤引导",
                                          "尺寸参数强化",   "对比评测说明"};
  EXPECT_EQ(FRAMEWORK_OPTIONS, names);
  ASSERT_EQ(FRAMEWORK_INSTRUCTIONS.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(FRAMEWORK_INSTRUCTIONS[i].first, names[i]);
    EXPECT_EQ(FRAMEWORK_INSTRUCTIONS[i].second.empty(), names[i] == "品牌封面横幅");
  }
  ASSERT_EQ(FRAMEWORK_NAME_ALIASES.size(), 10u);
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(FRAMEWORK_NAME_ALIASES[i].first, names[i + 1]);
    EXPECT_EQ(FRAMEWORK_NAME_ALIASES[i].second, names[i + 1]);
  }
}

}  // namespace
}  // namespace velmar
