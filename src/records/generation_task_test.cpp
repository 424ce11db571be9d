/*
 * Checks the stored form of a generation task in both directions. One test compares the exact JSON
 * text, one sends a full task through writing and reading, and one feeds the reader values of
 * unexpected types. Tasks are compared with their defaulted equality, so a field added to the
 * struct is compared here without further work.
 */
#include "records/generation_task.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

// Each field differs from its default, so that one dropped by the writer or the reader shows up in
// the comparisons.
GenerationTask full_task() {
  return {.group_index = 3,
          .group_total = 4,
          .refs = {"/in/杯子_1.jpg", "/in/b.png"},
          .base_name = "杯子",
          .prompt_index = 2,
          .prompt_total = 5,
          .base_prompt = "白底\n主图",
          .style_name = "风格A",
          .style_reference = "/refs/a.png",
          .multi_style_selection = true,
          .resume_key = std::string(64, 'a'),
          .out_path = "/out/杯子_02.jpg",
          .png_out_path = "/out/杯子_02.png"};
}

TEST(GenerationTaskJson, WritesTheElevenSnapshotKeysInOrderWithTheirTypes) {
  // Comparing the whole text fixes the order of the keys as well as their values; a reordered
  // assignment in the writer fails here.
  const Json stored = generation_task_json(full_task());
  EXPECT_EQ(stored.dump(),
            R"({"group_index":3,"group_total":4,"refs":["/in/杯子_1.jpg","/in/b.png"],)"
            R"("base_name":"杯子","prompt_index":2,"prompt_total":5,"base_prompt":"白底\n主图",)"
            R"("style_name":"风格A","style_reference":"/refs/a.png",)"
            R"("multi_style_selection":true,"resume_key":")" +
                std::string(64, 'a') + R"("})");
  EXPECT_TRUE(stored["group_index"].is_number_integer());
  // A default task still writes all its keys, with zeros, empty texts, false and an empty list.
  EXPECT_EQ(generation_task_json(GenerationTask{}).dump(),
            R"({"group_index":0,"group_total":0,"refs":[],"base_name":"","prompt_index":0,)"
            R"("prompt_total":0,"base_prompt":"","style_name":"","style_reference":"",)"
            R"("multi_style_selection":false,"resume_key":""})");
}

TEST(GenerationTaskJson, ReadsBackWhatItWroteWithoutTheOutputPaths) {
  // The output paths are cleared in the expected task because the record does not carry them.
  GenerationTask expected = full_task();
  expected.out_path.clear();
  expected.png_out_path.clear();
  EXPECT_EQ(generation_task_from_json(generation_task_json(full_task())), expected);
  EXPECT_EQ(generation_task_from_json(Json::object()), GenerationTask{});
  // A record that is null, not even an object, reads as a default task instead of raising.
  EXPECT_EQ(generation_task_from_json(nullptr), GenerationTask{});
}

TEST(GenerationTaskJson, OddStoredValuesAreConvertedAsTheWriterReadThem) {
  struct Case {
    const char* name;
    Json record;
    GenerationTask expected;
  };
  // Numbers are converted leniently: " 7 " gives 7, 2.9 is cut to 2 and true counts as 1. In text
  // members null becomes "None" and false becomes "False", so only a missing key gives "". Members
  // not named in an expected task must stay at their defaults.
  const Case cases[] = {
      {"numbers as texts and floats",
       Json{{"group_index", " 7 "}, {"prompt_index", 2.9}, {"prompt_total", true}},
       {.group_index = 7, .prompt_index = 2, .prompt_total = 1}},
      {"numbers that do not convert give 0",
       Json{{"group_total", "x"}, {"prompt_index", Json::array()}, {"group_index", nullptr}},
       {}},
      {"texts of other types take their text form",
       Json{{"base_name", 7}, {"base_prompt", nullptr}, {"resume_key", false}},
       {.base_name = "7", .base_prompt = "None", .resume_key = "False"}},
      {"a flag takes its truth value",
       Json{{"multi_style_selection", 1}, {"style_name", ""}},
       {.multi_style_selection = true}},
      {"references: the text forms of a list's elements",
       Json{{"refs", Json::array({"a.jpg", 5, nullptr})}},
       {.refs = {"a.jpg", "5", "None"}}},
      {"references that are no list give none", Json{{"refs", "a.jpg"}}, {}},
      {"other members are ignored", Json{{"out_path", "/x.png"}, {"extra", 1}}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(generation_task_from_json(c.record), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace velmar
