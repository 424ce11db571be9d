/*
 * Fixes the exact output of the three size rules with tables of input and expected text. Many
 * inputs recur between the tables, so the rules can be compared: 16:9 becomes 1820x1024 under the
 * general rule, which the other two then fit to their own limits and multiples of 16.
 */
#include "images/request_size.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

struct SizeCase {
  std::string input;
  std::string expected;
};

// Unrecognised texts such as `1024*1024` and `1024x1024x2` reach 1024x1024 through the fallback,
// not by being read. The 30-digit side is too long to read and ends there too. `0x0` is a valid
// pixel size with its sides raised to 1, whereas `0:0` counts as an equal ratio.
TEST(RequestSize, OpenAiImageSize) {
  const std::vector<SizeCase> cases = {
      {"", "1024x1024"},
      {"auto", "1024x1024"},
      {"AUTO", "1024x1024"},
      {"abc", "1024x1024"},
      {" 1536 X 1024 ", "1536x1024"},
      {"1024×1536", "1024x1536"},
      {"0x0", "1x1"},
      {"16:9", "1820x1024"},
      {"9:16", "1024x1820"},
      {"4:3", "1365x1024"},
      {"3:2", "1536x1024"},
      {"2/3", "1024x1536"},
      {"21:9", "2389x1024"},
      {"3:1", "3072x1024"},
      {"1:1", "1024x1024"},
      {"0:0", "1024x1024"},
      {"2049:2048", "1024x1024"},
      {"2051:2048", "1026x1024"},
      {"2050:2048", "1025x1024"},
      {"1024*1024", "1024x1024"},
      {"1024x1024x2", "1024x1024"},
      {"5000x7", "5000x7"},
      {"\uff12\uff10\uff14\uff18x\uff11\uff11\uff15\uff12", "2048x1152"},
      {"123456789012345678901234567890x2", "1024x1024"},
      {"18446744073709551615:1", "18889465931478580854784x1024"},
  };
  for (const SizeCase& c : cases)
    EXPECT_EQ(normalize_openai_image_size(c.input), c.expected) << c.input;
}

// Sides are floored here: 1536x1024 scaled to a width of 1024 has a height of 682.7, which becomes
// 672. At the 2K level 16:9 starts as 1820x1024, and 1820 drops to 1808.
TEST(RequestSize, GptImageFixedSizeByModelLevel) {
  struct Case {
    std::string model;
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"gpt-image-2", "2048x1152", "1024x576"},
      {"gpt-image-2", "16:9", "1024x576"},
      {"gpt-image-2", "1536x1024", "1024x672"},
      {"gpt-image-2", "3:1", "1024x336"},
      {"gpt-image-2", "512x512", "512x512"},
      {"gpt-image-2", "100x100", "96x96"},
      {"gpt-image-2", "0x0", "16x16"},
      {"gpt-image-2", "800x600", "800x592"},
      {"gpt-image-2", "10000x16", "1024x16"},
      {"", "2048x1152", "1024x576"},
      {"gpt-image-2-2k", "2048x1152", "2048x1152"},
      {"gpt-image-2-2k", "16:9", "1808x1024"},
      {"gpt-image-2-2k", "3:1", "2048x672"},
      {"gpt-image-2-4K", "3840x2160", "3840x2160"},
      {"gpt-image-2-4K", "4096x4096", "2880x2880"},
      {"gpt-image-2-4k", "21:9", "2384x1024"},
      {"gpt-image-2-4k", "5000x1000", "3840x768"},
      {"gpt-image-2", "18446744073709551615x1", "1024x16"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_gpt_image_fixed_size(c.input, c.model), c.expected)
        << c.model << " " << c.input;
  }
}

// Sides go to the nearest multiple here, so the 1820 of 16:9 rises to 1824. 4096x4096 lands on
// 2880x2880, exactly the 8294400 pixels allowed.
TEST(RequestSize, OfficialSize) {
  const std::vector<SizeCase> cases = {
      {"512x512", "816x816"},     {"100x100", "816x816"},     {"16x16", "816x816"},
      {"800x600", "928x704"},     {"16:9", "1824x1024"},      {"1024x1024", "1024x1024"},
      {"1536x1024", "1536x1024"}, {"3840x2160", "3840x2160"}, {"4096x4096", "2880x2880"},
      {"10000x16", "3840x16"},    {"1x10000", "16x3840"},
  };
  for (const SizeCase& c : cases)
    EXPECT_EQ(normalize_openai_official_size(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace velmar
