/*
 * Pins the option lists, output languages and framework tables that prompts are put together from.
 * Tables that belong together are compared with one key list, so a row added to one and forgotten
 * in the other fails. The structural tests check sizes, order, fallback and duplicates, and the
 * golden tables further down repeat the texts in full. An intended change of wording therefore has
 * to be made here as well.
 */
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
  // Reads the keys from the records separately, so the list of choices and the table behind it are
  // both held to the same order.
  std::vector<std::string> meta_keys;
  for (const auto& row : OUTPUT_LANGUAGE_META) meta_keys.push_back(row.first);
  EXPECT_EQ(meta_keys, keys);
}

TEST(OutputLanguages, RulesAndGenericWords) {
  // Holds just the parts that vary between languages; the rest of the rule is one shared sentence,
  // put together in the loop.
  struct Case {
    const char *key, *display, *generic, *chinese_name, *bracket_name;
  };
  // Chinese and English are left out because their rules are worded differently. Japanese is the
  // odd row: its bracket holds "Japanese" alone, while the others repeat the whole display label.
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
    // The Chinese name goes in twice, at the start and at the end. For German the rule begins
    // "最终成图中的所有可见文字必须全部使用德语（Deutsch / German）" and ends "全部覆盖为德语。".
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
  // Compares addresses, which proves that the lower-case key falls back to the English record
  // itself and not to an equal one. Keys are therefore case-sensitive.
  EXPECT_EQ(&output_language_meta("english"), &output_language_meta("English"));
}

TEST(OptionLists, SizesFirstEntriesAndNoDuplicates) {
  // Holds pointers so the lists are not copied, each with its expected size including the first
  // entry "无".
  const std::vector<std::pair<const std::vector<std::string>*, std::size_t>> lists = {
      {&ART_STYLE_OPTIONS, 50},
      {&ARTIST_STYLE_OPTIONS, 21},
      {&PATTERN_LAYOUT_OPTIONS, 21},
      {&ORNAMENT_PATTERN_OPTIONS, 23}};
  for (const auto& [list, size] : lists) {
    // Ends the test on a wrong size, before `front()` is called and before the fixed indexes below
    // are used.
    ASSERT_EQ(list->size(), size);
    EXPECT_EQ(list->front(), "无");
    // A set drops repeated entries, so its size equals that of the list only when there are no
    // duplicates.
    EXPECT_EQ(std::set<std::string>(list->begin(), list->end()).size(), size);
  }
  // Index 49 is the last of 50 entries; the two checks below look at the last entry of their lists
  // in the same way.
  EXPECT_EQ(ART_STYLE_OPTIONS[49], "半写实手绘");
  EXPECT_EQ(PATTERN_LAYOUT_OPTIONS[20], "定位印花");
  EXPECT_EQ(ORNAMENT_PATTERN_OPTIONS[22], "天体纹样");
  // Starts at 1 because the first entry "无" does not have the ending that the artist entries
  // share.
  for (std::size_t i = 1; i < ARTIST_STYLE_OPTIONS.size(); ++i)
    EXPECT_TRUE(ends_with(ARTIST_STYLE_OPTIONS[i], "风格"));
}

TEST(Frameworks, TablesAgree) {
  const std::vector<std::string> names = {"常用极简风格",   "品牌封面横幅", "中心主视觉辐射",
                                          "上下递进叙事",   "左右分栏对照", "多卡片信息矩阵",
                                          "杂志目录式分层", "生活相册拼贴", "流程步骤引导",
                                          "尺寸参数强化",   "对比评测说明"};
  EXPECT_EQ(FRAMEWORK_OPTIONS, names);
  // Guards the indexing in the loop below, which reads the instruction table by the positions of
  // `names`.
  ASSERT_EQ(FRAMEWORK_INSTRUCTIONS.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(FRAMEWORK_INSTRUCTIONS[i].first, names[i]);
    // Compares two truth values, so it checks both directions: the banner framework has no
    // instruction and every other one has some text.
    EXPECT_EQ(FRAMEWORK_INSTRUCTIONS[i].second.empty(), names[i] == "品牌封面横幅");
  }
  // Ten aliases for eleven frameworks: the first framework, "常用极简风格", has none.
  ASSERT_EQ(FRAMEWORK_NAME_ALIASES.size(), 10u);
  for (std::size_t i = 0; i < 10; ++i) {
    // The offset of one skips that framework, so alias 0 belongs to names[1], "品牌封面横幅". Each alias
    // currently maps to the same name.
    EXPECT_EQ(FRAMEWORK_NAME_ALIASES[i].first, names[i + 1]);
    EXPECT_EQ(FRAMEWORK_NAME_ALIASES[i].second, names[i + 1]);
  }
}

// ---- Golden tables: the texts below reach the image model word for word ----

TEST(OutputLanguages, TheEnglishAndChineseRulesWordForWord) {
  EXPECT_EQ(output_language_meta("English").rule,
            "Final output language rule: all visible text in the generated image must be English "
            "only. Use English for all titles, subtitles, badges, labels, bullet points, "
            "annotations, dimensions, captions, and callouts. Do not mix Chinese or any other "
            "language. If the base prompt mentions Chinese or any other language, override it "
            "and output English only.");
  // Has no bracketed label and forbids English or other languages, whereas the shared sentence of
  // the other languages forbids Chinese and English. It cannot be built from that pattern.
  EXPECT_EQ(output_language_meta("中文").rule,
            "最终成图中的所有可见文字必须全部使用简体中文，包括标题、副标题、标签、卖点、尺寸、"
            "标注、按钮、徽章、说明和注释。禁止混入英文或其他任何语言。如果原始模板里提到英文文案"
            "或其他语言文案，全部覆盖为简体中文。");
}

// Covers three of the four lists. The artist list is checked by size, uniqueness and ending in the
// test above.
TEST(OptionLists, EveryEntryWordForWord) {
  const std::vector<std::string> art_styles = {
      "无",         "现代水彩",  "古典油画",     "油画厚涂",   "印象派",       "后印象派",
      "表现主义",   "野兽派",    "超现实主义",   "抽象艺术",   "波普艺术",     "新艺术运动",
      "装饰艺术",   "现代极简",  "现代商业插画", "扁平插画",   "卡通插画",     "漫画风格",
      "手绘涂鸦",   "铅笔素描",  "钢笔线描",     "粉彩蜡笔",   "版画艺术",     "复古海报",
      "复古广告",   "复古做旧",  "民俗艺术",     "波西米亚",   "乡村农舍",     "北欧风格",
      "地中海风格", "哥特艺术",  "蒸汽朋克",     "赛博朋克",   "迷幻艺术",     "拼贴艺术",
      "纸艺剪贴",   "刺绣布艺",  "彩色玻璃",     "马赛克艺术", "植物图鉴",     "动物图鉴",
      "童话插画",   "儿童绘本",  "东方国潮",     "日本浮世绘", "欧美节日插画", "文字排版艺术",
      "写实主义",   "半写实手绘"};
  const std::vector<std::string> pattern_layouts = {
      "无",       "满版平铺", "随机散点", "规则散点", "半落重复", "砖块重复", "镜像重复",
      "旋转重复", "四方连续", "条纹排列", "菱形排列", "曲线藤蔓", "对称花纹", "中心花型",
      "四角花型", "边框花型", "上下边饰", "渐变密度", "大小混排", "单一大图", "定位印花"};
  const std::vector<std::string> ornament_patterns = {
      "无",       "曼陀罗",   "佩斯利",   "大马士革", "阿拉伯纹", "摩洛哥纹",
      "波西米亚", "民族图腾", "印度花纹", "民俗花卉", "几何纹样", "花砖纹样",
      "万花筒",   "卷草纹样", "巴洛克",   "洛可可",   "新艺术纹", "装饰艺术",
      "凯尔特结", "中式传统", "日式和纹", "植物纹样", "天体纹样"};
  EXPECT_EQ(ART_STYLE_OPTIONS, art_styles);
  EXPECT_EQ(PATTERN_LAYOUT_OPTIONS, pattern_layouts);
  EXPECT_EQ(ORNAMENT_PATTERN_OPTIONS, ornament_patterns);
}

TEST(Frameworks, EveryInstructionWordForWord) {
  // The empty text of "品牌封面横幅" is a real row: leaving it out would shift all later rows and fail
  // the size check.
  const LabeledRows<std::string> instructions = {
      {"常用极简风格",
       "采用高级极简商业设计风格。整体以留白、清晰层级、少量高质量信息展示为核心。根据产品类型自动"
       "选择适合的极简版式：主视觉突出产品主体，辅助区域展示核心卖点、使用场景、材质特点和品牌信息"
       "。避免复杂装饰、过度元素堆叠和低质量拼贴。使用统一字体、统一色彩体系、精简英文或中文文案，"
       "整体视觉接近高端品牌官网、电商旗舰店和专业产品详情页。适用于标准商品模式和印花图模式，可根"
       "据产品自动匹配简洁封面、卖点卡片、场景展示、尺寸说明、功能介绍等结构。"},
      {"品牌封面横幅", ""},
      {"中心主视觉辐射",
       "以一个大面积主视觉为核心，围绕产品向四周辐射卖点、场景、尺寸和信任信息。视觉集中、层级清楚"
       "，适合突出单个核心产品或单个主印花。产品风格、场景气质和颜色搭配由参考图中的产品或印花本身"
       "决定。"},
      {"上下递进叙事",
       "以从上到下的浏览顺序讲清产品，从品牌吸引、产品展示、功能说明、场景体验到购买信任逐层递进。"
       "适合长图详情页和需要分阶段说明的产品。"},
      {"左右分栏对照",
       "将画面分成左右两个主要信息区，一侧强调产品视觉或人物场景，另一侧承载卖点、尺寸、步骤或场景"
       "解释。适合信息清楚、对比感强的详情页。"},
      {"多卡片信息矩阵",
       "将产品信息拆成多个卡片模块，以统一圆角卡片、图片框和说明区组成矩阵。适合功能点多、场景多、"
       "需要清楚分类展示的产品。"},
      {"杂志目录式分层",
       "采用杂志页面和目录页的组织方式，用大标题、编号、小标题、栏目线和分层图文营造高级编辑感。适"
       "合强调品牌感和设计感的详情页。"},
      {"生活相册拼贴",
       "用相册、照片卡片、叠放图片和手写感引语组织版面，强调真实使用场景和生活氛围。适合生活方式感"
       "较强的产品或印花。"},
      {"流程步骤引导",
       "用步骤、箭头、时间线和流程节点组织内容，引导用户理解使用方法、适用场景或购买理由。适合需要"
       "说明使用过程的产品。"},
      {"尺寸参数强化",
       "把尺寸、比例、规格、适用范围和摆放关系作为核心信息，用标注线、参数卡、比例图和场景参照强化"
       "产品信息。适合需要明确规格的产品。"},
      {"对比评测说明",
       "通过左右对比、前后对比、多场景对比或卖点评测，突出产品优势和使用价值。适合需要建立信任和解"
       "释差异的详情页。"},
  };
  ASSERT_EQ(FRAMEWORK_INSTRUCTIONS.size(), instructions.size());
  // Goes row by row and not table against table, so a failure names the framework concerned and
  // does not print every paragraph.
  for (std::size_t i = 0; i < instructions.size(); ++i) {
    EXPECT_EQ(FRAMEWORK_INSTRUCTIONS[i].first, instructions[i].first) << i;
    EXPECT_EQ(FRAMEWORK_INSTRUCTIONS[i].second, instructions[i].second) << instructions[i].first;
  }
}

}  // namespace
}  // namespace velmar
