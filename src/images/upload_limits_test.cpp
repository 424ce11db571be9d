/*
 * Pins the byte budget, the lowest quality, the smallest longer side and the background choices to
 * literal values, so that changing a constant, a choice or the order of the choices fails here.
 */
#include "images/upload_limits.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>
#include <vector>

namespace velmar {
namespace {

TEST(UploadAndBackgroundTables, Values) {
  EXPECT_EQ(UPLOAD_IMAGE_MAX_BYTES, 200 * 1024);
  EXPECT_EQ(UPLOAD_IMAGE_MIN_QUALITY, 35);
  EXPECT_EQ(UPLOAD_IMAGE_MIN_SIDE, 512);
  using Choice = std::pair<std::string_view, std::string_view>;
  const std::vector<Choice> choices(IMAGE_BACKGROUND_OPTIONS.begin(),
                                    IMAGE_BACKGROUND_OPTIONS.end());
  EXPECT_EQ(choices, (std::vector<Choice>{
                         {"透明背景", "transparent"}, {"正常", "opaque"}, {"自动", "auto"}}));
}

}  // namespace
}  // namespace velmar
