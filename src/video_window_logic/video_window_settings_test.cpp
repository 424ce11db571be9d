/*
 * Checks both directions of the settings conversion without a window. A table of stored members
 * pins down the fallbacks and limits, then the main window's differently shaped member is
 * restored, and last a record is built to check its key order, trimming and refusal of a
 * non-number.
 */
#include "video_window_logic/video_window_settings.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "separate_window_logic/test_support.h"

namespace velmar {
namespace {

TEST(VideoWindowSettings, RestoreConvertsStoredValuesAndReadsOnlyItsOwnKeys) {
  // The expected numbers are texts because the restored values feed spin boxes.
  struct Case {
    const char* name;
    Json saved;
    std::string duration, concurrency, count, output_dir;
  };
  // "zeros" and "negative" differ on purpose: a count of 0 is falsy and gives the default 10,
  // while -1 is a readable number and is raised to 1. "negative" also stores an empty output
  // folder, which stays empty, since "/main" replaces an absent key and not an empty one.
  const Case cases[] = {
      {"nothing stored", Json::object(), "8", "1", "10", "/main"},
      {"no record", "text", "8", "1", "10", "/main"},
      {"zeros",
       {{"duration", 0}, {"concurrency", 0}, {"prompt_count", 0}},
       "8",
       "1",
       "10",
       "/main"},
      {"limits",
       {{"duration", 30}, {"concurrency", 9}, {"prompt_count", 20000}},
       "30",
       "5",
       "20000",
       "/main"},
      {"negative",
       {{"concurrency", -3}, {"prompt_count", -1}, {"output_dir", ""}},
       "8",
       "1",
       "1",
       ""},
      {"unconvertible gives the default",
       {{"duration", "long"}, {"concurrency", "many"}, {"prompt_count", "all"}},
       "8",
       "1",
       "10",
       "/main"},
  };
  for (const Case& c : cases) {
    const VideoWindowValues values = restore_video_window_values(c.saved, "/main");
    EXPECT_EQ(values.duration, c.duration) << c.name;
    EXPECT_EQ(values.concurrency, c.concurrency) << c.name;
    EXPECT_EQ(values.prompt_count, c.count) << c.name;
    EXPECT_EQ(values.output_dir, c.output_dir) << c.name;
  }
  // The main window's eight-key shape opens in text mode with this window's defaults.
  const Json main_shape = {{"model", "seedance-2.0"}, {"aspect_ratio", "9:16"},
                           {"duration", 5},           {"resolution", "1080p"},
                           {"audio", true},           {"gpt_enabled", false},
                           {"prompt_template", "x"},  {"language", "English"}};
  const VideoWindowValues from_main = restore_video_window_values(main_shape, "/main");
  // The main shape has no "mode" or "prompts", so these come from the defaults, while the keys
  // both shapes share keep their stored values.
  EXPECT_EQ(from_main.mode, "文生视频");
  EXPECT_EQ(from_main.resolution, "1080p");
  EXPECT_EQ(from_main.duration, "5");
  EXPECT_EQ(from_main.prompts, "");
  // Stored 0 and an absent key must differ here: off for the first, on for the second.
  EXPECT_FALSE(restore_video_window_values({{"audio", 0}}, "").audio);
  EXPECT_TRUE(restore_video_window_values(Json::object(), "").audio);
  EXPECT_EQ(restore_video_window_values(Json::object(), "").resolution, "720p");
}

TEST(VideoWindowSettings, TheRecordHasElevenKeysInOrderAndTrimsOnlyModelAndFolders) {
  // The default numbers are valid texts, so the first record can be built before one of them is
  // spoiled.
  VideoWindowValues values;
  values.model = "  seedance-2.0 ";
  values.image_dir = " /in ";
  values.output_dir = " /out ";
  values.aspect_ratio = " 16:9 ";
  values.prompts = "  a\n\n b  ";
  const Json record = video_window_settings_record(values);
  // Compares names and order together, so a key added to the record but not to the header's list
  // fails here.
  EXPECT_EQ(testing::member_names(record),
            std::vector<std::string>(std::begin(VIDEO_WINDOW_SETTINGS_KEYS),
                                     std::end(VIDEO_WINDOW_SETTINGS_KEYS)));
  EXPECT_EQ(record["model"], "seedance-2.0");
  EXPECT_EQ(record["image_dir"], "/in");
  EXPECT_EQ(record["output_dir"], "/out");
  // The ratio keeps its spaces, and the prompts below keep their blank line, so the text box
  // reopens as it was left.
  EXPECT_EQ(record["aspect_ratio"], " 16:9 ");
  EXPECT_EQ(record["prompts"], "  a\n\n b  ");
  EXPECT_EQ(record["duration"], 8);
  // An empty text is refused on saving, whereas restoring would have replaced it with 8.
  values.duration = "";
  EXPECT_THROW(video_window_settings_record(values), Error);
}

}  // namespace
}  // namespace velmar
