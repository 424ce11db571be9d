#include "titles/tables.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace velmar::titles {
namespace {

TEST(TitleTables, SupportedImagesByTheirLastSuffixInAnyCase) {
  struct Case {
    const char* name;
    bool taken;
  };
  const Case cases[] = {{"IMG_01.JPG", true}, {"scan.TIFF", true},  {"a.jpeg", true},
                        {"a.tif", true},      {"a.webp", true},     {"a.bmp", true},
                        {"a.avif", true},     {"photo.gif", false}, {"photo.heic", false},
                        {"photo.jpe", false}, {"noext", false},     {"a.png.txt", false},
                        {".png", false},      {"x.", false},        {"图片.PnG", true}};
  for (const Case& c : cases) {
    EXPECT_EQ(is_supported_image(std::filesystem::u8path(c.name)), c.taken) << c.name;
  }
}

TEST(TitleTables, AvifStaysSupportedWhateverTheCodecCanRead) {
  // The probe only reports; the suffix set never depends on it.
  (void)avif_decoding_available();
  EXPECT_NE(std::find(SUPPORTED_IMAGES.begin(), SUPPORTED_IMAGES.end(), ".avif"),
            SUPPORTED_IMAGES.end());
  EXPECT_EQ(SUPPORTED_IMAGES.size(), 8u);
}

TEST(TitleTables, PromptTextsHaveTheirLengthsAndLines) {
  EXPECT_EQ(utf8_length(DEFAULT_INSTRUCTION), 101u);
  EXPECT_EQ(utf8_length(AMAZON_BUILTIN_INSTRUCTION), 683u);
  EXPECT_EQ(utf8_length(TEMU_BUILTIN_INSTRUCTION), 189u);
  EXPECT_EQ(splitlines(AMAZON_BUILTIN_INSTRUCTION).size(), 7u);
  EXPECT_FALSE(ends_with(AMAZON_BUILTIN_INSTRUCTION, "\n"));
  EXPECT_FALSE(contains(DEFAULT_INSTRUCTION, "\n"));
  EXPECT_FALSE(contains(TEMU_BUILTIN_INSTRUCTION, "\n"));
  EXPECT_TRUE(starts_with(splitlines(AMAZON_BUILTIN_INSTRUCTION)[3], "1、产品标题(37字符≤40) "));
}

TEST(TitleTables, BuiltinPromptsAndLanguagesInTheirOrder) {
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
