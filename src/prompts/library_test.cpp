/*
 * Pins the two built-in prompt libraries and the functions that choose and finish prompts from
 * them. The first tests walk the tables and check keys, counts, fixed texts, openings and
 * placeholders; the later ones call the normalizing and building functions with loosely typed
 * input. The builder tests take their expected text from the same table rows through the lookup
 * helpers, so a reworded template shows up in the text tests and not there. Texts are addressed by
 * position, which makes the order inside a `multi` list part of what is checked.
 */
#include "prompts/library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "prompts/values.h"

namespace velmar {
namespace {

// Must match the library byte for byte: the tests look for it in the templates, and
// `english_template` swaps it for the paragraph expected when no size was given.
const std::string kFullSize = "尺寸大小如果用户有输入，按用户输入的，如果没有则选择市场常规尺寸";
// The minimal library words the size sentence differently, with a semicolon and a closing demand
// for accuracy, so `kFullSize` would not be found there.
const std::string kMinimalSize =
    "尺寸大小如果用户有输入，按用户输入；如果没有输入，则选择市场常规尺寸，必须准确。";
const std::string kFrontOnly = "不要背面展示，只展示[产品]正面摆放效果。";
// Ends with an open quotation mark on purpose. The framework's name and the closing mark follow it
// in a built prompt, so this head finds a framework block whatever its name.
const std::string kFrameworkHead = "框架要求：本次版式必须采用“";

// Keeps the row order, so comparing the result with a list checks the order of the keys as well as
// their presence. The `auto` parameter lets one helper serve tables with different value types.
std::vector<std::string> keys_of(const auto& rows) {
  std::vector<std::string> keys;
  for (const auto& row : rows) keys.push_back(row.first);
  return keys;
}

// The lookup results are dereferenced without a test, so both keys must exist in the table. The
// returned reference points to a library row, not to a copy made here.
const PromptTemplates& full(const std::string& mode, const std::string& style) {
  return *find_row(*find_row(BUILTIN_PROMPT_LIBRARY, mode), style);
}

// Goes one level deeper than `full`, because the minimal library also splits each style by
// reference kind. "多参考图" exists under "印花图模式" only, and each key passed must be present.
const PromptTemplates& minimal(const std::string& mode, const std::string& style,
                               const std::string& ref) {
  return *find_row(*find_row(*find_row(COMMON_MINIMAL_PROMPT_LIBRARY, mode), style), ref);
}

TEST(PromptLibraries, KeyStructure) {
  const std::vector<std::string> modes = {"标品产品模式", "印花图模式"};
  const std::vector<std::string> styles = {"亚马逊风格", "淘宝风格"};
  EXPECT_EQ(keys_of(BUILTIN_PROMPT_LIBRARY), modes);
  EXPECT_EQ(keys_of(COMMON_MINIMAL_PROMPT_LIBRARY), modes);
  int full_texts = 0;
  int minimal_texts = 0;
  for (const auto& [mode, style_rows] : BUILTIN_PROMPT_LIBRARY) {
    EXPECT_EQ(keys_of(style_rows), styles);
    for (const auto& [style, prompts] : style_rows) {
      EXPECT_FALSE(strip(prompts.single).empty());
      // Stops the test at the first list of the wrong length, since the sum of 11 below counts one
      // single text plus ten `multi` texts without measuring them again.
      ASSERT_EQ(prompts.multi.size(), 10u) << mode << style;
      full_texts += 11;
    }
  }
  for (const auto& [mode, style_rows] : COMMON_MINIMAL_PROMPT_LIBRARY) {
    EXPECT_EQ(keys_of(style_rows), styles);
    for (const auto& [style, ref_rows] : style_rows) {
      // Print mode has rows for one and for several reference pictures, product mode just for one.
      // The order in these lists counts too.
      const std::vector<std::string> refs = mode == "印花图模式"
                                                ? std::vector<std::string>{"单参考图", "多参考图"}
                                                : std::vector<std::string>{"单参考图"};
      EXPECT_EQ(keys_of(ref_rows), refs) << mode << style;
      for (const auto& [ref, prompts] : ref_rows) {
        EXPECT_FALSE(strip(prompts.single).empty());
        ASSERT_EQ(prompts.multi.size(), 10u) << mode << style << ref;
        for (const std::string& text : prompts.multi) EXPECT_FALSE(strip(text).empty());
        minimal_texts += 11;
      }
    }
  }
  // Two modes times two styles times 11 texts give 44.
  EXPECT_EQ(full_texts, 44);
  // Per style there is one reference row in product mode and two in print mode, so two styles give
  // 6 rows, and 6 times 11 is 66.
  EXPECT_EQ(minimal_texts, 66);
}

TEST(PromptLibraries, FixedTextsStandExactly) {
  // Adjacent literals are joined without a separator, so the pieces "Amazon " and "A+" read
  // "Amazon A+", and "3-" followed by "5个" reads "3-5个". A space lost or added at a seam fails the
  // comparison.
  EXPECT_EQ(full("标品产品模式", "亚马逊风格").multi[8],
            "根据图片中的产品，生成一组品牌型Amazon "
            "A+"
            "产品详情页，展示产品正面摆放效果。版式采用左大右小的组合拼版结构：左侧为一张大场景图，"
            "右侧上下排列两张小场景图，顶部设置标题与简短英文说明。三张图中的场景必须不同，均需有设"
            "计感，且整体氛围需与产品的意境一致。");
  EXPECT_EQ(full("标品产品模式", "亚马逊风格").multi[0],
            "根据图片中的产品，生成一组品牌型Amazon "
            "A+"
            "产品详情页，版式采用海报主图结构：顶部设置主标题区和副标题区，中间设置一个大面积主视觉"
            "场景区，突出展示产品正面摆放，底部设置3-"
            "5个卖点图标和对应文字说明区。场景需有较强设计感，产品图片意境一致。英文描述需自然融入"
            "版面。");
  // Shares the poster layout of the product mode text at the same index, but speaks of "[产品]" and
  // rules out detail and back views, so the two entries cannot be swapped.
  EXPECT_EQ(full("印花图模式", "亚马逊风格").multi[0],
            "用提供的图片作为[产品]正面印花图案，生成一张亚马逊风格的[产品]"
            "详情页。不要产品细节图，不要背面展示，只展示[产品]"
            "正面摆放效果。版式采用海报主图结构：顶部设置主标题区和副标题区，中间设置一个大面积主视"
            "觉场景区，突出展示[产品]正面摆放，底部设置3-"
            "5个卖点图标和对应文字说明区。场景需有较强设计感，并与印花图片意境一致。英文描述需自然"
            "融入版面。");
  EXPECT_EQ(full("印花图模式", "亚马逊风格").multi[6],
            "用提供的图片作为[产品]正面印花图案，生成一张亚马逊A+风格[产品]"
            "详情页。不要细节图，不要背面展示，只展示[产品]"
            "正面摆放效果。版式采用左文右图结构：左侧设置标题、英文说明文字、卖点总结；右侧设置一个"
            "大场景图或上下两个场景图，用于展示[产品]"
            "正面摆放效果。场景需各不相同，设计感强，风格应贴合印花图片的意境与美感。");
  const PromptTemplates& carousel = minimal("标品产品模式", "亚马逊风格", "单参考图");
  // The line feeds belong to the template here, while entry 4 below is a single line. Both forms
  // are compared as they stand.
  EXPECT_EQ(carousel.multi[1],
            "根据图片中的产品，生成 Amazon A+ 轮播图。\n左侧英文产品标题 + "
            "一句卖点说明右侧为用户上传图片中的产品主图（不改结构）产品周围放3个圆形图标，仅基于图"
            "片可见信息提炼：\n图标1（来自视觉/用途）\n图标2（来自结构/"
            "特征）\n图标3（来自使用方式）整体保持简洁，不添加额外信息。");
  EXPECT_EQ(carousel.multi[4],
            "根据图片中的产品，生成 Amazon A+ "
            "轮播图。使用用户上传图片中的局部细节（放大裁切）展示3个视觉细节点每个点用简短英文标签"
            "说明（仅描述可见结构）避免新增未在图片中的功能描述。");
  EXPECT_EQ(carousel.multi[8],
            "根据图片中的产品，生成 Amazon A+ "
            "轮播图。\n中间为产品主色块背景标题：[推荐标题]副标题：[推荐说明]"
            "周围仅使用用户上传图片中产品的4个不同的使用场景拼接");
}

TEST(PromptLibraries, FullLibraryOpeningsEndingsAndSizeSentence) {
  // Declaring the loop variable as `std::string` turns each literal into a string, so the `==`
  // below compares contents and not pointers.
  for (const std::string style : {"亚马逊风格", "淘宝风格"}) {
    const PromptTemplates& standard = full("标品产品模式", style);
    // The page name is the only part of the opening that differs by style. For "淘宝风格" the expected
    // start becomes "根据图片中的产品，生成一组品牌型淘宝产品详情页".
    const std::string page = style == "亚马逊风格" ? "Amazon A+产品详情页" : "淘宝产品详情页";
    EXPECT_TRUE(starts_with(
        standard.single, "根据图片中的产品，生成一组品牌型" + page + "长图，适用于图片中的产品。"));
    // The canvas size closes the single text and depends on the mode: 1024x1536 here, 1024x6144
    // for print mode below.
    EXPECT_TRUE(ends_with(standard.single, "输出图片像素画布为1024x1536。"));
    for (const std::string module :
         {"品牌封面横幅", "三栏功能拆解图", "人物生活方式口碑图", "多图拼贴场景图"}) {
      EXPECT_TRUE(contains(standard.single, module)) << module;
    }
    for (const std::string& text : standard.multi) {
      EXPECT_TRUE(starts_with(text, "根据图片中的产品，生成一组品牌型" + page)) << text;
    }
    // Index 2 carries the size sentence in both modes. The builder replaces exactly this wording,
    // so a small edit to the template would leave the sentence in the prompt.
    EXPECT_TRUE(contains(standard.multi[2], kFullSize));

    const PromptTemplates& print = full("印花图模式", style);
    EXPECT_TRUE(starts_with(print.single, "根据提供的图片作为[产品]的正面印花图案，"));
    EXPECT_TRUE(ends_with(print.single, "输出图片像素画布为1024x6144。"));
    EXPECT_TRUE(contains(print.single, kFullSize));
    for (const std::string frame : {"海报主图框架", "多场景拼图框架", "尺寸说明框架",
                                    "多款展示框架", "教程流程框架", "三卖点横排框架"}) {
      EXPECT_TRUE(contains(print.single, frame)) << frame;
    }
    for (const std::string& text : print.multi) {
      EXPECT_TRUE(starts_with(text, "用提供的图片作为[产品]正面印花图案，")) << text;
      // Checked in every print text, because the supplied picture is the front pattern and the
      // prompt has to keep the back of the product out of the image.
      EXPECT_TRUE(contains(text, kFrontOnly)) << text;
    }
    EXPECT_TRUE(contains(print.multi[2], kFullSize));
  }
}

TEST(PromptLibraries, MinimalLibraryOpeningsPlaceholdersAndSizeSentence) {
  for (const auto& [mode, style_rows] : COMMON_MINIMAL_PROMPT_LIBRARY) {
    for (const auto& [style, ref_rows] : style_rows) {
      for (const auto& [ref, prompts] : ref_rows) {
        const std::string where = mode + "/" + style + "/" + ref;
        // These are full-width brackets, unlike the ASCII ones in entry 9 below. The two spellings
        // are different strings, so a replacement written for one does not touch the other.
        EXPECT_TRUE(contains(prompts.multi[0], "【产品名称】")) << where;
        EXPECT_TRUE(contains(prompts.multi[2], kMinimalSize)) << where;
        EXPECT_TRUE(contains(prompts.multi[8], "[推荐标题]") &&
                    contains(prompts.multi[8], "[推荐说明]"))
            << where;
        EXPECT_TRUE(contains(prompts.multi[9], "[产品名称]") &&
                    contains(prompts.multi[9], "[结尾文案]"))
            << where;
        // Each single text must name all seven modules and carry every placeholder. The message
        // prints the row and the slot, because one loop body covers every combination.
        for (const std::string slot : {"模块1为产品封面区",
                                       "模块2为产品主介绍区",
                                       "模块3为核心卖点夸张区",
                                       "模块4为卖点徽章区",
                                       "模块5为四大功能利益区",
                                       "模块6为进阶产品/相关产品推荐区",
                                       "模块7为结尾收束区",
                                       "整体要求：",
                                       "[产品主色]",
                                       "[一句话卖点]",
                                       "[图标卖点1]",
                                       "[图标卖点2]",
                                       "[图标卖点3]",
                                       "[核心结果卖点]",
                                       "[系列标题]",
                                       "[选择引导文案]",
                                       "[功能利益1]",
                                       "[功能利益2]",
                                       "[功能利益3]",
                                       "[功能利益4]",
                                       "[推荐标题]",
                                       "[推荐说明]",
                                       "[结尾文案]",
                                       "[产品Slogan]"}) {
          EXPECT_TRUE(contains(prompts.single, slot)) << where << " " << slot;
        }
        // The product mode opening is the default. Print mode replaces it, and with "多参考图" it says
        // that several pictures are used in order, so the wording follows both the mode and the
        // reference key.
        std::string opening = "根据图片中的产品，";
        if (mode == "印花图模式") {
          opening = ref == "多参考图" ? "根据提供的多张图片按顺序作为[产品]的正面印花图案，"
                                      : "根据提供的图片作为[产品]的正面印花图案，";
        }
        EXPECT_TRUE(starts_with(prompts.single, opening)) << where;
        for (const std::string& text : prompts.multi) {
          EXPECT_TRUE(starts_with(text, opening)) << where << text;
          // The front-only sentence is required in print mode alone; product mode texts are not
          // tested for it.
          if (mode == "印花图模式") {
            EXPECT_TRUE(contains(text, kFrontOnly)) << where << text;
          }
        }
      }
    }
  }
  // Pins a longer opening for one row, as the loop above compares just the short start shared by
  // the rows of a mode.
  EXPECT_TRUE(starts_with(
      minimal("标品产品模式", "亚马逊风格", "单参考图").single,
      "根据图片中的产品，生成一张 Amazon Premium EBC 风格的竖版长图详情页，适用于[产品名称]。"));
}

TEST(PromptLibraries, TaobaoTextsAskForChineseCopyWithoutAmazonWording) {
  // Finds a forbidden word anywhere in the text, so "Amazon A+" fails through "Amazon". "英文" is on
  // the list because a Taobao prompt that asks for English copy would contradict its Chinese
  // wording.
  auto check = [](const std::string& text) {
    for (const std::string word : {"Amazon", "亚马逊", "英文"})
      EXPECT_FALSE(contains(text, word)) << text;
  };
  for (const auto& [mode, style_rows] : BUILTIN_PROMPT_LIBRARY) {
    const PromptTemplates& prompts = *find_row(style_rows, "淘宝风格");
    check(prompts.single);
    for (const std::string& text : prompts.multi) check(text);
  }
  // The minimal library needs one more loop, as its style row holds reference rows and not the
  // prompts themselves.
  for (const auto& [mode, style_rows] : COMMON_MINIMAL_PROMPT_LIBRARY) {
    for (const auto& [ref, prompts] : *find_row(style_rows, "淘宝风格")) {
      check(prompts.single);
      for (const std::string& text : prompts.multi) check(text);
    }
  }
}

TEST(PromptLibraries, DefaultsAndTables) {
  EXPECT_EQ(DEFAULT_USER_PROMPTS.size(), 4u);
  EXPECT_EQ(DEFAULT_USER_PROMPTS[3], "细节特写图：突出材质、纹理、边缘和做工，清晰精致。");
  EXPECT_EQ(DEFAULT_PROMPT_SOURCE_MODE, "一键出图");
  EXPECT_EQ(DEFAULT_BUILTIN_GENERATION_MODE, "标准商品模式");
  EXPECT_EQ(DEFAULT_BUILTIN_STYLE, "亚马逊风格");
  EXPECT_EQ(DEFAULT_BUILTIN_PROMPT_KIND, "轮播图提示词");
  // The two tables must be inverses with their rows in the same order. Changing a label in one of
  // them alone would break the way back from the stored key to the shown name.
  const LabeledRows<std::string> display_to_key = {{"Amazon A+ 提示词", "单参考图单条提示词"},
                                                   {"轮播图提示词", "单参考图多条提示词"}};
  const LabeledRows<std::string> key_to_display = {{"单参考图单条提示词", "Amazon A+ 提示词"},
                                                   {"单参考图多条提示词", "轮播图提示词"}};
  EXPECT_EQ(BUILTIN_PROMPT_KIND_DISPLAY_TO_KEY, display_to_key);
  EXPECT_EQ(BUILTIN_PROMPT_KIND_KEY_TO_DISPLAY, key_to_display);
  // The comparator has to be spelled out, because sets with different comparators are different
  // types and have no common `==`. `std::less<>` also allows lookups without building a
  // `std::string`.
  EXPECT_EQ(BUILTIN_PRODUCT_RULE_ENTRIES,
            (std::set<std::string, std::less<>>{"AI一键生成详情图", "POD产品一键套图", "AI一键套图",
                                                "标品一键生成详情图"}));
}

TEST(NormalizeBuiltinPromptKind, Table) {
  // Display names, storage keys and short names all end as a display name, after trimming. Empty,
  // null and unknown input falls back to "轮播图提示词" and does not fail.
  const std::vector<std::pair<Json, std::string>> cases = {
      {"单参考图多条提示词", "轮播图提示词"},
      {"  Amazon A+ 提示词 ", "Amazon A+ 提示词"},
      {"单条提示词", "Amazon A+ 提示词"},
      {"多条提示词", "轮播图提示词"},
      {"单参考图单条提示词", "Amazon A+ 提示词"},
      {"", "轮播图提示词"},
      {nullptr, "轮播图提示词"},
      {"别的", "轮播图提示词"},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(normalize_builtin_prompt_kind(input), expected) << input.dump();
  // The storage key accepts the same loose names: "多条提示词" becomes "单参考图多条提示词", and so does the
  // unknown "别的".
  EXPECT_EQ(builtin_prompt_kind_storage_key("多条提示词"), "单参考图多条提示词");
  EXPECT_EQ(builtin_prompt_kind_storage_key("Amazon A+ 提示词"), "单参考图单条提示词");
  EXPECT_EQ(builtin_prompt_kind_storage_key("别的"), "单参考图多条提示词");
}

// The template each built prompt came from is recognised by its text with the
// product tokens replaced ("product" without a name, English).
std::string english_template(const std::string& text) {
  // The size sentence holds no "[产品]", so the order of the two replacements does not change the
  // result. A template part such as "[产品]正面" becomes "product正面".
  return replace_all(replace_all(text, "[产品]", "product"), kFullSize,
                     "用户没有填写产品实物尺寸：禁止编造产品尺寸、规格数字、尺寸线数字、长宽数字或"
                     "市场常规尺寸；可做无数字的场景比例展示。");
}

TEST(BuildBuiltinPromptList, ChoosesTemplatesByModeStyleKindAndCount) {
  const auto& std_amazon = full("标品产品模式", "亚马逊风格");
  const auto& print_amazon = full("印花图模式", "亚马逊风格");
  const auto& std_taobao = full("标品产品模式", "淘宝风格");
  // The inputs are `Json` so that one table can hold text, whole numbers, fractions and null, just
  // as the builder accepts them.
  struct Case {
    const char* label;
    Json mode, style, kind, count;
    const PromptTemplates* source;
    std::vector<int> entries;  // -1 is the single text
  };
  // Mode is trimmed and falls back to product mode, while style is compared untrimmed: "淘宝风格 "
  // with its trailing blank gives the Amazon texts. A single-text kind ignores the count, so 6
  // still yields one prompt. For the other kind, 0 and null mean six, -3 is raised to 1, 11 and
  // 100 are cut to 10, 7.9 is truncated to 7, and " 3 " is read as 3.
  const std::vector<Case> cases = {
      {"defaults, six carousel texts",
       "标准商品模式",
       "亚马逊风格",
       "轮播图提示词",
       6,
       &std_amazon,
       {0, 1, 2, 3, 4, 5}},
      {"print mode trimmed",
       " 印花图模式 ",
       "亚马逊风格",
       "轮播图提示词",
       2,
       &print_amazon,
       {0, 1}},
      {"empty mode", "", "亚马逊风格", "轮播图提示词", 1, &std_amazon, {0}},
      {"unknown mode", "别的模式", "淘宝风格", "轮播图提示词", 1, &std_taobao, {0}},
      {"style compared exactly", "标品产品模式", "淘宝风格 ", "轮播图提示词", 1, &std_amazon, {0}},
      {"Taobao style", "标品产品模式", "淘宝风格", "轮播图提示词", 1, &std_taobao, {0}},
      {"A+ kind", "标品产品模式", "亚马逊风格", "Amazon A+ 提示词", 6, &std_amazon, {-1}},
      {"short name", "标品产品模式", "亚马逊风格", "单条提示词", 6, &std_amazon, {-1}},
      {"storage key", "标品产品模式", "亚马逊风格", "单参考图单条提示词", 6, &std_amazon, {-1}},
      {"unknown kind", "标品产品模式", "亚马逊风格", "其他", 1, &std_amazon, {0}},
      {"null kind", "标品产品模式", "亚马逊风格", nullptr, 1, &std_amazon, {0}},
      {"count 0", "标品产品模式", "亚马逊风格", "轮播图提示词", 0, &std_amazon, {0, 1, 2, 3, 4, 5}},
      {"count null",
       "标品产品模式",
       "亚马逊风格",
       "轮播图提示词",
       nullptr,
       &std_amazon,
       {0, 1, 2, 3, 4, 5}},
      {"count 11",
       "标品产品模式",
       "亚马逊风格",
       "轮播图提示词",
       11,
       &std_amazon,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"count 100",
       "标品产品模式",
       "亚马逊风格",
       "轮播图提示词",
       100,
       &std_amazon,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"count -3", "标品产品模式", "亚马逊风格", "轮播图提示词", -3, &std_amazon, {0}},
      {"count 7.9",
       "标品产品模式",
       "亚马逊风格",
       "轮播图提示词",
       7.9,
       &std_amazon,
       {0, 1, 2, 3, 4, 5, 6}},
      {"count text", "标品产品模式", "亚马逊风格", "轮播图提示词", " 3 ", &std_amazon, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> prompts =
        build_builtin_prompt_list(c.mode, c.style, c.kind, c.count);
    // Must stop the test on a mismatch, because the loop below uses the prompt index to read
    // `entries`.
    ASSERT_EQ(prompts.size(), c.entries.size()) << c.label;
    for (std::size_t i = 0; i < prompts.size(); ++i) {
      const std::string& source =
          c.entries[i] < 0 ? c.source->single : c.source->multi[c.entries[i]];
      // Compares just the start, since the builder puts further rules behind the template. The
      // source is stripped first, so white space around a table text does not matter.
      EXPECT_TRUE(starts_with(prompts[i], english_template(strip(source)))) << c.label << " #" << i;
      EXPECT_FALSE(contains(prompts[i], kFrameworkHead)) << c.label;
    }
  }
}

// Follows one prompt through all steps: the trimmed name in front, the template with its tokens
// filled, the language rule, and the framework block at the very end.
TEST(BuildBuiltinPromptList, AppliesTokensThenFramework) {
  const std::vector<std::string> prompts =
      build_builtin_prompt_list("印花图模式", "亚马逊风格", "轮播图提示词", 1, "  抱枕 ", "",
                                "中文", false, "中心主视觉辐射");
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_TRUE(starts_with(prompts[0], "本次产品名字是“抱枕”。"));
  EXPECT_FALSE(contains(prompts[0], "[产品]"));
  EXPECT_TRUE(contains(prompts[0], "用提供的图片作为抱枕正面印花图案，"));
  const std::size_t language = prompts[0].find("最终成图中的所有可见文字必须全部使用简体中文");
  const std::size_t framework = prompts[0].find("\n\n" + kFrameworkHead + "中心主视觉辐射”。");
  // Both positions must be known before they are compared. `npos` is the largest `size_t`, so a
  // missing framework block would otherwise pass the "less than" check.
  ASSERT_NE(language, std::string::npos);
  ASSERT_NE(framework, std::string::npos);
  EXPECT_LT(language, framework);
  EXPECT_TRUE(
      ends_with(prompts[0],
                "不要照搬其他框架；所有模块、场景、卖点、尺寸和文字信息都要围绕该框架重新组织。"));
}

// Text is held to a stricter rule than numbers: the number 7.9 is truncated, but the text "7.5"
// throws. Trailing characters as in "99x" and the exponent form "1e20" throw as well and are not
// clamped to ten.
TEST(BuildBuiltinPromptList, CountThatIsNoWholeNumberFails) {
  EXPECT_THROW(build_builtin_prompt_list("标品产品模式", "亚马逊风格", "轮播图提示词", "7.5"),
               ValueConversionError);
  EXPECT_THROW(build_builtin_prompt_list("标品产品模式", "亚马逊风格", "轮播图提示词", "abc"),
               ValueConversionError);
  EXPECT_THROW(build_builtin_prompt_list("标品产品模式", "亚马逊风格", "轮播图提示词", "1e20"),
               ValueConversionError);
  EXPECT_THROW(build_builtin_prompt_list("标品产品模式", "亚马逊风格", "轮播图提示词", "99x"),
               ValueConversionError);
}

}  // namespace
}  // namespace velmar
