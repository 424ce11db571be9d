/*
 * Feeds settings records through parse_prompt_source_options and resolve_prompts together, so the
 * parser's defaults, trimming and clamping are tested along with the choice of prompts. A large
 * table recognises library prompts by their beginning, and a separate test pins one complete
 * minimal prompt. Further tests cover product dimensions, counts that cannot be converted, stored
 * values of unusual types and the upper limit of the manual count. The list helpers active_prompts
 * and normalize_prompt_list are called directly at the end.
 */
#include "prompts/sources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "prompts/library.h"
#include "prompts/values.h"
#include "settings/run_options_parse.h"

namespace velmar {
namespace {

// Holds the whole rule with its closing empty line, so an expected prompt is simply this text plus
// the user's trimmed prompt. The literal is split at other places than in the production code,
// which makes no difference because adjacent literals are joined.
const std::string kStyleRule =
    "图片角色规则：第1张图片只作为艺术风格、绘制方法、线条语言、配色方式和材质表现的参考；第2张及后"
    "续图片是本次必须处理的目标原图。不得把第1张图片中的人物、动物、商品、文字、图案或构图复制到结"
    "果中。最终内容必须来自目标原图，只转换用户提示词要求的艺术表现方式。\n\n";
const std::string kFunctionalRule =
    "参考图使用规则：第1张图片是用户选择的功能参考图；第2张及后续图片是本次必须处理的目标原图。第1"
    "张图片只用于参考用户提示词明确要求的构图、风格、姿态、服装、场景、材质或其他特征。必须以目标原"
    "图中的主体为主要处理对象，不得用第1张图片的主体替代目标主体，不得忽略目标原图。\n\n";
// Stops at the opening quotation mark, just before the framework's name, so it detects the
// paragraph whatever framework is named.
const std::string kFrameworkHead = "\n\n框架要求：本次版式必须采用“";
// Stops before the ratio, so it matches for any canvas size.
const std::string kCanvasHead = "\n\n输出画布构图要求：使用 ";
// Takes the place of a template's size clause when the record has no product dimensions. It
// forbids invented numbers, whereas the clause itself asks for usual market dimensions.
const std::string kNoDimension =
    "用户没有填写产品实物尺寸：禁止编造产品尺寸、规格数字、尺寸线数字、长宽数字或市场常规尺寸；可做"
    "无数字的场景比例展示。";

/// The prompts of a record, read through the settings parser as every run reads them.
std::vector<std::string> resolve_prompts_from_settings(const Json& settings) {
  return resolve_prompts(parse_prompt_source_options(settings));
}

// Ten slots with two usable prompts. The blank between them shows that skipping does not end the
// list, and the space after B shows the trimming.
Json manual_slots() { return Json::array({"A", " ", "B ", "", "", "", "", "", "", ""}); }

// Which library text a resolved prompt was made from, recognised by the template with
// its product tokens replaced by the English generic word.
std::string english_template(const std::string& text) {
  // Repeats just enough of the token step to predict how a prompt begins. It fits records without
  // a product name or product dimensions and with the default English output; other records would
  // need different replacements.
  std::string result = strip(text);
  // The templates spell the product placeholder in three ways, and all of them have to be replaced
  // for the prefix to match.
  for (const char* token : {"[产品]", "[产品名称]", "【产品名称】"})
    result = replace_all(result, token, "product");
  // The size clause also occurs in two wordings. This one has no final full stop, while the next
  // includes its own, so each must be matched exactly as the library writes it.
  result = replace_all(result, "尺寸大小如果用户有输入，按用户输入的，如果没有则选择市场常规尺寸",
                       kNoDimension);
  return replace_all(
      result, "尺寸大小如果用户有输入，按用户输入；如果没有输入，则选择市场常规尺寸，必须准确。",
      kNoDimension);
}

const PromptTemplates& minimal(const std::string& mode, const std::string& style,
                               const std::string& ref) {
  // The pointers from find_row are dereferenced directly, so mode, style and reference mode must
  // name existing rows of the library.
  return *find_row(*find_row(*find_row(COMMON_MINIMAL_PROMPT_LIBRARY, mode), style), ref);
}
// The full library has no level for the reference mode, so two names are enough to find the
// templates. As above, both must exist.
const PromptTemplates& full(const std::string& mode, const std::string& style) {
  return *find_row(*find_row(BUILTIN_PROMPT_LIBRARY, mode), style);
}

// Tells the table loop how to compare. kNone demands equality with the expected text, since the
// reference and manual sources add nothing further. The other two compare only the beginning and
// then check for the framework and canvas paragraphs: both present for the minimal library, both
// absent for the full one.
enum class Steps { kNone, kFullLibrary, kMinimalLibrary };

// An empty expected list means that the record must give no prompts; the inner loop then does not
// run and steps has no influence.
struct SourceCase {
  const char* label;
  Json settings;
  std::vector<std::string> expected_prefixes;  // each prompt begins with one, in order
  Steps steps;
};

TEST(ResolvePromptsFromSettings, SourceTable) {
  const auto& min_std = minimal("标品产品模式", "亚马逊风格", "单参考图");
  // The single and multiple rows of the print mode are kept apart so that the table can tell which
  // one was chosen. For the standard mode one row is enough, because it ignores the reference
  // mode.
  const auto& min_print_one = minimal("印花图模式", "亚马逊风格", "单参考图");
  const auto& min_print_many = minimal("印花图模式", "亚马逊风格", "多参考图");
  const auto& full_std = full("标品产品模式", "亚马逊风格");
  // Expected beginnings of the first n carousel prompts, in library order. It indexes multi
  // directly, so n must not exceed the number of templates; the table goes up to 10.
  auto firsts = [](const PromptTemplates& prompts, std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(english_template(prompts.multi[i]));
    return out;
  };
  // Has no count, mode or style, so it also shows the defaults: six carousel prompts of the
  // standard mode in the Amazon style. The size is given because the rows expect a canvas
  // paragraph.
  const Json minimal_base = {{"builtin_framework", "常用极简风格"}, {"size", "1024x1024"}};
  // Takes base by value, so each row gets its own changed copy and minimal_base stays as it is for
  // the next one.
  auto with = [](Json base, const Json& extra) {
    for (auto& [key, value] : extra.items()) base[key] = value;
    return base;
  };

  // Zero depends on type and source. The number 0 acts like a missing count: six prompts from the
  // full library, a limit of ten for manual ones. The text "0" is converted and raised to 1 for
  // the manual source and the minimal library, yet still gives six in the full library. Counts
  // beyond the range are clamped even when they do not fit 64 bits. An empty style also differs:
  // the full library uses its default, the minimal one finds nothing and returns no prompts.
  const std::vector<SourceCase> cases = {
      // reference-image source
      {"reference: blank main prompt",
       {{"prompt_source_mode", "参考图出图"},
        {"main_text_prompts", " \u3000 "},
        {"tertiary_style_reference", "a.png"}},
       {},
       Steps::kNone},
      {"reference: both references, style rule wins",
       {{"prompt_source_mode", "参考图出图"},
        {"main_text_prompts", "  画成水彩  "},
        {"tertiary_style_reference", "a.png"},
        {"optional_reference_enabled", true}},
       {kStyleRule + "画成水彩"},
       Steps::kNone},
      {"reference: functional rule",
       {{"prompt_source_mode", "参考图出图"},
        {"main_text_prompts", "换成户外场景"},
        {"optional_reference_enabled", true}},
       {kFunctionalRule + "换成户外场景"},
       Steps::kNone},
      {"reference: no rule",
       {{"prompt_source_mode", "参考图出图"}, {"main_text_prompts", " P "}},
       {"P"},
       Steps::kNone},
      {"reference: null main prompt",
       {{"prompt_source_mode", "参考图出图"}, {"main_text_prompts", nullptr}},
       {},
       Steps::kNone},
      // manual source
      {"manual: blanks skipped, trimmed",
       {{"prompt_source_mode", "手动10条提示词"},
        {"user_prompts", manual_slots()},
        {"builtin_prompt_count", 10}},
       {"A", "B"},
       Steps::kNone},
      {"manual: count 1",
       {{"prompt_source_mode", "手动10条提示词"},
        {"user_prompts", manual_slots()},
        {"builtin_prompt_count", 1}},
       {"A"},
       Steps::kNone},
      {"manual: count -5 gives 1",
       {{"prompt_source_mode", "手动10条提示词"},
        {"user_prompts", manual_slots()},
        {"builtin_prompt_count", -5}},
       {"A"},
       Steps::kNone},
      {"manual: count of twenty digits",
       {{"prompt_source_mode", "手动10条提示词"},
        {"user_prompts", manual_slots()},
        {"builtin_prompt_count", "-99999999999999999999"}},
       {"A"},
       Steps::kNone},
      {"manual: absent count",
       {{"prompt_source_mode", "手动10条提示词"}, {"user_prompts", manual_slots()}},
       {"A", "B"},
       Steps::kNone},
      {"manual: minimal framework does not matter",
       {{"prompt_source_mode", "手动10条提示词"},
        {"user_prompts", manual_slots()},
        {"builtin_framework", "常用极简风格"}},
       {"A", "B"},
       Steps::kNone},
      {"manual: no slots",
       {{"prompt_source_mode", "手动10条提示词"}, {"user_prompts", Json::array({"", " "})}},
       {},
       Steps::kNone},
      // one-click, common minimal library
      {"minimal: defaults give six carousel prompts", minimal_base, firsts(min_std, 6),
       Steps::kMinimalLibrary},
      {"minimal: standard mode ignores multi reference",
       with(minimal_base, {{"builtin_generation_mode", "标准商品模式"},
                           {"ref_mode", "多参考图"},
                           {"builtin_prompt_count", 2}}),
       firsts(min_std, 2), Steps::kMinimalLibrary},
      {"minimal: print mode with multi reference",
       with(minimal_base, {{"builtin_generation_mode", "印花图模式"},
                           {"ref_mode", "多参考图"},
                           {"builtin_prompt_count", 2}}),
       firsts(min_print_many, 2), Steps::kMinimalLibrary},
      {"minimal: unknown mode folds to print",
       with(minimal_base, {{"builtin_generation_mode", "别的"}, {"builtin_prompt_count", 1}}),
       firsts(min_print_one, 1), Steps::kMinimalLibrary},
      {"minimal: empty mode folds to print",
       with(minimal_base, {{"builtin_generation_mode", ""}, {"builtin_prompt_count", 1}}),
       firsts(min_print_one, 1), Steps::kMinimalLibrary},
      {"minimal: style the library lacks",
       with(minimal_base, {{"builtin_style", "淘宝风格 "}}),
       {},
       Steps::kMinimalLibrary},
      {"minimal: A+ kind gives the single text",
       with(minimal_base,
            {{"builtin_prompt_kind", "Amazon A+ 提示词"}, {"builtin_prompt_count", 9}}),
       {english_template(min_std.single)},
       Steps::kMinimalLibrary},
      {"minimal: short carousel name",
       with(minimal_base, {{"builtin_prompt_kind", "多条提示词"}, {"builtin_prompt_count", 1}}),
       firsts(min_std, 1), Steps::kMinimalLibrary},
      {"minimal: count 25 gives 10", with(minimal_base, {{"builtin_prompt_count", 25}}),
       firsts(min_std, 10), Steps::kMinimalLibrary},
      {"minimal: count null gives 6", with(minimal_base, {{"builtin_prompt_count", nullptr}}),
       firsts(min_std, 6), Steps::kMinimalLibrary},
      {"minimal: count text 3", with(minimal_base, {{"builtin_prompt_count", " 3 "}}),
       firsts(min_std, 3), Steps::kMinimalLibrary},
      {"minimal: framework name trimmed",
       {{"builtin_framework", " 常用极简风格 "},
        {"builtin_prompt_count", 1},
        {"size", "1024x1024"}},
       firsts(min_std, 1),
       Steps::kMinimalLibrary},
      // one-click, full library
      {"full: absent source and framework", Json::object(), firsts(full_std, 6),
       Steps::kFullLibrary},
      {"full: unknown framework",
       {{"builtin_framework", "不存在"}, {"builtin_prompt_count", 2}},
       firsts(full_std, 2),
       Steps::kFullLibrary},
      {"full: count 0 gives 6",
       {{"builtin_prompt_count", 0}},
       firsts(full_std, 6),
       Steps::kFullLibrary},
      {"full: count beyond 64 bits gives 10",
       {{"builtin_prompt_count", 1e20}},
       firsts(full_std, 10),
       Steps::kFullLibrary},
      {"full: text of twenty digits gives 10",
       {{"builtin_prompt_count", " 99999999999999999999 "}},
       firsts(full_std, 10),
       Steps::kFullLibrary},
      {"minimal: count far below zero gives 1",
       with(minimal_base, {{"builtin_prompt_count", -1e30}}), firsts(min_std, 1),
       Steps::kMinimalLibrary},
      {"full: A+ kind",
       {{"builtin_prompt_kind", "Amazon A+ 提示词"}, {"builtin_prompt_count", 5}},
       {english_template(full_std.single)},
       Steps::kFullLibrary},
      {"full: any other source value",
       {{"prompt_source_mode", "别的来源"}, {"builtin_prompt_count", 1}},
       firsts(full_std, 1),
       Steps::kFullLibrary},
      // values of other kinds than the window stores, per use
      {"reference: a number as the main prompt",
       {{"prompt_source_mode", "参考图出图"}, {"main_text_prompts", 5}},
       {"5"},
       Steps::kNone},
      {"reference: a blank style reference still takes the style rule",
       {{"prompt_source_mode", "参考图出图"},
        {"main_text_prompts", "P"},
        {"tertiary_style_reference", " "}},
       {kStyleRule + "P"},
       Steps::kNone},
      {"reference: a text as the optional reference switch",
       {{"prompt_source_mode", "参考图出图"},
        {"main_text_prompts", "P"},
        {"optional_reference_enabled", "no"}},
       {kFunctionalRule + "P"},
       Steps::kNone},
      {"manual: count 0 gives 10",
       {{"prompt_source_mode", "手动10条提示词"},
        {"user_prompts", manual_slots()},
        {"builtin_prompt_count", 0}},
       {"A", "B"},
       Steps::kNone},
      {"manual: count text 0 gives 1",
       {{"prompt_source_mode", "手动10条提示词"},
        {"user_prompts", manual_slots()},
        {"builtin_prompt_count", "0"}},
       {"A"},
       Steps::kNone},
      {"manual: slots that are no list",
       {{"prompt_source_mode", "手动10条提示词"}, {"user_prompts", "A"}},
       {},
       Steps::kNone},
      {"full: a null source",
       {{"prompt_source_mode", nullptr}, {"builtin_prompt_count", 1}},
       firsts(full_std, 1),
       Steps::kFullLibrary},
      {"full: count text 0 gives 6",
       {{"builtin_prompt_count", "0"}},
       firsts(full_std, 6),
       Steps::kFullLibrary},
      {"minimal: count text 0 gives 1", with(minimal_base, {{"builtin_prompt_count", "0"}}),
       firsts(min_std, 1), Steps::kMinimalLibrary},
      {"full: a number as the style gives the default",
       {{"builtin_style", 5}, {"builtin_prompt_count", 1}},
       firsts(full_std, 1),
       Steps::kFullLibrary},
      {"full: an empty style gives the default",
       {{"builtin_style", ""}, {"builtin_prompt_count", 1}},
       firsts(full_std, 1),
       Steps::kFullLibrary},
      {"minimal: an empty style gives none",
       with(minimal_base, {{"builtin_style", ""}}),
       {},
       Steps::kMinimalLibrary},
      {"minimal: a number as the style gives none",
       with(minimal_base, {{"builtin_style", 5}}),
       {},
       Steps::kMinimalLibrary},
      {"full: an unknown prompt kind gives the carousel",
       {{"builtin_prompt_kind", "别的"}, {"builtin_prompt_count", 2}},
       firsts(full_std, 2),
       Steps::kFullLibrary},
      {"minimal: a null prompt kind gives the carousel",
       with(minimal_base, {{"builtin_prompt_kind", nullptr}, {"builtin_prompt_count", 2}}),
       firsts(min_std, 2), Steps::kMinimalLibrary},
      {"full: a number as the framework",
       {{"builtin_framework", 5}, {"builtin_prompt_count", 1}},
       firsts(full_std, 1),
       Steps::kFullLibrary},
      {"full: a number as the generation mode gives the standard mode",
       {{"builtin_generation_mode", 5}, {"builtin_prompt_count", 1}},
       firsts(full_std, 1),
       Steps::kFullLibrary},
      {"minimal: a number as the generation mode folds to print",
       with(minimal_base, {{"builtin_generation_mode", 5}, {"builtin_prompt_count", 1}}),
       firsts(min_print_one, 1), Steps::kMinimalLibrary},
      {"minimal: a padded multi reference mode is none",
       with(minimal_base, {{"builtin_generation_mode", "印花图模式"},
                           {"ref_mode", "多参考图 "},
                           {"builtin_prompt_count", 1}}),
       firsts(min_print_one, 1), Steps::kMinimalLibrary},
  };
  for (const SourceCase& c : cases) {
    const std::vector<std::string> prompts = resolve_prompts_from_settings(c.settings);
    // Must be an assertion that stops the test, because the loop below indexes expected_prefixes
    // by the position of the prompt.
    ASSERT_EQ(prompts.size(), c.expected_prefixes.size()) << c.label;
    for (std::size_t i = 0; i < prompts.size(); ++i) {
      const std::string& prompt = prompts[i];
      // Nothing is appended for these sources, so the full text is known and a prefix match would
      // be needlessly weak.
      if (c.steps == Steps::kNone) {
        EXPECT_EQ(prompt, c.expected_prefixes[i]) << c.label;
        continue;
      }
      // Only the beginning is compared because language, size and other paragraphs follow the
      // template. The index in the message tells which prompt of the row differs.
      EXPECT_TRUE(starts_with(prompt, c.expected_prefixes[i])) << c.label << " #" << i;
      // Both markers are searched anywhere in the prompt; their order is checked by the test after
      // this one.
      const bool has_framework = contains(prompt, kFrameworkHead);
      const bool has_canvas = contains(prompt, kCanvasHead);
      // Written as an equality so that it works in both directions: the paragraph must be there
      // for the minimal library and must be missing for the full one.
      EXPECT_EQ(has_framework, c.steps == Steps::kMinimalLibrary) << c.label;
      EXPECT_EQ(has_canvas, c.steps == Steps::kMinimalLibrary) << c.label;
    }
  }
}

TEST(ResolvePromptsFromSettings, MinimalPromptIsTokensThenFrameworkThenCanvas) {
  // Sets a product name, Chinese output and a wide canvas so that every step leaves a visible
  // trace. The canvas 2048x1152 reduces to 16:9 when both sides are divided by 128, which is the
  // ratio expected at the end of the text.
  const Json settings = {{"builtin_framework", "常用极简风格"},
                         {"builtin_prompt_count", 5},
                         {"builtin_product_name", "水杯"},
                         {"output_language", "中文"},
                         {"strict_language", false},
                         {"size", "2048x1152"}};
  const std::vector<std::string> prompts = resolve_prompts_from_settings(settings);
  ASSERT_EQ(prompts.size(), 5u);
  // Paragraphs in order: product name, template, the warning against taking canvas pixels for
  // product dimensions, the language rule, the framework and finally the canvas. The product name
  // comes before the template, so in such prompts the template is no longer the beginning; that is
  // why the table above uses records without a name.
  const std::string expected =
      "本次产品名字是“水杯”。请把参考图中的主体明确识别并展示为该产品，不要误识别成其他产品；标题、"
      "文案、卖点和场景展示都必须围绕这个产品展开。\n\n"
      "根据图片中的产品，生成 Amazon A+ "
      "轮播图。使用用户上传图片中的局部细节（放大裁切）展示3个视觉细节点每个点用简短英文标签说明（"
      "仅描述可见结构）避免新增未在图片中的功能描述。\n\n"
      "尺寸防混淆规则：图片像素画布尺寸只用于控制最终图片宽高比例，不能作为产品实物尺寸显示在画面里"
      "；只有用户在“产品实物尺寸”输入框里填写的尺寸，才允许出现在产品尺寸标注中。\n\n"
      "最终成图中的所有可见文字必须全部使用简体中文，包括标题、副标题、标签、卖点、尺寸、标注、按钮"
      "、徽章、说明和注释。禁止混入英文或其他任何语言。如果原始模板里提到英文文案或其他语言文案，全"
      "部覆盖为简体中文。\n\n"
      "框架要求：本次版式必须采用“常用极简风格”。"
      "采用高级极简商业设计风格。整体以留白、清晰层级、少量高质量信息展示为核心。根据产品类型自动选"
      "择适合的极简版式：主视觉突出产品主体，辅助区域展示核心卖点、使用场景、材质特点和品牌信息。避"
      "免复杂装饰、过度元素堆叠和低质量拼贴。使用统一字体、统一色彩体系、精简英文或中文文案，整体视"
      "觉接近高端品牌官网、电商旗舰店和专业产品详情页。适用于标准商品模式和印花图模式，可根据产品自"
      "动匹配简洁封面、卖点卡片、场景展示、尺寸说明、功能介绍等结构。"
      " 不要照搬其他框架；所有模块、场景、卖点、尺寸和文字信息都要围绕该框架重新组织。\n\n"
      "输出画布构图要求：使用 16:9 宽高比、横版构图、2K "
      "分辨率级别。这只是输出图片的画布规格，像素由接口参数控制；禁止在成图中显示画布像素或把画布规"
      "格当成产品实物尺寸。";
  // Compares the fifth prompt, whose template has neither a product placeholder nor a size clause
  // left to replace in the expected text. The size assertion above makes the index valid.
  EXPECT_EQ(prompts[4], expected);
}

TEST(ResolvePromptsFromSettings, ProductDimensionsReachTheSizeTemplate) {
  // Three prompts are requested because the third template is the one with a size clause; the
  // second has none and serves as the contrast.
  const Json settings = {{"builtin_framework", "常用极简风格"},
                         {"builtin_prompt_count", 3},
                         {"builtin_product_size", "长 30厘米，宽 20厘米"}};
  const std::vector<std::string> prompts = resolve_prompts_from_settings(settings);
  ASSERT_EQ(prompts.size(), 3u);
  // The user's dimensions replace the clause and are quoted as typed, with their units and comma.
  EXPECT_TRUE(contains(prompts[2], "产品实物尺寸请只按用户输入标注：长 30厘米，宽 20厘米。"));
  // Dimensions may appear only where the template asks for them, so they must not leak into a
  // prompt about something else.
  EXPECT_FALSE(contains(prompts[1], "长 30厘米"));
}

TEST(ResolvePromptsFromSettings, CountThatIsNoWholeNumberFails) {
  // No source or framework is named, so this takes the full library. The text is a number but not
  // a whole one, and it is rejected, not rounded.
  EXPECT_THROW(resolve_prompts_from_settings({{"builtin_prompt_count", "2.5"}}),
               ValueConversionError);
  EXPECT_THROW(resolve_prompts_from_settings(
                   {{"prompt_source_mode", "手动10条提示词"}, {"builtin_prompt_count", "x"}}),
               ValueConversionError);
  // The style is missing from the library, so the result would be empty anyway. The exception
  // shows that the count is converted before the missing style leads to an early return.
  EXPECT_THROW(resolve_prompts_from_settings({{"builtin_framework", "常用极简风格"},
                                              {"builtin_style", "无此风格"},
                                              {"builtin_prompt_count", "x"}}),
               ValueConversionError);
  // With the A+ kind the minimal library returns its single text and never needs a count, so the
  // same bad value does no harm.
  EXPECT_NO_THROW(resolve_prompts_from_settings({{"builtin_framework", "常用极简风格"},
                                                 {"builtin_prompt_kind", "Amazon A+ 提示词"},
                                                 {"builtin_prompt_count", "x"}}));
  // The full library reads the count whatever the kind; the reference source never reads it.
  EXPECT_THROW(resolve_prompts_from_settings(
                   {{"builtin_prompt_kind", "Amazon A+ 提示词"}, {"builtin_prompt_count", "x"}}),
               ValueConversionError);
  EXPECT_NO_THROW(resolve_prompts_from_settings({{"prompt_source_mode", "参考图出图"},
                                                 {"main_text_prompts", "P"},
                                                 {"builtin_prompt_count", "x"}}));
}

// Tests by comparison instead of fixed texts: a record with changes applied must give the same
// prompts as one with like applied, or different ones where same is false. This shows how a stored
// value is read without repeating long library prompts.
TEST(ResolvePromptsFromSettings, StoredValuesReadLikeTheirTexts) {
  struct Case {
    const char* label;
    Json changes;
    Json like;
    // The rows with false matter as much as the others. If a key were ignored altogether, the
    // equal rows would still pass; only a row that must differ proves that the setting reaches the
    // prompts.
    bool same;
  };
  // The product name gives the rows about a changed or missing name something to replace, and six
  // prompts let a setting show its effect even if only some templates react to it.
  const Json minimal_base = {{"builtin_framework", "常用极简风格"},
                             {"builtin_prompt_count", 6},
                             {"builtin_product_name", "杯子"}};
  // Without a framework entry the same options go through the full library.
  const Json full_base = {{"builtin_prompt_count", 6}, {"builtin_product_name", "杯子"}};
  // Language and strictness treat odd values differently from a missing key. A missing language
  // means English, but a stored false is read as an empty language. Missing strictness is strict,
  // an empty text is not, and any other text is, even 否. Numbers as product name or size are read
  // as their digits.
  const Case cases[] = {
      {"absent language is English", Json::object(), {{"output_language", "English"}}, true},
      {"a false language is the empty one",
       {{"output_language", false}},
       {{"output_language", ""}},
       true},
      {"the language is read", {{"output_language", "中文"}}, Json::object(), false},
      {"absent strictness is strict", Json::object(), {{"strict_language", true}}, true},
      {"an empty text is not strict",
       {{"strict_language", ""}},
       {{"strict_language", false}},
       true},
      {"any other text is strict", {{"strict_language", "否"}}, {{"strict_language", true}}, true},
      {"a number as the product name",
       {{"builtin_product_name", 7}},
       {{"builtin_product_name", "7"}},
       true},
      {"a null product name is none",
       {{"builtin_product_name", nullptr}},
       {{"builtin_product_name", ""}},
       true},
      {"the product size is read", {{"builtin_product_size", "长 30厘米"}}, Json::object(), false},
      {"a number as the product size",
       {{"builtin_product_size", 30}},
       {{"builtin_product_size", "30"}},
       true},
  };
  // Both libraries receive these options through separate calls, so every row runs once for each
  // of them.
  for (const Json* base : {&minimal_base, &full_base}) {
    for (const Case& c : cases) {
      // Two independent copies of the same base, so the entries of the row are the only difference
      // between the results.
      Json changed = *base;
      Json like = *base;
      for (auto& [key, value] : c.changes.items()) changed[key] = value;
      for (auto& [key, value] : c.like.items()) like[key] = value;
      // Compares the complete lists, meaning their number, order and text. The message names the
      // library because each label occurs once per base.
      EXPECT_EQ(resolve_prompts_from_settings(changed) == resolve_prompts_from_settings(like),
                c.same)
          << c.label << (base == &minimal_base ? " (minimal)" : " (full)");
    }
  }
  // The canvas size reaches only the common minimal library.
  Json sized = minimal_base;
  sized["size"] = "2048x1152";
  EXPECT_NE(resolve_prompts_from_settings(sized), resolve_prompts_from_settings(minimal_base));
  // Starts again from the other base, so nothing of the minimal record remains and the size is
  // again the only change.
  sized = full_base;
  sized["size"] = "2048x1152";
  EXPECT_EQ(resolve_prompts_from_settings(sized), resolve_prompts_from_settings(full_base));
}

TEST(ResolvePromptsFromSettings, ManualCountClampsAt999) {
  Json slots = Json::array();
  // Both the 1200 slots and the requested 1500 lie above the limit, so a result of 999 can only
  // come from clamping the count and not from running out of prompts.
  for (int i = 0; i < 1200; ++i) slots.push_back("p" + std::to_string(i));
  const Json settings = {{"prompt_source_mode", "手动10条提示词"},
                         {"user_prompts", slots},
                         {"builtin_prompt_count", 1500}};
  EXPECT_EQ(resolve_prompts_from_settings(settings).size(), 999u);
}

TEST(ActivePrompts, DropsBlankSlots) {
  EXPECT_TRUE(active_prompts(std::vector<std::string>(10)).empty());
  EXPECT_EQ(active_prompts({" a ", "\u3000", "b\n"}), (std::vector<std::string>{"a", "b"}));
}

TEST(NormalizePromptList, PadsToTenSlots) {
  // An empty list still gives ten slots, so code that shows or stores the slots can rely on that
  // many being there.
  EXPECT_EQ(normalize_prompt_list({}), std::vector<std::string>(10));
  // The blank second item becomes an empty text and keeps its place, where active_prompts would
  // drop it.
  EXPECT_EQ(normalize_prompt_list({" a ", " "}),
            (std::vector<std::string>{"a", "", "", "", "", "", "", "", "", ""}));
  // More items than slots: padding is a lower bound, not a limit, so the twelfth item " 11 "
  // survives and is trimmed to "11".
  std::vector<std::string> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back(" " + std::to_string(i) + " ");
  const std::vector<std::string> result = normalize_prompt_list(twelve);
  ASSERT_EQ(result.size(), 12u);
  EXPECT_EQ(result[11], "11");
}

}  // namespace
}  // namespace velmar
