/*
 * Checks the merged model list and spot-checks the constant tables it is built from, including
 * that the yman names also occur among the built-in ones.
 */
#include "records/video_models.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmar {
namespace {

TEST(VideoModelTables, AdministratorModelGoesFirstOnlyWhenNew) {
  EXPECT_EQ(build_video_models("").size(), 24u);
  EXPECT_EQ(build_video_models("seedance-2.0"), build_video_models(""));
  // The comparison respects case, so the upper-case spelling counts as new and makes 24 + 1 = 25
  // entries.
  const auto with_admin = build_video_models("SEEDANCE-2.0");
  ASSERT_EQ(with_admin.size(), 25u);
  EXPECT_EQ(with_admin[0], "SEEDANCE-2.0");
  EXPECT_EQ(with_admin[1], "seedance-2.0-mini");
  EXPECT_EQ(BUILTIN_VIDEO_MODELS[17], "seedance2.5-9图");
  EXPECT_EQ(BUILTIN_VIDEO_MODELS[23], "苍seedance-2.5-720p");
  for (auto yman : YMAN_VIDEO_MODELS) {
    EXPECT_NE(std::find(BUILTIN_VIDEO_MODELS.begin(), BUILTIN_VIDEO_MODELS.end(), yman),
              BUILTIN_VIDEO_MODELS.end());
  }
  EXPECT_EQ(CANG_SEEDANCE25_MODEL_MAP[0].second, "sd4-seedance-2.5-480p");
}

}  // namespace
}  // namespace velmar
