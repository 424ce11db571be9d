#include "images/upload_limits.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmar {
namespace {

TEST(UploadAndBackgroundTables, Values) {
  EXPECT_EQ(UPLOAD_IMAGE_MAX_BYTES, 200 * 1024);
  EXPECT_EQ(UPLOAD_IMAGE_MIN_QUALITY, 35);
  EXPECT_EQ(UPLOAD_IMAGE_MIN_SIDE, 512);
  ASSERT_EQ(IMAGE_BACKGROUND_CHOICES.size(), IMAGE_BACKGROUND_OPTIONS.size());
  for (std::size_t i = 0; i < IMAGE_BACKGROUND_OPTIONS.size(); ++i) {
    EXPECT_EQ(IMAGE_BACKGROUND_CHOICES[i].first, IMAGE_BACKGROUND_OPTIONS[i]);
  }
  EXPECT_EQ(IMAGE_BACKGROUND_CHOICES[2].second, "auto");
}

}  // namespace
}  // namespace velmar
