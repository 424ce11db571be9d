/*
 * Pins the image size presets and the text handling around them. The tests compare the preset
 * table with a literal copy, check it against the pixel and edge limits, and recompute sizes from
 * ratios and budgets. They also follow size text through trimming, pixel counting and the lookup
 * back to a ratio label and level, including what comes out for unknown or malformed input.
 */
#include "images/size_presets.h"

#include <gtest/gtest.h>

#include <set>

namespace velmar {
namespace {

TEST(SizePresets, TableMatchesTheFortyFivePresetSizes) {
  const std::vector<std::pair<std::string, std::array<std::string, 3>>> expected = {
      {"1:1 · 方", {"1024x1024", "2048x2048", "2880x2880"}},
      {"5:4 · 横", {"1024x816", "2048x1632", "3216x2560"}},
      {"4:3 · 横", {"1024x768", "2048x1536", "3312x2480"}},
      {"3:2 · 横", {"1024x672", "2048x1360", "3520x2336"}},
      {"16:9 · 横", {"1024x576", "2048x1152", "3840x2160"}},
      {"2:1 · 横", {"1024x512", "2048x1024", "3840x1920"}},
      {"21:9 · 超宽", {"1024x432", "2048x864", "3840x1632"}},
      {"3:1 · 超宽", {"1008x336", "2016x672", "3840x1280"}},
      {"4:5 · 竖", {"816x1024", "1632x2048", "2560x3216"}},
      {"3:4 · 竖", {"768x1024", "1536x2048", "2480x3312"}},
      {"2:3 · 竖", {"672x1024", "1360x2048", "2336x3520"}},
      {"9:16 · 竖", {"576x1024", "1152x2048", "2160x3840"}},
      {"1:2 · 竖", {"512x1024", "1024x2048", "1920x3840"}},
      {"9:21 · 竖超宽", {"432x1024", "864x2048", "1632x3840"}},
      {"1:3 · 竖", {"336x1008", "672x2016", "1280x3840"}},
  };
  const std::vector<SizePresetRow>& presets = image_size_presets();
  // Stops the test on a size mismatch, because the loop below indexes the presets by positions of
  // `expected`.
  ASSERT_EQ(presets.size(), expected.size());
  std::set<std::string> seen;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(presets[i].label, expected[i].first);
    // The two tables must list the ratios in the same order, since one index addresses both.
    EXPECT_EQ(IMAGE_RATIO_PRESETS[i].label, expected[i].first);
    for (std::size_t level = 0; level < 3; ++level) {
      const std::string& size = presets[i].sizes[level];
      EXPECT_EQ(size, expected[i].second[level])
          << expected[i].first << " " << IMAGE_SIZE_LEVELS[level];
      const NumberPair wh = *match_pixel_size(size);
      // Both sides must be multiples of 16: 1008x336 is 63 by 21 blocks.
      EXPECT_EQ(wh.first % 16, 0u);
      EXPECT_EQ(wh.second % 16, 0u);
      EXPECT_LE(static_cast<std::int64_t>(wh.first * wh.second), IMAGE_PIXEL_BUDGETS[level].value);
      EXPECT_LE(static_cast<std::int64_t>(std::max(wh.first, wh.second)),
                IMAGE_MAX_EDGES[level].value);
      // A size that occurred twice would have two possible selections, and the reverse lookup
      // checked next could not return both.
      EXPECT_TRUE(seen.insert(size).second) << size;
      EXPECT_EQ(infer_image_size_selection(size),
                (SizeSelection{expected[i].first, std::string(IMAGE_SIZE_LEVELS[level])}));
    }
  }
}

TEST(SizePresets, PixelSizeForBudgetExamples) {
  // A width of 1024 would need a height of 341.33; the multiple of 16 below that is 336, and three
  // times 336 is 1008.
  EXPECT_EQ(pixel_size_for_budget(3, 1, 1048576, 1024), "1008x336");
  EXPECT_EQ(pixel_size_for_budget(1, 3, 4194304, 2048), "672x2016");
  EXPECT_EQ(pixel_size_for_budget(1, 1, 8294400, 3840), "2880x2880");
  // 3840 times 2160 is 8294400, so this size meets the edge limit and the pixel budget exactly.
  EXPECT_EQ(pixel_size_for_budget(16, 9, 8294400, 3840), "3840x2160");
  // 2048 * 9 / 21 is 877.7, and the expected height is the multiple of 16 below it, 864, although
  // 880 is nearer.
  EXPECT_EQ(pixel_size_for_budget(21, 9, 4194304, 2048), "2048x864");
  // The cap and the shrinking loop still act on other ratios.
  EXPECT_EQ(pixel_size_for_budget(10, 1, 1048576, 1024), "288x96");
  // Here the budget decides, not the edge: the ideal size is about 648 by 463, which rounds down
  // to 640x448.
  EXPECT_EQ(pixel_size_for_budget(7, 5, 300000, 4000), "640x448");
  // A 32x32 square has 1024 pixels, over the budget of 1000, so one 16-pixel block a side is left.
  EXPECT_EQ(pixel_size_for_budget(1, 1, 1000, 1024), "16x16");
}

TEST(SizePresets, LevelTables) {
  EXPECT_EQ(image_pixel_budget("2K"), 4194304);
  EXPECT_EQ(image_max_edge("4K"), 3840);
  EXPECT_EQ(image_pixel_budget("8K"), std::nullopt);
  EXPECT_EQ(*image_size_preset("16:9 · 横", "2K"), "2048x1152");
  // The label has to match in full; the bare ratio without its suffix finds nothing.
  EXPECT_EQ(image_size_preset("16:9", "2K"), nullptr);
}

TEST(SizePresets, NormalizeSizeText) {
  EXPECT_EQ(normalize_size_text("  1024X1024 "), "1024x1024");
  EXPECT_EQ(normalize_size_text("2048×1152"), "2048x1152");
  // Spaces around the separator keep the text from being rewritten, whereas `parse_size_pixels`
  // accepts them.
  EXPECT_EQ(normalize_size_text("1024 x 1024"), "1024 x 1024");
  EXPECT_EQ(normalize_size_text("Auto"), "Auto");
  EXPECT_EQ(normalize_size_text(""), "");
  // The ideographic space and the no-break space are trimmed like ASCII blanks.
  EXPECT_EQ(normalize_size_text("\u30001024x1024\u00a0"), "1024x1024");
  EXPECT_EQ(normalize_size_text_value(Json(1024)), "1024");
  // JSON null turns into the text "None", not an empty string.
  EXPECT_EQ(normalize_size_text_value(Json(nullptr)), "None");
}

TEST(SizePresets, ParseSizePixels) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> pixels;
  };
  // A zero side is a valid count of 0, distinct from no value. Full-width digits count as digits,
  // and leading zeros stay decimal, so 007x2 gives 14. The last two rows straddle the 64-bit
  // limit: 4294967296 squared is 2^64 and is rejected, while 4294967295 * 4294967297 is 2^64 - 1
  // and still fits.
  const std::vector<Case> cases = {
      {"1024x1024", 1048576},
      {"  2048 X 1152 ", 2048ull * 1152},
      {"1024×1536", 1024ull * 1536},
      {"0x5", 0},
      {"007x2", 14},
      {"\uff11\uff10\uff12\uff14x\uff11\uff10\uff12\uff14", 1048576},
      {"auto", std::nullopt},
      {"16:9", std::nullopt},
      {"1024x", std::nullopt},
      {"1024x1024x2", std::nullopt},
      {"-1x5", std::nullopt},
      // Digit runs beyond 64 bits, and products beyond 64 bits, are not sizes.
      {"99999999999999999999999x2", std::nullopt},
      {"4294967296x4294967296", std::nullopt},
      {"4294967295x4294967297", 18446744073709551615ull},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_size_pixels(c.text), c.pixels) << c.text;
}

TEST(SizePresets, SelectedImagePixelSize) {
  EXPECT_EQ(selected_image_pixel_size(), "1024x1024");
  EXPECT_EQ(selected_image_pixel_size("16:9 · 横", "4K"), "3840x2160");
  // Label and level fall back separately: an unknown label becomes the square ratio but keeps 4K,
  // and an unknown level becomes 1K but keeps the ratio. Neither is trimmed or case-folded, as "
  // 16:9 · 横" and "2k" show.
  EXPECT_EQ(selected_image_pixel_size("16:9", "4K"), "2880x2880");
  EXPECT_EQ(selected_image_pixel_size("3:1 · 超宽", "8K"), "1008x336");
  EXPECT_EQ(selected_image_pixel_size(" 16:9 · 横", "2K"), "2048x2048");
  EXPECT_EQ(selected_image_pixel_size("9:21 · 竖超宽", "2k"), "432x1024");
}

TEST(SizePresets, InferImageSizeSelection) {
  const SizeSelection fallback{"1:1 · 方", "1K"};
  EXPECT_EQ(infer_image_size_selection("3840x2160"), (SizeSelection{"16:9 · 横", "4K"}));
  EXPECT_EQ(infer_image_size_selection("  1008X336 "), (SizeSelection{"3:1 · 超宽", "1K"}));
  EXPECT_EQ(infer_image_size_selection("1024×1024"), fallback);
  EXPECT_EQ(infer_image_size_selection("2048×1152"), (SizeSelection{"16:9 · 横", "2K"}));
  // 1536x1024 is a true 3:2 size but not in the table, so the result is the fallback and not the
  // nearest ratio.
  EXPECT_EQ(infer_image_size_selection("1536x1024"), fallback);
  EXPECT_EQ(infer_image_size_selection("1024 x 1024"), fallback);
  EXPECT_EQ(infer_image_size_selection(""), fallback);
  EXPECT_EQ(infer_image_size_selection_value(Json(nullptr)), fallback);
  EXPECT_EQ(infer_image_size_selection_value(Json(0)), fallback);
  EXPECT_EQ(infer_image_size_selection_value(Json("672x2016")), (SizeSelection{"1:3 · 竖", "2K"}));
}

}  // namespace
}  // namespace velmar
