/*
 * Checks the model rules against a hand-written table with one row for each name, holding its
 * family, options, durations and reference limit. Rows point to shared lists of ratios and of
 * expected durations, and the latter are matched by position with the asked values in `kAsked`.
 * Further tests tie the start of the table to the built-in list and cover duration parsing, exact
 * against normal-form comparison, and the names sent to the services.
 */
#include "video/models.h"

#include <gtest/gtest.h>

#include <map>

#include "records/video_models.h"

namespace velmar {
namespace {

using Strings = std::vector<std::string>;

// The lists are compared as vectors, so the order of the ratios is checked as well as their
// presence.
const Strings kWideCang = {"16:9", "9:16", "1:1", "21:9", "4:3", "3:4"};
const Strings kWide = {"16:9", "9:16", "1:1", "21:9", "3:4", "4:3"};
const Strings kThree = {"16:9", "9:16", "1:1"};
const Strings kTwo = {"16:9", "9:16"};

// The asked durations of every row, in this order.
const std::string kForty(40, '9');
// Each Durations list below needs one entry for each value here, at the same position; the table
// test indexes both with one counter. The empty text and "9.9" are not whole numbers and count as
// 8, the forty nines saturate, and the number 9.9 is cut to 9.
const std::vector<Json> kAsked = {0, 7, 8, 13, 23, 100, "", kForty, "9.9", 9.9};
using Durations = std::vector<long long>;
// Traced in order: 0 rises to 4; 7, 8 and 13 stay; 23 and 100 drop to 15; the empty text gives 8,
// the long run 15, "9.9" 8 and 9.9 gives 9.
const Durations kClamp4to15 = {4, 7, 8, 13, 15, 15, 8, 15, 8, 9};
const Durations kClamp4to30 = {4, 7, 8, 13, 23, 30, 8, 30, 8, 9};
// Differs from the list above only for 100 and the long digit run, the two values that reach the
// upper limit.
const Durations kClamp4to29 = {4, 7, 8, 13, 23, 29, 8, 29, 8, 9};
// Only the asked 0 tells this lower limit from those of the 4 to 15 and 1 to 15 lists.
const Durations kClamp5to15 = {5, 7, 8, 13, 15, 15, 8, 15, 8, 9};
const Durations kClamp1to15 = {1, 7, 8, 13, 15, 15, 8, 15, 8, 9};
// 7 lies 2 from 5 and 3 from 10, so it gives 5; 8 lies 3 from 5 and 2 from 10, so it gives 10. The
// values that count as 8 or 9 therefore give 10 too.
const Durations kNearest5_10_15 = {5, 5, 10, 15, 15, 15, 10, 15, 10, 10};
const Durations kNearest10_15 = {10, 10, 10, 15, 15, 15, 10, 15, 10, 10};
// 23 lies 8 from 15 and 7 from 30, so it is the smallest asked value that moves up to 30.
const Durations kNearest15_30 = {15, 15, 15, 15, 30, 30, 15, 30, 15, 15};
// For the model that ignores the asked duration.
const Durations kAlways30 = {30, 30, 30, 30, 30, 30, 30, 30, 30, 30};

// `aspects` and `durations` point to the constants above, so rows can share one list and the lists
// must outlive the table.
struct Row {
  const char* model;
  const char* family;  // "" for no family
  Strings resolutions;
  const Strings* aspects;
  const Durations* durations;
  int max_refs;
};

// Joins the names of all tests that hold, in the alphabetical order of the map. A model accepted
// by two families would give a text such as "cang+yman" and fail against its row, so the table
// also proves that the families do not overlap.
std::string family_of(const std::string& model) {
  const std::map<std::string, bool> tests = {
      {"cang", is_cang_seedance25_model(model)}, {"sd5", is_sd5_video_model(model)},
      {"sd4", is_sd4_video_model(model)},        {"grok", is_grok_video_model(model)},
      {"sd7", is_sd7_video_model(model)},        {"sd8", is_sd8_video_model(model)},
      {"yman", is_yman_video_model(model)},      {"keik", is_keik_video_model(model)},
      {"omni", is_omni_v2v_model(model)}};
  std::string found;
  for (const auto& [name, holds] : tests) {
    if (holds) found += found.empty() ? name : "+" + name;
  }
  return found;
}

// The first rows must follow the order of BUILTIN_VIDEO_MODELS, because another test compares them
// by index. Names outside that list go after them.
const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"seedance-2.0-mini", "", {"480p", "720p"}, &kWide, &kClamp4to15, 4},
      {"sd4-seedance-2.0-mini", "sd4", {"480p", "720p"}, &kWide, &kClamp4to15, 4},
      {"seedance-2.0-fast", "", {"480p", "720p"}, &kWide, &kClamp4to15, 4},
      {"sd4-seedance-2.0-fast", "sd4", {"480p", "720p"}, &kWide, &kClamp4to15, 4},
      {"sd5-seedance-2.0-fast", "sd5", {"480p", "720p"}, &kWide, &kClamp4to15, 9},
      {"seedance-2.0", "", {"480p", "720p"}, &kWide, &kClamp4to15, 4},
      {"sd5-seedance-2.0", "sd5", {"480p", "720p"}, &kWide, &kClamp4to15, 9},
      {"minimax-h3-2k", "", {"480p", "720p", "2K"}, &kWide, &kClamp5to15, 5},
      {"grok-video", "grok", {"480p", "720p"}, &kWide, &kClamp1to15, 1},
      {"grok-video-1.5", "grok", {"480p", "720p", "1080p"}, &kWide, &kClamp1to15, 7},
      {"sd7-seedance-2.0-720p", "sd7", {"720p"}, &kWide, &kClamp4to15, 5},
      {"sd7-seedance-2.0-1080p", "sd7", {"1080p"}, &kWide, &kClamp4to15, 5},
      {"sd8-seedance-2.0-fast", "sd8", {"模型固定"}, &kThree, &kNearest5_10_15, 9},
      {"seedance2.0-900-3", "yman", {"720p"}, &kTwo, &kNearest10_15, 9},
      {"seedance2.0-900-720p", "yman", {"720p"}, &kTwo, &kNearest10_15, 9},
      {"seedance2.0-fast720p", "yman", {"720p"}, &kTwo, &kNearest10_15, 9},
      {"seedance2.0-me", "yman", {"720p"}, &kTwo, &kNearest10_15, 9},
      {"seedance2.5-9图", "yman", {"720p", "1080p"}, &kTwo, &kAlways30, 9},
      {"seedance2.5-kl", "yman", {"720p"}, &kTwo, &kNearest15_30, 30},
      {"sd2-720p-quan", "keik", {"模型固定"}, &kWide, &kClamp4to15, 9},
      {"sd2-900", "keik", {"模型固定"}, &kWide, &kClamp4to15, 9},
      {"omni-v2v-no-water", "omni", {"模型固定"}, &kTwo, &kClamp4to15, 2},
      {"苍seedance-2.5-480p", "cang", {"480p"}, &kWideCang, &kClamp4to30, 30},
      {"苍seedance-2.5-720p", "cang", {"720p"}, &kWideCang, &kClamp4to29, 30},
      // Names the tests accept although the window does not offer them.
      {"sd4-seedance-2.5-480p", "cang", {"480p"}, &kWideCang, &kClamp4to30, 30},
      {"sd4-seedance-2.5-720p", "cang", {"720p"}, &kWideCang, &kClamp4to29, 30},
      {"seedance2.0-svip-900-720p", "yman", {"720p"}, &kTwo, &kClamp4to15, 9},
      // Case and blanks do not matter; prefixes and empty names belong to no family.
      {"  GROK-VIDEO-1.5 ", "grok", {"480p", "720p", "1080p"}, &kWide, &kClamp1to15, 7},
      {"SD2-900", "keik", {"模型固定"}, &kWide, &kClamp4to15, 9},
      {"sd2-900-x", "", {"480p", "720p"}, &kWide, &kClamp4to15, 4},
      {"", "", {"480p", "720p"}, &kWide, &kClamp4to15, 4},
  };
  return table;
}

TEST(VideoModelsTest, EveryNameHasItsFamilyOptionsDurationsAndReferenceLimit) {
  for (const Row& row : rows()) {
    const std::string model = row.model;
    EXPECT_EQ(family_of(model), row.family) << model;
    EXPECT_EQ(video_resolution_options(model), row.resolutions) << model;
    EXPECT_EQ(video_aspect_options(model), *row.aspects) << model;
    // Uses the default resolution of 480p, which is why the row of "grok-video-1.5" expects 7; its
    // limit at 1080p is checked in a later test.
    EXPECT_EQ(video_max_references(model), row.max_refs) << model;
    for (std::size_t i = 0; i < kAsked.size(); ++i) {
      EXPECT_EQ(normalize_video_duration(model, kAsked[i]), (*row.durations)[i])
          << model << " asked " << kAsked[i].dump();
    }
  }
}

TEST(VideoModelsTest, TheOfferedNamesAreTheBuiltInList) {
  // Every built-in name is covered by the table above, in the same order.
  for (std::size_t i = 0; i < BUILTIN_VIDEO_MODELS.size(); ++i) {
    // A new built-in name needs its own row at the same position in the table, not just anywhere
    // in it.
    EXPECT_EQ(rows()[i].model, BUILTIN_VIDEO_MODELS[i]);
  }
}

TEST(VideoModelsTest, DurationValuesOfEveryKind) {
  struct Case {
    const char* name;
    Json value;
    long long seconds;
  };
  // In the negative run the digits saturate at the largest long long before the sign is applied,
  // so the result is one above the smallest value. Infinity is not clamped like 1e300 but takes
  // the fallback of 8.
  const Case cases[] = {
      {"an integer stays", 12, 12},
      {"a fraction is cut toward zero", -3.7, -3},
      {"a signed text with blanks", " -3 ", -3},
      {"full-width digits are digits", "１２", 12},
      {"a text with a decimal point", "9.9", 8},
      {"a text with letters", "8s", 8},
      {"a sign alone", "+", 8},
      {"no value", nullptr, 8},
      {"true counts as one", true, 1},
      {"a list", Json::array({5}), 8},
      {"a long negative digit run saturates low", "-" + std::string(40, '9'),
       std::numeric_limits<long long>::min() + 1},
      {"a huge fraction saturates", 1e300, std::numeric_limits<long long>::max()},
      {"infinity is no number", std::numeric_limits<double>::infinity(), 8},
  };
  for (const Case& c : cases) EXPECT_EQ(video_duration_seconds(c.value), c.seconds) << c.name;
  // The saturated negative value still ends at the lower limit of 4. The next three round down: 12
  // is 2 from 10 and 3 from 15, and 22 is 7 from 15 and 8 from 30.
  EXPECT_EQ(normalize_video_duration("seedance-2.0", "-" + std::string(40, '9')), 4);
  EXPECT_EQ(normalize_video_duration("sd8-seedance-2.0-fast", 12), 10);
  EXPECT_EQ(normalize_video_duration("seedance2.5-kl", 22), 15);
  EXPECT_EQ(normalize_video_duration("seedance2.0-me", 12), 10);
}

TEST(VideoModelsTest, ResolutionsAndRatiosCompareExactlyReferencesInNormalForm) {
  struct Case {
    const char* model;
    const char* asked;
    const char* resolution;
  };
  // A refused label gives the first option of that model, which is not the same everywhere: "480p"
  // becomes "720p" for "seedance2.5-9图" and "1080p" for "sd7-seedance-2.0-1080p".
  const Case cases[] = {
      {"grok-video-1.5", "1080P", "480p"},  // exact comparison: the capital P is not offered
      {"grok-video-1.5", "1080p", "1080p"},     {"minimax-h3-2k", "2K", "2K"},
      {"minimax-h3-2k", "2k", "480p"},          {"seedance2.5-9图", "480p", "720p"},
      {"苍seedance-2.5-480p", "1080p", "480p"}, {"苍seedance-2.5-720p", "", "720p"},
      {"sd2-900", "720p", "模型固定"},          {"sd7-seedance-2.0-1080p", "480p", "1080p"},
      {"seedance-2.0", " 720p", "480p"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_video_resolution(c.model, c.asked), c.resolution) << c.model << c.asked;
  }
  // The same spelling with blanks and a capital that is refused as a label is understood here, and
  // lowers the limit from 7 to 1.
  EXPECT_EQ(video_max_references("grok-video-1.5", " 1080P "), 1);
  EXPECT_EQ(video_max_references("grok-video-1.5", "720p"), 7);
  EXPECT_EQ(normalize_video_aspect("sd8-seedance-2.0-fast", "21:9"), "16:9");
  EXPECT_EQ(normalize_video_aspect("seedance-2.0", "4:3"), "4:3");
  // The leading blank alone makes an offered ratio fall back to "16:9".
  EXPECT_EQ(normalize_video_aspect("seedance-2.0", " 4:3"), "16:9");
  EXPECT_EQ(normalize_video_aspect("苍seedance-2.5-480p", "3:4"), "3:4");
}

TEST(VideoModelsTest, ServiceModelNames) {
  EXPECT_EQ(yman_api_model(" SEEDANCE2.0-900-720P "), "seedance2.0-svip-900-720p");
  // A name without a translation is trimmed but keeps its capitals, whereas the cang function
  // below returns unknown names in lower case.
  EXPECT_EQ(yman_api_model(" Seedance2.0-ME "), "Seedance2.0-ME");
  EXPECT_EQ(cang_seedance25_api_model("苍seedance-2.5-720p"), "sd4-seedance-2.5-720p");
  EXPECT_EQ(cang_seedance25_api_model(" SD4-seedance-2.5-480p"), "sd4-seedance-2.5-480p");
  EXPECT_EQ(cang_seedance25_api_model("Other"), "other");
}

}  // namespace
}  // namespace velmar
