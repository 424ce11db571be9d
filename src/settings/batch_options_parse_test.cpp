/*
 * Checks that parsing a settings record raises nothing by itself, and that each bad or missing
 * value raises its own message when it is used. The tests parse a record first and then take
 * single values through failure_of, which turns a raised error into its text. Others compare the
 * lenient readings of a key with its strict ones, and cover the defaults, the clamp of the
 * reference limit and the path of the last job file.
 */
#include "settings/batch_options_parse.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/errors.h"
#include "base/path_text.h"
#include "prompts/sources.h"

namespace velmar {
namespace {

/// The failure a use raises, or "" when it gives a value.
std::string failure_of(const std::function<void()>& use) {
  try {
    use();
  } catch (const std::exception& error) {
    // An error with an empty message would look like success here, so the tests compare with the
    // full expected text, or with "" where a value is due.
    return error.what();
  }
  return "";
}

TEST(BatchOptionsParse, NeverThrowsAndEachRequiredValueNamesItsKeyWhereItIsUsed) {
  // An array and a null have no members at all, so they must behave just like the empty object:
  // every required key is missing and every default applies.
  for (const Json& record : {Json::object(), Json::array(), Json(nullptr)}) {
    SCOPED_TRACE(record.dump());
    const BatchRunOptions options = parse_batch_run_options(record);
    struct Use {
      const char* key;
      std::function<void()> use;
    };
    // Each entry takes a single value, because a failure belongs to one setting and must not hide
    // the others.
    const Use uses[] = {
        {"provider", [&] { options.connection.provider.get(); }},
        {"api_key", [&] { options.connection.api_key.get(); }},
        {"base_url", [&] { options.connection.base_url.get(); }},
        {"model", [&] { options.connection.model.get(); }},
        {"timeout", [&] { options.timeout_seconds.get(); }},
        {"input_dir", [&] { options.input_dir.get(); }},
        {"output_dir", [&] { options.output_dir.get(); }},
        {"group_mode", [&] { options.group_mode.get(); }},
        {"max_refs", [&] { options.reference_limit.get(); }},
        {"format", [&] { options.format.get(); }},
    };
    for (const Use& use : uses) {
      EXPECT_EQ(failure_of(use.use), std::string("设置缺少必填项：") + use.key) << use.key;
    }
    // The values a reader defaults.
    EXPECT_EQ(options.grouping_max_refs.get(), 1);
    EXPECT_EQ(options.background, "正常");
    EXPECT_EQ(options.size, "1024x1024");
    EXPECT_EQ(options.quality, "high");
    EXPECT_EQ(options.model_value, "");
    // value_or hands back its fallback for a missing setting where get() would raise.
    EXPECT_EQ(options.connection.base_url.value_or("none"), "none");
    EXPECT_FALSE(options.checks.api_key_filled);
    EXPECT_EQ(options.checks.input_dir, "");
    EXPECT_EQ(options.checks.output_dir, "");
    EXPECT_EQ(options.work_mode.text, "");
    EXPECT_EQ(options.prompt_source.text, "");
  }
}

TEST(BatchOptionsParse, NumbersThatAreNoneFailWhereTheyAreUsed) {
  // The three texts are the failures expected from the two readings of "max_refs" and from
  // "timeout"; an empty text means that the use gives a value.
  struct Case {
    const char* name;
    Json record;
    std::string grouping;
    std::string limit;
    std::string timeout;
  };
  const Case cases[] = {
      {"texts",
       {{"max_refs", "two"}, {"timeout", "slow"}},
       "设置项 max_refs 不是整数：two",
       "设置项 max_refs 不是整数：two",
       "设置项 timeout 不是整数：slow"},
      {"nulls",
       {{"max_refs", nullptr}, {"timeout", nullptr}},
       "设置项 max_refs 不是整数：None",
       "设置项 max_refs 不是整数：None",
       "设置项 timeout 不是整数：None"},
      {"numbers", {{"max_refs", -2}, {"timeout", 12.5}}, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The parse stands outside failure_of on purpose: a throw from it would fail the test,
    // whatever the record holds.
    const BatchRunOptions options = parse_batch_run_options(c.record);
    EXPECT_EQ(failure_of([&] { options.grouping_max_refs.get(); }), c.grouping);
    EXPECT_EQ(failure_of([&] { options.reference_limit.get(); }), c.limit);
    EXPECT_EQ(failure_of([&] { options.timeout_seconds.get(); }), c.timeout);
  }
  // The record of the "numbers" case again, this time for its values: -2 is kept for the grouping
  // and raised to 1 for the limit, and 12.5 is cut to 12.
  const BatchRunOptions clamped = parse_batch_run_options({{"max_refs", -2}, {"timeout", 12.5}});
  EXPECT_EQ(clamped.grouping_max_refs.get(), -2);
  EXPECT_EQ(clamped.reference_limit.get(), 1);
  EXPECT_EQ(clamped.timeout_seconds.get(), 12);
}

TEST(BatchOptionsParse, APromptCountThatIsNoNumberFailsOnlyWhereThePromptsAreAssembled) {
  const Json record{{"prompt_source_mode", "一键出图"}, {"builtin_prompt_count", "2.5"}};
  const BatchRunOptions options = parse_batch_run_options(record);
  // Checks only that assembling the prompts fails, not with which text; the parse above has
  // already accepted "2.5".
  EXPECT_NE(failure_of([&] { resolve_prompts(options.prompt_sources); }), "");
  const Json manual_record{{"prompt_source_mode", "手动10条提示词"},
                           {"user_prompts", Json::array({" 杯子 ", ""})}};
  const BatchRunOptions manual = parse_batch_run_options(manual_record);
  // The prompt loses its surrounding spaces and the empty entry is dropped, so two stored entries
  // give one prompt.
  EXPECT_EQ(resolve_prompts(manual.prompt_sources), std::vector<std::string>{"杯子"});
  EXPECT_TRUE(manual.prompt_source.is(PromptSource::manual));
}

TEST(BatchOptionsParse, TheChecksReadFilledInFieldsAndTheWorkersTheTextForms) {
  // Most of these values are of another type than the field suggests, or are empty, which is where
  // the lenient and the strict reading part.
  const BatchRunOptions options = parse_batch_run_options({{"provider", "中转站"},
                                                           {"api_key", 0},
                                                           {"input_dir", 5},
                                                           {"output_dir", false},
                                                           {"model", 7},
                                                           {"quality", ""},
                                                           {"background", nullptr},
                                                           {"prompt_source_mode", nullptr}});
  EXPECT_EQ(options.connection.provider.get(), "中转站");
  // The number 0 is falsy and so counts as not filled in, yet its text form "0" is what the
  // connection gets.
  EXPECT_FALSE(options.checks.api_key_filled);
  EXPECT_EQ(options.connection.api_key.get(), "0");
  // 5 is truthy, so both readings agree on "5"; with false, two lines on, they split into "" and
  // "False".
  EXPECT_EQ(options.checks.input_dir, "5");
  EXPECT_EQ(options.input_dir.get(), "5");
  EXPECT_EQ(options.checks.output_dir, "");
  EXPECT_EQ(options.output_dir.get(), "False");
  EXPECT_EQ(options.connection.model.get(), "7");
  EXPECT_EQ(options.model_value, 7);
  EXPECT_EQ(options.quality, "high");
  // A stored null is kept for the background, while the empty quality above gave way to its
  // default.
  EXPECT_EQ(options.background, nullptr);
  EXPECT_EQ(options.prompt_source.text, "");
}

TEST(BatchOptionsParse, TheLastJobFileOfTheApplicationsRecord) {
  struct Case {
    const char* name;
    Json record;
    std::string path;
  };
  // An absent key, an empty text, a null and a record that is no object all lead to the empty
  // path, so a caller has one case to test for.
  const Case cases[] = {
      {"absent", Json::object(), ""},
      {"empty", {{"last_batch_job_file", ""}}, ""},
      {"null", {{"last_batch_job_file", nullptr}}, ""},
      {"a path",
       {{"last_batch_job_file", "/o/_batch_jobs/J_job.json"}},
       "/o/_batch_jobs/J_job.json"},
      {"no record", Json::array(), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_text(parse_last_batch_job_file(c.record)), c.path) << c.name;
  }
}

}  // namespace
}  // namespace velmar
