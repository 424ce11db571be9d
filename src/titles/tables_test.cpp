/*
 * Guards the constant tables against accidental edits. The prompts are compared with second copies
 * that are broken into literals at other places, so a character lost at a break on one side shows
 * up as a difference. Lengths and line counts are checked as well, which tells quickly what kind
 * of change happened. A wanted change to a prompt therefore has to be made in the tables, in the
 * copy here and, where they shift, in the expected numbers.
 */
#include "titles/tables.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace velmar::titles {
namespace {

/// The prompt texts as written out for the title writer, character for character.
constexpr std::string_view GOLDEN_DEFAULT_INSTRUCTION =
    "请准确分析产品图片，仅根据图片中真实可见的产品、图案、材质、颜色、形状和用途写标题。不要虚构品"
    "牌、授权、认证、尺寸、材质或图片中无法确认的信息；不要加入侵权品牌词。标题要自然、可搜索、符合"
    "所选平台规则。";
// The breaks between these literals fall where the source lines are full and are not part of the
// text, which is one line.
constexpr std::string_view GOLDEN_TEMU_INSTRUCTION =
    "你是一名电商运营，请准确分析产品图片，仅根据图片中真实可见的产品、图案、材质、颜色、形状和用途"
    "写标题，区分图片内容侵权风险，侵权风险要用中文，风险程度放最前面，风险程度分低中高，高风险的文"
    "字红色，中风险的文字黄色，低风险的文字绿色。不要虚构品牌、授权、认证、尺寸、材质或图片中无法确"
    "认的信息；不要加入侵权品牌词，去掉美国商标网里面的品牌名。标题要自然、可搜索、符合所选平台规则"
    "。";
// One element per prompt line, without its line end; the literals inside an element join, and the
// commas separate the lines.
constexpr std::array<std::string_view, 7> GOLDEN_AMAZON_LINES = {
    "你是做亚马逊帆布海报类目，根据图片的内容进行侵权检测，去掉美国商标网里面的品牌名。侵权风险要用"
    "中文，风险程度放最前面，风险程度分低中高，高风险的文字红色，中风险的文字黄色，低风险的文字绿色"
    "。生成产品标题亮点。",
    "按下面【】中的这种格式生成，要完整按照【】中的格式，不要关键词堆砌。要求：1、产品标题≤45字节；"
    "2、产品亮点125字节以内、正常大小写；3、Search Terms "
    "250个字节以内、全小写、不要标题符号；4、完整的标题。",
    "【侵权风险说明未检索到同款版权登记作品与知名IP元素，AI生成火焰特效狼肖像，属于原创野性力量题材"
    "，TRO侵权风险较低。",
    "1、产品标题(37字符≤40) Fire Wolf Head Portrait Canvas Wall Art",
    "2、产品亮点(约117字符) Fiery Glowing Eye Artwork Living Room Man Cave Home Prints Bold Wild "
    "Animal Fantasy Power Themed Wall Decor",
    "3、Search Terms (约236字节≤240)",
    "4、fire wolf head wall art portrait painting fiery glowing eye decor bold wild animal fantasy "
    "artwork living room man cave home decoration power spirit poster burning wolf wildlife nature "
    "art print】"};

TEST(TitleTables, SupportedImagesByTheirLastSuffixInAnyCase) {
  struct Case {
    const char* name;
    bool taken;
  };
  // The refused names cover the edges of the suffix rule: no dot, nothing after the dot, nothing
  // before it, and an image suffix that is not the last one.
  const Case cases[] = {{"IMG_01.JPG", true}, {"scan.TIFF", true},  {"a.jpeg", true},
                        {"a.tif", true},      {"a.webp", true},     {"a.bmp", true},
                        {"a.avif", true},     {"photo.gif", false}, {"photo.heic", false},
                        {"photo.jpe", false}, {"noext", false},     {"a.png.txt", false},
                        {".png", false},      {"x.", false},        {"图片.PnG", true}};
  for (const Case& c : cases) {
    // The names are UTF-8 bytes, and u8path reads them as such whatever the platform's own path
    // encoding, which matters for 图片.PnG.
    EXPECT_EQ(is_supported_image(std::filesystem::u8path(c.name)), c.taken) << c.name;
  }
}

TEST(TitleTables, AvifStaysSupportedWhateverTheCodecCanRead) {
  // The probe only reports; the suffix set never depends on it.
  (void)avif_decoding_available();
  // Runs after the probe, so the result holds whether or not a loader was found.
  EXPECT_NE(std::find(SUPPORTED_IMAGES.begin(), SUPPORTED_IMAGES.end(), ".avif"),
            SUPPORTED_IMAGES.end());
  EXPECT_EQ(SUPPORTED_IMAGES.size(), 8u);
}

TEST(TitleTables, PromptTextsHaveTheirLengthsAndLines) {
  // Lengths are in characters, not bytes; a Chinese character takes three bytes in UTF-8, so
  // size() would give far larger numbers.
  EXPECT_EQ(utf8_length(DEFAULT_INSTRUCTION), 101u);
  EXPECT_EQ(utf8_length(AMAZON_BUILTIN_INSTRUCTION), 683u);
  EXPECT_EQ(utf8_length(TEMU_BUILTIN_INSTRUCTION), 189u);
  EXPECT_EQ(splitlines(AMAZON_BUILTIN_INSTRUCTION).size(), 7u);
  EXPECT_FALSE(ends_with(AMAZON_BUILTIN_INSTRUCTION, "\n"));
  EXPECT_FALSE(contains(DEFAULT_INSTRUCTION, "\n"));
  EXPECT_FALSE(contains(TEMU_BUILTIN_INSTRUCTION, "\n"));
  EXPECT_TRUE(starts_with(splitlines(AMAZON_BUILTIN_INSTRUCTION)[3], "1、产品标题(37字符≤40) "));
}

TEST(TitleTables, PromptTextsAreTheWrittenOutTextsByteForByte) {
  EXPECT_EQ(DEFAULT_INSTRUCTION, GOLDEN_DEFAULT_INSTRUCTION);
  EXPECT_EQ(TEMU_BUILTIN_INSTRUCTION, GOLDEN_TEMU_INSTRUCTION);
  const std::vector<std::string> lines = splitlines(AMAZON_BUILTIN_INSTRUCTION);
  // A fatal check, because the loop below indexes the expected lines by the position in the split
  // ones and would run past their end if there were more.
  ASSERT_EQ(lines.size(), GOLDEN_AMAZON_LINES.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], GOLDEN_AMAZON_LINES[i]) << "line " << i + 1;
  }
  // Comparing split lines cannot show which line ends stood between them, so the whole text is
  // rebuilt with single line feeds and compared once more.
  std::string joined;
  for (std::string_view line : GOLDEN_AMAZON_LINES) {
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
  EXPECT_EQ(AMAZON_BUILTIN_INSTRUCTION, joined) << "single line feeds, none at the end";
}

TEST(TitleTables, BuiltinPromptsAndLanguagesInTheirOrder) {
  // Fatal as well, since the lines below index both entries.
  ASSERT_EQ(BUILTIN_TITLE_PROMPTS.size(), 2u);
  EXPECT_EQ(BUILTIN_TITLE_PROMPTS[0].first, "亚马逊");
  EXPECT_EQ(BUILTIN_TITLE_PROMPTS[0].second, AMAZON_BUILTIN_INSTRUCTION);
  EXPECT_EQ(BUILTIN_TITLE_PROMPTS[1].first, "TEMU");
  EXPECT_EQ(BUILTIN_TITLE_PROMPTS[1].second, TEMU_BUILTIN_INSTRUCTION);
  EXPECT_EQ(TITLE_LANGUAGES.front(), "English");
  EXPECT_EQ(TITLE_LANGUAGES.back(), "한국어");
}

}  // namespace
}  // namespace velmar::titles
