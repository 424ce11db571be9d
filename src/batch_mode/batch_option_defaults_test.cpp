// What the half-price mode makes of the collected settings record, per use, pinned as tables:
// each reader's default for an absent key, its reading of a value of another type, and the
// failure of a missing required key with the point at which it is raised.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/path_text.h"
#include "base/text.h"
#include "base/time_format.h"
#include "batch_mode/batch_plan.h"
#include "batch_mode/commands.h"
#include "batch_mode/gemini_query.h"
#include "batch_mode/gemini_submit.h"
#include "batch_mode/job_files.h"
#include "batch_mode/openai_query.h"
#include "batch_mode/openai_submit.h"
#include "batch_mode/result_save.h"
#include "batch_mode/submission.h"
#include "batch_mode/test_support.h"
#include "prompts/sources.h"
#include "settings/batch_options_parse.h"
#include "settings/run_options_parse.h"

namespace velmar::batch {
namespace {

namespace fs = std::filesystem;
using test::BatchTest;

/// A change to a record: `key` set to `value`, or removed when `value` is empty.
struct Change {
  std::string key;
  // `{}` in a table means no value and removes the key, while `nullptr` is a JSON null that is
  // stored. The tables rely on this difference between an absent key and a null one.
  std::optional<Json> value;
};

// Works on its own copy, so one base record can serve a whole table. Changes apply in order, and a
// later change to the same key wins.
Settings changed(Settings settings, const std::vector<Change>& changes) {
  for (const Change& change : changes) {
    if (change.value) {
      settings[change.key] = *change.value;
    } else {
      settings.erase(change.key);
    }
  }
  return settings;
}

// Gives the text of the exception that `action` raises, or an empty text when it raises none. Only
// exceptions derived from std::exception are caught; another type would end the test.
std::string failure_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

// Holds just the keys that the preparation tests vary. There is no model, key, address or time-out
// in it, so the passing cases also show that preparing a batch does not need them.
Settings preparation_settings() {
  return {{"input_dir", "in"}, {"output_dir", "/o"}, {"group_mode", "自动识别"},
          {"max_refs", 2},     {"format", "jpg"},    {"background", "正常"}};
}

// Each case changes the base record, parses it and prepares a batch, then compares the whole
// preparation. One max_refs value feeds two results, the grouping number and the limit per task,
// which is why both are pinned side by side.
TEST(BatchOptionDefaults, PreparationPerKey) {
  struct Case {
    const char* name;
    std::vector<Change> changes;
    std::string input_dir;
    std::string group_mode;
    // The number as read, with no lower bound: 0 stays 0 and -3 stays -3.
    long long grouping_max_refs;
    // The same number raised to at least 1, so 0 and -3 both give 1 while 2 stays 2.
    long long reference_limit;
    // Keeps the stored spelling, so "PNG" stays "PNG" here while the extension becomes "png". A
    // transparent or automatic background replaces "jpg" with "png" in both.
    std::string request_format;
    std::string extension;
    // A Json and not a text, because a stored null must come back as null, whereas an absent key
    // comes back as the default "正常".
    Json background;
  };
  // Numbers are read leniently: " 3 " gives 3, 2.7 is cut to 2 and true counts as 1. Values of
  // another type in text settings become their text, so 5 reads as "5" and null as "None".
  const Case cases[] = {
      {"as stored", {}, "in", "自动识别", 2, 2, "jpg", "jpg", "正常"},
      {"max_refs 0 keeps 0 for the grouping, 1 per task",
       {{"max_refs", 0}},
       "in",
       "自动识别",
       0,
       1,
       "jpg",
       "jpg",
       "正常"},
      {"a negative max_refs", {{"max_refs", -3}}, "in", "自动识别", -3, 1, "jpg", "jpg", "正常"},
      {"max_refs as text", {{"max_refs", " 3 "}}, "in", "自动识别", 3, 3, "jpg", "jpg", "正常"},
      {"max_refs as a decimal is cut",
       {{"max_refs", 2.7}},
       "in",
       "自动识别",
       2,
       2,
       "jpg",
       "jpg",
       "正常"},
      {"max_refs true", {{"max_refs", true}}, "in", "自动识别", 1, 1, "jpg", "jpg", "正常"},
      {"an empty format asks for jpg",
       {{"format", ""}},
       "in",
       "自动识别",
       2,
       2,
       "jpg",
       "jpg",
       "正常"},
      {"format png", {{"format", "PNG"}}, "in", "自动识别", 2, 2, "PNG", "png", "正常"},
      {"a number as format", {{"format", 5}}, "in", "自动识别", 2, 2, "5", "5", "正常"},
      {"no background", {{"background", {}}}, "in", "自动识别", 2, 2, "jpg", "jpg", "正常"},
      {"a null background is kept",
       {{"background", nullptr}},
       "in",
       "自动识别",
       2,
       2,
       "jpg",
       "jpg",
       nullptr},
      {"transparent asks for png",
       {{"background", "透明背景"}},
       "in",
       "自动识别",
       2,
       2,
       "png",
       "png",
       "透明背景"},
      {"auto asks for png", {{"background", "自动"}}, "in", "自动识别", 2, 2, "png", "png", "自动"},
      {"an unknown background is opaque",
       {{"background", "花哨"}},
       "in",
       "自动识别",
       2,
       2,
       "jpg",
       "jpg",
       "花哨"},
      {"texts of other values",
       {{"input_dir", 5}, {"group_mode", nullptr}},
       "5",
       "None",
       2,
       2,
       "jpg",
       "jpg",
       "正常"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsing and preparing run together, so an expected value is the outcome of both steps.
    const BatchPreparation preparation =
        prepare_batch(parse_batch_run_options(changed(preparation_settings(), c.changes)));
    EXPECT_EQ(path_text(preparation.input_dir), c.input_dir);
    EXPECT_EQ(path_text(preparation.output_dir), "/o");
    EXPECT_EQ(preparation.group_mode, c.group_mode);
    EXPECT_EQ(preparation.grouping_max_refs, c.grouping_max_refs);
    EXPECT_EQ(preparation.reference_limit, c.reference_limit);
    EXPECT_EQ(preparation.request_format, c.request_format);
    EXPECT_EQ(preparation.extension, c.extension);
    EXPECT_EQ(preparation.background, c.background);
  }
}

// Where a case breaks two keys, the failure must name the one that is read first. Together the
// pairs pin parts of the reading order: the input folder before the format, the group mode before
// max_refs, and max_refs before the format. Reordering the reads in prepare_batch changes which
// message a user sees.
TEST(BatchOptionDefaults, PreparationFailuresInReadingOrder) {
  struct Case {
    const char* name;
    std::vector<Change> changes;
    std::string failure;
  };
  // With max_refs "two" and no format, the expected text is about max_refs. Had the format been
  // read first, the missing format would be named instead.
  const Case cases[] = {
      {"no output folder", {{"output_dir", {}}}, "设置缺少必填项：output_dir"},
      {"no group mode", {{"group_mode", {}}}, "设置缺少必填项：group_mode"},
      {"the input folder before the format",
       {{"input_dir", {}}, {"format", {}}},
       "设置缺少必填项：input_dir"},
      {"the group mode before max_refs",
       {{"group_mode", {}}, {"max_refs", {}}},
       "设置缺少必填项：group_mode"},
      {"a max_refs that is no number before the format",
       {{"max_refs", "two"}, {"format", {}}},
       "设置项 max_refs 不是整数：two"},
      {"a null max_refs", {{"max_refs", nullptr}}, "设置项 max_refs 不是整数：None"},
      {"no max_refs before the format",
       {{"max_refs", {}}, {"format", {}}},
       "设置缺少必填项：max_refs"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_of([&] {
                // Parsing sits inside the action too, so this table pins which failure comes out,
                // but not whether parsing or preparing raised it. The worker tests below pin the
                // point by the lines logged before it.
                prepare_batch(parse_batch_run_options(changed(preparation_settings(), c.changes)));
              }),
              c.failure)
        << c.name;
  }
}

// Runs the submission and query workers directly, without the start and query commands. Those
// commands refuse an empty key or folder with messages of their own, which would hide the workers'
// failures. The single image forms the one product group that the expected plan lines count.
class BatchWorkerOptions : public BatchTest {
 protected:
  BatchWorkerOptions() { image("cup.jpg", "abc"); }

  /// The lines of one submission of `settings` on `route`.
  std::vector<std::string> submit(BatchRoute route, const Settings& settings) {
    // A new link for each run keeps the lines of earlier cases out of the comparison, which
    // expects the exact list.
    host.link = std::make_shared<test::FakeLink>();
    if (route == BatchRoute::openai) {
      _run_openai_batch_submit(parse_batch_run_options(settings), *host.link, environment);
    } else {
      _run_gemini_batch_submit(parse_batch_run_options(settings), *host.link, environment);
    }
    host.drain();
    return lines();
  }

  /// The lines of one result query of `settings` on `route` for a recorded job.
  std::vector<std::string> query(BatchRoute route, const Settings& settings) {
    host.link = std::make_shared<test::FakeLink>();
    fs::create_directories(jobs());
    const fs::path job_file = jobs() / "J_job.json";
    // One record serves both routes: "batch_1" has the shape of an OpenAI id and "batches/b1" that
    // of a Gemini job name.
    write_job_file(job_file, Json{{"id", "batch_1"}, {"name", "batches/b1"}});
    if (route == BatchRoute::openai) {
      _query_openai_batch_result(job_file, parse_batch_run_options(settings), *host.link,
                                 environment);
    } else {
      _query_gemini_batch_result(job_file, parse_batch_run_options(settings), *host.link,
                                 environment);
    }
    host.drain();
    return lines();
  }
};

// The lines show how far a submission came before it failed. A case that expects the plan line
// followed by the failure reads its key after planning; a case that expects the failure alone
// reads it during the preparation.
TEST_F(BatchWorkerOptions, SubmissionsRaiseAMissingKeyWhereTheyReadIt) {
  const std::string planned = "准备 OpenAI 半价省钱任务：1 组产品，共 2 张。";
  const std::string planned_gemini = "准备 Gemini 半价省钱任务：1 组产品，共 2 张。";
  struct Case {
    const char* name;
    BatchRoute route;
    std::vector<Change> changes;
    // The complete expected log, so an additional line fails the case as well.
    std::vector<std::string> lines;
  };
  // The cases with two missing keys fix the order. On OpenAI the model is named before the
  // time-out; on Gemini the address and the model are both named before the key, and the key
  // before the time-out.
  const std::vector<Case> cases = {
      {"openai: the model after the plan",
       BatchRoute::openai,
       {{"model", {}}},
       {planned, "半价任务提交失败：设置缺少必填项：model"}},
      {"openai: the key",
       BatchRoute::openai,
       {{"api_key", {}}},
       {planned, "半价任务提交失败：设置缺少必填项：api_key"}},
      {"openai: the time-out",
       BatchRoute::openai,
       {{"timeout", {}}},
       {planned, "半价任务提交失败：设置缺少必填项：timeout"}},
      {"openai: a time-out that is no number",
       BatchRoute::openai,
       {{"timeout", "slow"}},
       {planned, "半价任务提交失败：设置项 timeout 不是整数：slow"}},
      {"openai: the model before the time-out",
       BatchRoute::openai,
       {{"timeout", {}}, {"model", {}}},
       {planned, "半价任务提交失败：设置缺少必填项：model"}},
      {"openai: the input folder before everything",
       BatchRoute::openai,
       {{"input_dir", {}}, {"model", {}}},
       {"半价任务提交失败：设置缺少必填项：input_dir"}},
      {"openai: the format before the plan",
       BatchRoute::openai,
       {{"format", {}}},
       {"半价任务提交失败：设置缺少必填项：format"}},
      {"gemini: the address",
       BatchRoute::gemini,
       {{"base_url", {}}},
       {planned_gemini, "半价任务提交失败：设置缺少必填项：base_url"}},
      {"gemini: the address before the key",
       BatchRoute::gemini,
       {{"api_key", {}}, {"base_url", {}}},
       {planned_gemini, "半价任务提交失败：设置缺少必填项：base_url"}},
      {"gemini: the model before the key",
       BatchRoute::gemini,
       {{"api_key", {}}, {"model", {}}},
       {planned_gemini, "半价任务提交失败：设置缺少必填项：model"}},
      {"gemini: the key before the time-out",
       BatchRoute::gemini,
       {{"api_key", {}}, {"timeout", {}}},
       {planned_gemini, "半价任务提交失败：设置缺少必填项：api_key"}},
      {"gemini: a time-out that is no number",
       BatchRoute::gemini,
       {{"timeout", nullptr}},
       {planned_gemini, "半价任务提交失败：设置项 timeout 不是整数：None"}},
      {"gemini: no group mode",
       BatchRoute::gemini,
       {{"group_mode", {}}},
       {"半价任务提交失败：设置缺少必填项：group_mode"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Settings base = c.route == BatchRoute::openai ? openai_settings() : gemini_settings();
    EXPECT_EQ(submit(c.route, changed(base, c.changes)), c.lines);
    // Even the failures after the plan must come before the first request, so that a faulty record
    // uploads nothing.
    EXPECT_TRUE(service.requests().empty());
    // A failed submission must still give the start button back, or the user could not try again.
    EXPECT_EQ(host.button(BatchButton::start), ButtonState::normal);
  }
}

TEST_F(BatchWorkerOptions, APromptCountThatIsNoNumberFailsAfterThePreparationBeforeThePlan) {
  // The count is the text "2.5", which is refused. This is stricter than max_refs, where the
  // number 2.7 is cut to 2.
  const std::vector<Change> changes = {{"prompt_source_mode", "一键出图"},
                                       {"builtin_prompt_count", "2.5"}};
  // The expected text comes from the prompt reader itself, so this test pins when the failure
  // appears and not how it is worded.
  const std::string failure = failure_of(
      [&] { resolve_prompts(parse_prompt_source_options(changed(openai_settings(), changes))); });
  // An empty text would mean that the count was accepted, and the comparisons below would then
  // have no failure to look for.
  ASSERT_FALSE(failure.empty());
  for (const BatchRoute route : {BatchRoute::openai, BatchRoute::gemini}) {
    const Settings base = route == BatchRoute::openai ? openai_settings() : gemini_settings();
    // The failure stands alone, with no plan line before it: the prompts are resolved before the
    // plan is announced.
    EXPECT_EQ(submit(route, changed(base, changes)),
              (std::vector<std::string>{"半价任务提交失败：" + failure}));
    // The preparation comes first: a missing group mode is named before the prompts.
    std::vector<Change> no_folder = changes;
    // The bad count stays in the list, so two failures compete and the message shows which step
    // runs first.
    no_folder.push_back({"group_mode", {}});
    EXPECT_EQ(submit(route, changed(base, no_folder)),
              (std::vector<std::string>{"半价任务提交失败：设置缺少必填项：group_mode"}));
  }
  EXPECT_TRUE(service.requests().empty());
}

// Submits complete jobs and reads back both the input file and the request that creates the batch.
// An absent, null or zero quality falls back to "high", and an absent size to "1024x1024". The two
// time-out cases only need to be accepted, since 30.9 and "30" both count as numbers.
TEST_F(BatchWorkerOptions, OpenAiBodyFallbacksAndTheModelAsStored) {
  service.on("POST", "/v1/files", FakeReply::json({{"id", "file-in"}}));
  service.on("POST", "/v1/batches", FakeReply::json({{"id", "batch_1"}}));
  struct Case {
    const char* name;
    std::vector<Change> changes;
    std::string size;
    std::string quality;
    // The model as written in the task body, where it is a text: a stored 7 becomes "7".
    std::string model;
    // The model as sent in the batch metadata, where it keeps its stored type: 7 stays a number.
    // Converting it once for both places would break this case.
    Json metadata_model;
  };
  const Case cases[] = {
      {"as stored", {{"quality", "low"}}, "1024x1024", "low", "gpt-image-1", "gpt-image-1"},
      {"no size and no quality",
       {{"size", {}}, {"quality", {}}},
       "1024x1024",
       "high",
       "gpt-image-1",
       "gpt-image-1"},
      {"a null quality",
       {{"quality", nullptr}, {"size", "1536x1024"}},
       "1536x1024",
       "high",
       "gpt-image-1",
       "gpt-image-1"},
      {"a zero quality", {{"quality", 0}}, "1024x1024", "high", "gpt-image-1", "gpt-image-1"},
      {"a number as model", {{"model", 7}}, "1024x1024", "high", "7", 7},
      {"a decimal time-out",
       {{"timeout", 30.9}},
       "1024x1024",
       "high",
       "gpt-image-1",
       "gpt-image-1"},
      {"a time-out as text",
       {{"timeout", "30"}},
       "1024x1024",
       "high",
       "gpt-image-1",
       "gpt-image-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without output files or recorded requests, so the input file read below and
    // the count of one batch request belong to this case alone.
    fs::remove_all(output());
    service.clear_requests();
    const std::vector<std::string> log =
        submit(BatchRoute::openai, changed(openai_settings(), c.changes));
    // Stops here when nothing was logged, because back() on an empty list is undefined.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), SUBMITTED_HINT);
    // The job name carries the time to the second, so it is rebuilt from the fixture's clock to
    // find the input file.
    const std::string job = "Velmar_Suite_OpenAI_" + format_time(clock.now(), "%Y%m%d_%H%M%S");
    // The input file holds one JSON object per line; the first line is enough, as the values
    // checked are settings of the whole job.
    const Json body =
        parse_json(split(read_file_bytes(jobs() / (job + "_input.jsonl")), "\n")[0])["body"];
    EXPECT_EQ(body["size"], c.size);
    EXPECT_EQ(body["quality"], c.quality);
    EXPECT_EQ(body["model"], c.model);
    ASSERT_EQ(service.count("POST", "/v1/batches"), 1u);
    // Creating the batch has to be the last request of a submission, after the upload, for back()
    // to be the right one.
    EXPECT_EQ(service.requests().back().json()["metadata"]["model"], c.metadata_model);
  }
}

// The query counterpart of the submission table. Only one line is expected per case, so the
// failure comes before anything else is logged, and no request is sent. On Gemini the address is
// named before the key and the key before the time-out; on OpenAI the key comes before the
// time-out.
TEST_F(BatchWorkerOptions, QueriesRaiseAMissingKeyWhereTheyReadIt) {
  struct Case {
    const char* name;
    BatchRoute route;
    std::vector<Change> changes;
    std::string line;
  };
  const Case cases[] = {
      {"openai: the key",
       BatchRoute::openai,
       {{"api_key", {}}},
       "查询结果失败：设置缺少必填项：api_key"},
      {"openai: the key before the time-out",
       BatchRoute::openai,
       {{"timeout", {}}, {"api_key", {}}},
       "查询结果失败：设置缺少必填项：api_key"},
      {"openai: a time-out that is no number",
       BatchRoute::openai,
       {{"timeout", "x"}},
       "查询结果失败：设置项 timeout 不是整数：x"},
      {"gemini: the address",
       BatchRoute::gemini,
       {{"base_url", {}}, {"api_key", {}}},
       "查询结果失败：设置缺少必填项：base_url"},
      {"gemini: the key",
       BatchRoute::gemini,
       {{"api_key", {}}, {"timeout", {}}},
       "查询结果失败：设置缺少必填项：api_key"},
      {"gemini: the time-out",
       BatchRoute::gemini,
       {{"timeout", {}}},
       "查询结果失败：设置缺少必填项：timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Settings base = c.route == BatchRoute::openai ? openai_settings() : gemini_settings();
    EXPECT_EQ(query(c.route, changed(base, c.changes)), (std::vector<std::string>{c.line}));
    EXPECT_TRUE(service.requests().empty());
  }
}

// The entry's own background decides whenever the key is present, even with null; only an absent
// key lets the settings decide. So a null entry with "透明背景" in the settings leaves the image as it
// was.
TEST(BatchOptionDefaults, TheSavedImagesBackgroundComesFromTheEntryElseTheSettings) {
  TempDir temp;
  // An opaque image makes the effect visible: any transparency added has to change the bytes.
  const std::string png = test::opaque_png();
  struct Case {
    const char* name;
    Json entry;
    Settings settings;
    bool made_transparent;
  };
  const Case cases[] = {
      {"the settings without an entry background",
       Json::object(),
       {{"background", "透明背景"}},
       true},
      {"no background anywhere", Json::object(), Json::object(), false},
      {"the entry before the settings",
       {{"background", "正常"}},
       {{"background", "透明背景"}},
       false},
      {"a null entry background counts",
       {{"background", nullptr}},
       {{"background", "透明背景"}},
       false},
      {"the entry's transparent choice", {{"background", "透明背景"}}, Json::object(), true},
  };
  int number = 0;
  for (const Case& c : cases) {
    // A number per case gives each image its own file, so no case meets the output of an earlier
    // one.
    const fs::path path = temp / ("out_" + std::to_string(++number) + ".png");
    // Reads back the path that the call returns and not the one asked for, so the check follows
    // the file actually written.
    const fs::path written =
        save_result_image(png, path, c.entry, parse_batch_run_options(c.settings).background);
    EXPECT_EQ(read_file_bytes(written) != png, c.made_transparent) << c.name;
  }
}

// Covers the commands in front of the workers, with the half-price mode selected and one input
// image in place.
class BatchCommandOptions : public BatchTest {
 protected:
  BatchCommandOptions() {
    image("cup.jpg", "abc");
    host.mode = "半价省钱模式";
  }
};

// The start checks treat null, 0 and false like an absent key and answer with a refusal. They do
// not raise the missing-key failure that the workers log for the same records, and a null is not
// read as the text "None" here.
TEST_F(BatchCommandOptions, StartChecksReadOddValuesAsEmpty) {
  struct Case {
    const char* name;
    std::vector<Change> changes;
    BatchRefusal refusal;
  };
  const BatchRefusal unsupported{"半价模式暂不支持",
                                 "当前半价省钱模式仅支持 Gemini、OpenAI 和兼容接口。"};
  const std::vector<Case> cases = {
      {"no provider", {{"provider", {}}}, unsupported},
      {"a null provider", {{"provider", nullptr}}, unsupported},
      {"no key", {{"api_key", {}}}, BatchRefusal{"缺少API Key", "请先填写 中转站 API Key。"}},
      {"a null key",
       {{"api_key", nullptr}},
       BatchRefusal{"缺少API Key", "请先填写 中转站 API Key。"}},
      {"a zero key", {{"api_key", 0}}, BatchRefusal{"缺少API Key", "请先填写 中转站 API Key。"}},
      {"a false input folder",
       {{"input_dir", false}},
       BatchRefusal{"输入错误", "输入文件夹不存在。"}},
      {"no output folder", {{"output_dir", {}}}, BatchRefusal{"输出错误", "请选择输出文件夹。"}},
      {"a null output folder",
       {{"output_dir", nullptr}},
       BatchRefusal{"输出错误", "请选择输出文件夹。"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.collected = changed(openai_settings(), c.changes);
    // The callback reports a failure if it is called, so a refused start must not hand the
    // settings on.
    EXPECT_EQ(start_batch_job(
                  host, [](const Settings&) { ADD_FAILURE(); }, environment),
              c.refusal);
    // A refusal must leave the worker slot empty.
    EXPECT_EQ(host.slot.current(), nullptr);
  }
}

// The same leniency for the query command, which reports a refusal as a line in the log where the
// start command returns it.
TEST_F(BatchCommandOptions, QueryChecksReadOddValuesAsEmpty) {
  struct Case {
    const char* name;
    std::vector<Change> changes;
    std::string line;
  };
  const Case cases[] = {
      {"no provider",
       {{"provider", {}}},
       "查询结果失败：当前半价省钱模式仅支持 Gemini、OpenAI 和兼容接口。"},
      {"a null key", {{"api_key", nullptr}}, "查询结果失败：缺少 中转站 API Key。"},
      {"a false output folder", {{"output_dir", false}}, "查询结果失败：请先选择输出文件夹。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new link, as exactly one line is expected.
    host.link = std::make_shared<test::FakeLink>();
    host.collected = changed(openai_settings(), c.changes);
    query_batch_result_now(host, environment);
    EXPECT_EQ(host.link->lines(), (std::vector<std::string>{c.line}));
    EXPECT_EQ(host.slot.current(), nullptr);
  }
}

TEST_F(BatchCommandOptions, TheSavedJobRecordIsFoundThroughTheApplicationsRecord) {
  // The record lies under a folder of its own, so it is found through the stored path and not by
  // looking through the job folder of the output.
  const fs::path elsewhere = temp.write("elsewhere/_batch_jobs/Old_job.json", "{}");
  host.app = {{"last_batch_job_file", path_text(elsewhere)}};
  host.collected = openai_settings();
  service.on("GET", "/v1/batches/batch_1", FakeReply::json({{"status", "in_progress"}}));
  query_batch_result_now(host, environment);
  // The worker has to finish before its lines are read; the assertion also stops the test before
  // front() if it did not.
  ASSERT_TRUE(host.finish_worker());
  // Only the first line is compared. It names the chosen record, and how the query ends is not
  // pinned here.
  EXPECT_EQ(host.link->lines().front(), "准备查询最近的任务文件：" + display_path_text(elsewhere));
}

}  // namespace
}  // namespace velmar::batch
