/*
 * Checks the functions that derive the window's start values directly on small records, with no
 * window or settings file. Tables of cases cover the prompt texts per work mode, the manual prompt
 * list and the video options, including entries of the wrong type. Where a function takes
 * StartupNotes, the tests also check which inputs leave a note and which are replaced silently.
 */
#include "main_window/main_window_start_values.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "main_window/video_settings_page_tables.h"
#include "prompts/sources.h"
#include "prompts/values.h"
#include "settings/run_options_parse.h"

namespace velmar {
namespace {

// Compares whole maps, so a case also fails when a mode is missing or when the older text lands in
// a second mode.
TEST(StartModePromptBuffers, SavedBuffersAndLegacyText) {
  struct Case {
    const char* name;
    Json settings;
    std::map<std::string, std::string> expected;
  };
  // Two neighbouring cases show the rule: with no entry for the saved mode the older text "b" is
  // used, with an entry of "" it is not. Records without a "work_mode" count as 图生图.
  const std::vector<Case> cases = {
      {"none",
       Json::object(),
       {{"图生图", ""}, {"文生图", ""}, {"图生视频", ""}, {"文生视频", ""}}},
      {"legacy goes to the saved mode without an entry",
       Json{{"mode_prompts", {{"文生图", "a"}}},
            {"work_mode", "图生图"},
            {"main_text_prompts", "b"}},
       {{"图生图", "b"}, {"文生图", "a"}, {"图生视频", ""}, {"文生视频", ""}}},
      {"an empty entry keeps the legacy text out",
       Json{
           {"mode_prompts", {{"图生图", ""}}}, {"work_mode", "图生图"}, {"main_text_prompts", "b"}},
       {{"图生图", ""}, {"文生图", ""}, {"图生视频", ""}, {"文生视频", ""}}},
      {"an unknown work mode counts as 图生图",
       Json{{"work_mode", "画画"}, {"main_text_prompts", "b"}},
       {{"图生图", "b"}, {"文生图", ""}, {"图生视频", ""}, {"文生视频", ""}}},
      {"legacy for a video mode",
       Json{{"work_mode", "文生视频"}, {"main_text_prompts", "v"}},
       {{"图生图", ""}, {"文生图", ""}, {"图生视频", ""}, {"文生视频", "v"}}},
      {"non-text values become text, empty values empty",
       Json{{"mode_prompts", {{"文生图", 12}, {"图生视频", nullptr}, {"文生视频", false}}}},
       {{"图生图", ""}, {"文生图", "12"}, {"图生视频", ""}, {"文生视频", ""}}},
      {"mode_prompts not a record",
       Json{{"mode_prompts", "x"}, {"main_text_prompts", "b"}},
       {{"图生图", "b"}, {"文生图", ""}, {"图生视频", ""}, {"文生视频", ""}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(start_mode_prompt_buffers(c.settings), c.expected) << c.name;
}

// Besides the table, this checks that the window's list and the prompts a run resolves from the
// same record are equal. If the two readings drifted apart, the window would show prompts the run
// does not use.
TEST(StartPromptValues, EachEntryAsARunReadsItAndANoteForEachEntryThatWasNoText) {
  struct Case {
    const char* name;
    Json saved;
    std::vector<std::string> first;  // the leading prompts; the rest are empty
    std::vector<std::string> notes;  // parts of the notes, one per note
  };
  // The record case takes its expected text from prompt_text_of itself, so the test does not fix
  // how a record is spelled.
  const std::vector<Case> cases = {
      {"texts kept and stripped", Json::array({" a ", "b"}), {"a", "b"}, {}},
      {"one number among texts keeps the others",
       Json::array({"a", 7, "c"}),
       {"a", "7", "c"},
       {"第 2 条不是文本，已改用“7”"}},
      {"null and false give empty slots",
       Json::array({nullptr, "b", false}),
       {"", "b", ""},
       {"第 1 条", "第 3 条"}},
      {"a record takes its text form",
       Json::array({Json{{"k", "v"}}}),
       {prompt_text_of(Json{{"k", "v"}})},
       {"第 1 条"}},
      {"not a list", Json("one text"), {}, {"不是文本列表"}},
      {"a record instead of a list", Json{{"k", "v"}}, {}, {"不是文本列表"}},
  };
  for (const Case& c : cases) {
    StartupNotes notes;
    const std::vector<std::string> prompts =
        start_prompt_values(Json{{"user_prompts", c.saved}}, notes);
    std::vector<std::string> expected = c.first;
    // Pads the short lists of the table to the ten slots the window has; max keeps a longer list
    // from being cut.
    expected.resize(std::max<std::size_t>(expected.size(), 10));
    EXPECT_EQ(prompts, expected) << c.name;
    // An ASSERT, because the loop below indexes both lists with the same i and would run past the
    // shorter one.
    ASSERT_EQ(notes.size(), c.notes.size()) << c.name;
    for (std::size_t i = 0; i < notes.size(); ++i)
      EXPECT_TRUE(contains(notes[i], c.notes[i])) << c.name << ": " << notes[i];
  }
  // The window and a run agree on the manual prompts of the same record.
  const Json record{{"user_prompts", Json::array({"甲", 7, nullptr, " 乙 "})},
                    {"prompt_source_mode", "手动10条提示词"}};
  StartupNotes notes;
  // The record mixes a number, a null and a text with blanks, the entries on which the two
  // readings could most easily differ.
  EXPECT_EQ(active_prompts(start_prompt_values(record, notes)),
            resolve_prompts(parse_prompt_source_options(record)));

  StartupNotes none;
  // A missing list still gives ten empty prompts, and no note.
  EXPECT_EQ(start_prompt_values(Json::object(), none), std::vector<std::string>(10));
  EXPECT_TRUE(none.empty());
}

TEST(StartVideoValues, SavedValuesDefaultsAndBadDuration) {
  // Shared by the calls up to the check that it is empty, which shows that an unusable template,
  // language or video record is replaced without a note.
  StartupNotes notes;
  const VideoStartValues none = start_video_values(Json::object(), notes);
  EXPECT_EQ(none.model, "seedance-2.0-fast");
  EXPECT_EQ(none.aspect_ratio, "16:9");
  EXPECT_EQ(none.duration, 8);
  EXPECT_EQ(none.resolution, "480p");
  EXPECT_TRUE(none.gpt_enabled);
  EXPECT_EQ(none.prompt_template, VIDEO_PROMPT_TEMPLATE_NAMES[0]);
  EXPECT_EQ(none.language, "English");
  // A list in place of the video record is treated like an empty one.
  EXPECT_EQ(start_video_values(Json{{"video_generation", Json::array({1})}}, notes).model,
            "seedance-2.0-fast");

  const VideoStartValues saved =
      start_video_values(Json{{"video_generation",
                               {{"model", "my-model"},
                                {"aspect_ratio", nullptr},
                                {"gpt_enabled", false},
                                {"prompt_template", std::string(VIDEO_PROMPT_TEMPLATE_NAMES[2])},
                                {"language", "Русский"}}}},
                         notes);
  EXPECT_EQ(saved.model, "my-model");
  // The saved null gives an empty ratio and not the default 16:9, which is kept for a missing
  // entry.
  EXPECT_EQ(saved.aspect_ratio, "");
  EXPECT_FALSE(saved.gpt_enabled);
  EXPECT_EQ(saved.prompt_template, VIDEO_PROMPT_TEMPLATE_NAMES[2]);
  EXPECT_EQ(saved.language, "Русский");
  EXPECT_EQ(start_video_values(
                Json{{"video_generation", {{"prompt_template", "x"}, {"language", Json::array()}}}},
                notes)
                .prompt_template,
            VIDEO_PROMPT_TEMPLATE_NAMES[0]);
  EXPECT_TRUE(notes.empty());

  struct Duration {
    Json saved;
    std::int64_t expected;
    bool noted;
  };
  // The first three values are empty ones, which mean the default of 8 and no note. "abc", "7.5",
  // a list and a record also give 8 but must be reported, so that the user learns a saved value
  // was dropped.
  for (const Duration& d :
       {Duration{0, 8, false}, Duration{"", 8, false}, Duration{nullptr, 8, false},
        Duration{12, 12, false}, Duration{9.7, 9, false}, Duration{" 10 ", 10, false},
        Duration{"abc", 8, true}, Duration{"7.5", 8, true}, Duration{Json::array({5}), 8, true},
        Duration{Json{{"s", 5}}, 8, true}}) {
    // A new list for each value, so that a note from one cannot be counted for the next.
    StartupNotes duration_notes;
    EXPECT_EQ(
        start_video_values(Json{{"video_generation", {{"duration", d.saved}}}}, duration_notes)
            .duration,
        d.expected)
        << d.saved.dump();
    EXPECT_EQ(duration_notes.size(), d.noted ? 1U : 0U) << d.saved.dump();
  }
}

}  // namespace
}  // namespace velmar
