/*
 * Checks the Gemini result query in two layers. The pure helpers (the search for the inlined list,
 * the status address and id checks, the choice of a target path) are run over tables of small
 * inputs. Whole runs then go through a fixture that writes a job record and a manifest, scripts
 * the fake service's status reply, calls the query on the test's own thread and compares the log
 * lines, the saved images and the kept snapshot. The snapshot outlives a run within one test, and
 * one that holds results is not replaced by an answer without any, so the order of runs inside a
 * test matters.
 */
#include "batch_mode/gemini_query.h"

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/hash.h"
#include "base/path_text.h"
#include "base/text.h"
#include "batch_mode/batch_ids.h"
#include "batch_mode/find_inlined.h"
#include "batch_mode/job_files.h"
#include "batch_mode/openai_query.h"
#include "batch_mode/reply_text.h"
#include "batch_mode/test_support.h"
#include "images/format.h"
#include "settings/batch_options_parse.h"

namespace velmar::batch {
namespace {

namespace fs = std::filesystem;
using test::BatchTest;
using test::image_part;
using test::KEY;
using test::with_parts;

/// `inner` wrapped in `levels` records {"x": …}.
Json nested(Json inner, int levels) {
  // Wraps from the inside out, so with the root at depth 0 the record passed in ends at depth
  // `levels` and its members one deeper. A list inside it is at depth 64 for 63 levels and at
  // depth 65 for 64, which are the two sides of the walk's limit.
  for (int i = 0; i < levels; ++i) inner = Json{{"x", std::move(inner)}};
  return inner;
}

// Each planted list holds a different number, so comparing contents tells which list the search
// stopped at, not merely that it found one.
TEST(FindInlined, FirstListDepthFirst) {
  struct Case {
    const char* name;
    Json answer;
    Json expected;  // null: nothing found
  };
  // In the case of the direct empty list, record "a" is skipped as soon as its empty list is met.
  // The 8 under its member "b" is therefore never reached, and the walk goes on with "c" and
  // returns the 9.
  const std::vector<Case> cases = {
      {"top level", {{"inlinedResponses", {1}}}, {1}},
      {"a record under the name is searched like any value",
       {{"response", {{"inlinedResponses", {{"inlinedResponses", {2}}}}}}},
       {2}},
      {"the member that comes first wins",
       {{"metadata", {{"inline_responses", {3}}}}, {"response", {{"inlinedResponses", {4}}}}},
       {3}},
      {"names are tried in their order, not the record's",
       {{"inline_responses", {5}}, {"inlinedResponses", {6}}},
       {6}},
      {"a name whose value is no list is passed over",
       {{"inlinedResponses", "x"}, {"inlined_responses", {7}}},
       {7}},
      {"a direct empty list ends only that record's search",
       {{"a", {{"inlinedResponses", Json::array()}, {"b", {{"inlinedResponses", {8}}}}}},
        {"c", {{"inlineResponses", {9}}}}},
       {9}},
      {"lists are searched element by element",
       Json::array({1, Json::array(), {{"inlined_responses", {10}}}}),
       {10}},
      {"an empty list alone is nothing", {{"inlinedResponses", Json::array()}}, nullptr},
      {"nothing", {{"response", {{"candidates", Json::array()}}}}, nullptr},
      {"the list at depth 64 is found", nested({{"inlinedResponses", {11}}}, 63), {11}},
      {"the list at depth 65 is not", nested({{"inlinedResponses", {12}}}, 64), nullptr},
  };
  for (const Case& c : cases) {
    const Json* found = _find_inlined(c.answer);
    if (c.expected.is_null()) {
      EXPECT_EQ(found, nullptr) << c.name;
    } else {
      // Must be an ASSERT: it leaves the test on null, before the next line dereferences the
      // pointer.
      ASSERT_NE(found, nullptr) << c.name;
      EXPECT_EQ(*found, c.expected) << c.name;
    }
  }
}

TEST(GeminiStatusAddress, TheJobNameKeepsItsTwoSegments) {
  // A base address with a trailing slash and one without must give the same URL, with a single
  // slash before the job name.
  EXPECT_EQ(gemini_batch_status_url("https://g.example/v1beta/", "batches/b1"),
            "https://g.example/v1beta/batches/b1");
  EXPECT_EQ(gemini_batch_status_url("https://g.example/v1beta", "batches/b1"),
            "https://g.example/v1beta/batches/b1");
  struct Case {
    const char* name;
    bool valid;
  };
  // The name becomes part of the request path, so characters that would change the target ("..",
  // "?", "%") make it invalid, as does any first segment other than "batches" or an empty second
  // one.
  const Case names[] = {{"batches/b1", true},     {"batches/a-B_9", true},
                        {"batches/", false},      {"batches/b1/../x", false},
                        {"operations/b1", false}, {"batches/b1?k=1", false},
                        {"batches/b%2F1", false}, {"", false}};
  for (const Case& c : names) EXPECT_EQ(is_valid_gemini_job_name(c.name), c.valid) << c.name;
  // These ids are a single segment, so even one slash is refused here, while a job name above
  // needs exactly one.
  const Case ids[] = {{"batch_1", true}, {"file-Out9", true}, {"", false}, {"a/b", false},
                      {"a b", false},    {"..", false},       {"é", false}};
  for (const Case& c : ids) EXPECT_EQ(is_valid_openai_id(c.name), c.valid) << c.name;
}

TEST(InlinedTarget, PathsComeOnlyFromTheManifest) {
  // Only the first entry has a background, which lets the checks at the end tell the response's
  // own metadata from the entry's.
  const std::vector<Json> manifest = {{{"output_path", "/o/p_1.png"}, {"background", "正常"}},
                                      {{"output_path", "/o/p_2.png"}}};
  struct Case {
    const char* name;
    Json response;
    std::size_t position;
    std::string path;
  };
  // A claimed path counts only when it equals some entry's path, and that entry need not be the
  // one at the response's position: the first case stands at position 0 yet gets p_2. Any other
  // claim falls back to the entry at the position, and position 5 is past the two entries, so the
  // path stays empty.
  const Case cases[] = {
      {"own metadata equal to an entry",
       {{"metadata", {{"output_path", "/o/p_2.png"}}}},
       0,
       "/o/p_2.png"},
      {"own metadata with a foreign path",
       {{"metadata", {{"output_path", "/etc/x.png"}}}},
       1,
       "/o/p_2.png"},
      {"own metadata without a path",
       {{"metadata", {{"background", "透明背景"}}}},
       0,
       "/o/p_1.png"},
      {"no metadata", Json::object(), 1, "/o/p_2.png"},
      {"no entry at the position", {{"metadata", {{"output_path", "/etc/x.png"}}}}, 5, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(inlined_target(c.response, manifest, c.position).output_path, c.path) << c.name;
  }
  // Metadata and path are chosen separately. This response has no path and takes the one of entry
  // 0, but its own background still wins over the "正常" of that entry.
  EXPECT_EQ(inlined_target({{"metadata", {{"background", "透明背景"}}}}, manifest, 0)
                .metadata["background"],
            "透明背景");
  // Without metadata of its own the response takes over the whole manifest entry.
  EXPECT_EQ(inlined_target(Json::object(), manifest, 0).metadata, manifest[0]);
}

// Runs whole queries against the fake service. A test plans paths with `manifest`, scripts the
// status reply with `answer`, calls `run`, then reads the log and the files. `manifest` and
// `answer` must come before `run`, because the query reads both during the call.
class GeminiQuery : public BatchTest {
 protected:
  // `job_file` is already set here although it is declared last, since member initializers run
  // before the constructor's body. The folder has to exist before the record is written into it.
  GeminiQuery() {
    fs::create_directories(jobs());
    write_job_file(job_file, Json{{"name", "batches/b1"}});
    host.mode = " 半价省钱模式 ";
  }
  // Paths are matched as exact strings, so a response's claimed path and the manifest entry must
  // both come from here to be equal.
  std::string planned(int n) const {
    return path_text(output() / "p" / ("p_" + std::to_string(n) + ".png"));
  }
  // Entry n lands at index n - 1, so a response at position 0 without a path of its own goes to
  // p_1.png. The number of entries also sets the size limit of the whole status reply.
  void manifest(int entries, const char* background = "正常") const {
    Json list = Json::array();
    for (int n = 1; n <= entries; ++n) {
      list.push_back({{"output_path", planned(n)},
                      {"product", "p"},
                      {"index", n},
                      {"background", background},
                      {"provider", "Gemini"}});
    }
    write_job_file(jobs() / "J_manifest.json", list);
  }
  // The path is the job name of the fixture's record, "batches/b1", after the version segment.
  // Tests call this again between runs to change what the service answers.
  void answer(const Json& status, int code = 200) {
    service.on("GET", "/v1beta/batches/b1", FakeReply::json(status, code));
  }
  // The list sits inside a record of the same name, so a query finds it only if the search passes
  // over the outer "inlinedResponses", which is no list. The request count is fixed at 8 whatever
  // is passed in, as it is only printed in the state line.
  static Json done(Json responses) {
    return {{"name", "batches/b1"},
            {"metadata", {{"state", "JOB_STATE_SUCCEEDED"}, {"batchStats", {{"requestCount", 8}}}}},
            {"done", true},
            {"response", {{"inlinedResponses", {{"inlinedResponses", std::move(responses)}}}}}};
  }
  void run(const Settings& settings) {
    _query_gemini_batch_result(job_file, parse_batch_run_options(settings), *host.link,
                               environment);
    // The query button is refreshed by a posted call, so the queue has to be drained before a test
    // looks at the button.
    host.drain();
  }
  void run() { run(gemini_settings()); }

  // The tests find the neighbouring files by this name: the manifest is J_manifest.json and the
  // snapshot J_job_latest.json.
  fs::path job_file = jobs() / "J_job.json";
};

// Eight responses, one for each way a response can end: three images with different sources for
// their path, an error, no response, text only, no parts, and an image under "output". A failed
// one must not stop those after it.
TEST_F(GeminiQuery, SavesTheFirstImageOfEveryResponseAtItsManifestPath) {
  manifest(8);
  const std::string long_text(300, 't');
  // Longer than the 1000 characters at which diagnostics are cut, to show that the error of a
  // single response is logged whole.
  const Json error{{"code", 13}, {"message", std::string(1500, 'm')}};
  Json responses = Json::array({
      [&] {
        // The text part comes before the image and uses up nothing: the walk collects it, goes on
        // to the image and returns that, so the text does not appear in the log. The data is under
        // "inline_data", the second spelling tried.
        Json r = with_parts({{{"text", "先说一句"}}, image_part("YWJj", "inline_data")});
        r["metadata"] = {{"output_path", planned(1)}, {"background", "正常"}};
        return r;
      }(),
      with_parts({image_part(base64_encode("second")), image_part(base64_encode("ignored"))}),
      [&] {
        Json r = with_parts({image_part(base64_encode("third"))});
        // This path is in no manifest entry, so the image goes to p_3.png, the entry at its
        // position, and nothing is written at the claimed place.
        r["metadata"] = {{"output_path", path_text(temp / "escape.png")}};
        return r;
      }(),
      {{"error", error}},
      {{"metadata", Json::object()}},
      with_parts({{{"text", long_text}}, {{"text", "短"}}}),
      with_parts(Json::array()),
      {{"output", {{"response", with_parts({image_part(base64_encode("eighth"))})["response"]}}}},
  });
  answer(done(responses));
  run();

  // One line for each response in order, between the state line and the summary. Responses 1, 2, 3
  // and 8 are saved and 4 to 7 are counted as errors, which gives 4 and 4. The 300-character text
  // is cut to 200 before it is joined with the next one.
  const std::vector<std::string> expected = {
      "查询任务：batches/b1",
      R"(任务状态：JOB_STATE_SUCCEEDED  统计：{"requestCount": 8})",
      "已保存图片：" + display_path_text(output() / "p" / "p_1.png"),
      "已保存图片：" + display_path_text(output() / "p" / "p_2.png"),
      "已保存图片：" + display_path_text(output() / "p" / "p_3.png"),
      "第 4 个子任务错误：" + json_text(error),
      "第 5 个子任务没有 response。",
      "第 6 个子任务只返回文本，没有图片：" + std::string(200, 't') + " | 短",
      "第 7 个子任务没有解析到图片。",
      "已保存图片：" + display_path_text(output() / "p" / "p_8.png"),
      "结果下载完成：保存 4 张图片，子任务错误/无图 4 个。",
  };
  EXPECT_EQ(lines(), expected);
  EXPECT_EQ(read_file_bytes(output() / "p" / "p_1.png"), "abc");
  EXPECT_EQ(read_file_bytes(output() / "p" / "p_2.png"), "second");
  EXPECT_EQ(read_file_bytes(output() / "p" / "p_3.png"), "third");
  EXPECT_FALSE(fs::exists(temp / "escape.png"));
  // The snapshot is the complete answer, including the responses that gave no image.
  EXPECT_EQ(read_json_file(jobs() / "J_job_latest.json"), done(responses));

  const std::vector<FakeRequest> sent = service.requests();
  // Stops the test if the count is wrong, since the checks below index the first request.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/v1beta/batches/b1");
  // The key travels in the header only, so the address must carry no query part.
  EXPECT_TRUE(sent[0].query.empty());
  EXPECT_EQ(sent[0].header("x-goog-api-key"), KEY);
  EXPECT_EQ(host.button(BatchButton::query), ButtonState::normal);
  expect_key_never_logged();
}

// The image sent is opaque, so the alpha channel in the file comes from saving. The response has
// no metadata, which makes the manifest entry the source of the transparent background.
TEST_F(GeminiQuery, TransparentEntriesAreSavedAsPngWithAlpha) {
  manifest(1, "透明背景");
  answer(done(Json::array({with_parts({image_part(base64_encode(test::opaque_png()))})})));
  run();
  EXPECT_TRUE(image_bytes_has_transparency(read_file_bytes(output() / "p" / "p_1.png")));
}

// Here the manifest itself names the outside paths, so the match against it succeeds and the check
// against the output folder is what refuses them. One path is plainly elsewhere, the other leaves
// the folder through "..".
TEST_F(GeminiQuery, ManifestPathsOutsideTheOutputFolderAreRefused) {
  write_job_file(jobs() / "J_manifest.json",
                 Json::array({{{"output_path", path_text(temp / "elsewhere" / "a.png")}},
                              {{"output_path", path_text(output() / ".." / "b.png")}}}));
  // The first response claims its path and the second gets it by position, so both ways to a path
  // end at the same check.
  Json first = with_parts({image_part("YWJj")});
  first["metadata"] = {{"output_path", path_text(temp / "elsewhere" / "a.png")}};
  answer(done(Json::array({first, with_parts({image_part("YWJj")})})));
  run();
  EXPECT_TRUE(logged("第 1 个子任务的保存路径不在输出文件夹内，已拒绝："));
  EXPECT_TRUE(logged("第 2 个子任务的保存路径不在输出文件夹内，已拒绝："));
  EXPECT_TRUE(logged("结果下载完成：保存 0 张图片，子任务错误/无图 2 个。"));
  // Not even the folder may appear: the refusal comes before anything is created.
  EXPECT_FALSE(fs::exists(temp / "elsewhere"));
  EXPECT_FALSE(fs::exists(temp / "b.png"));
}

// Answers that end the query before any image is read. A missing "done" counts as not finished,
// unless the answer has an error record, which makes the query fail. The state is read from
// "metadata" first and from the top level after that, as the expired case shows.
TEST_F(GeminiQuery, StatesBeforeTheResults) {
  const Json long_error{{"message", std::string(1500, 'x')}};
  struct Case {
    const char* name;
    Json answer;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"not done", {{"name", "batches/b1"}, {"done", false}}, {std::string(NOT_FINISHED_TEXT)}},
      {"no done at all", {{"name", "batches/b1"}}, {std::string(NOT_FINISHED_TEXT)}},
      {"failed with its whole error",
       {{"done", true}, {"metadata", {{"state", "JOB_STATE_FAILED"}}}, {"error", long_error}},
       {"任务状态：JOB_STATE_FAILED  统计：{}",
        "任务没有成功，请查看 latest.json 里的 error 字段。",
        "错误详情：" + json_text(long_error)}},
      {"an error record of the service",
       {{"error", {{"code", 503}, {"message", "unavailable"}}}},
       {R"(查询结果失败：服务返回错误：{"code": 503, "message": "unavailable"})"}},
      {"expired without error",
       {{"done", true}, {"state", "JOB_STATE_EXPIRED"}, {"batchStats", {{"n", 1}}}},
       {R"(任务状态：JOB_STATE_EXPIRED  统计：{"n": 1})",
        "任务没有成功，请查看 latest.json 里的 error 字段。"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new link for each case, so that the exact comparison below sees only this run's lines.
    host.link = std::make_shared<test::FakeLink>();
    answer(c.answer);
    run();
    std::vector<std::string> expected{"查询任务：batches/b1"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(lines(), expected);
    // The snapshot is written before the state is judged, so failed and unfinished answers are
    // kept too. Each case can replace the one before because none of them holds inlined responses.
    EXPECT_EQ(read_json_file(jobs() / "J_job_latest.json"), c.answer);
  }
}

// Both answers are finished yet yield no list: in one it is empty, in the other it lies below the
// depth limit. Neither has a state or statistics, so the log shows "未知" and an empty record.
TEST_F(GeminiQuery, DiagnosticsWhenNoInlinedResponsesAreFound) {
  const Json error{{"message", std::string(1500, 'e')}};
  struct Case {
    const char* name;
    Json answer;
    std::string keys;
  };
  const Case cases[] = {
      {"a direct empty list",
       {{"done", true},
        {"response", {{"inlinedResponses", Json::array()}, {"other", 1}}},
        {"error", error}},
       R"(调试信息：top_keys=["done", "response", "error"] response_keys=["inlinedResponses", "other"] metadata_keys=[])"},
      {"a list too deep",
       {{"done", true}, {"metadata", {{"m", 1}}}, {"x", nested({{"inlinedResponses", {1}}}, 64)}},
       R"(调试信息：top_keys=["done", "metadata", "x"] response_keys=[] metadata_keys=["m"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.link = std::make_shared<test::FakeLink>();
    answer(c.answer);
    run();
    std::vector<std::string> expected = {
        "查询任务：batches/b1",
        "任务状态：未知  统计：{}",
        "任务已完成，但没有找到 inlinedResponses 图片结果。已保存 latest.json。",
        "latest.json 路径：" + display_path_text(jobs() / "J_job_latest.json"),
        "本版已按正确接口字段提交图片请求：generationConfig.responseModalities=[TEXT, IMAGE]。",
        "如果这里仍然没有图，通常是该模型当前不支持半价图片输出，或返回结构在 latest.json "
        "的其他字段里。",
        c.keys};
    // The error line appears only for an answer with a non-empty error, and comes before the
    // answer's text.
    if (c.answer.contains("error")) {
      expected.push_back("错误详情：" + utf8_substr(json_text(error), 0, 1000));
    }
    // Cut by characters, not bytes. The first answer is longer than 1000 because of its error
    // message; the second is shorter and appears whole.
    expected.push_back("latest.json前1000字符：" + utf8_substr(json_text(c.answer), 0, 1000));
    EXPECT_EQ(lines(), expected);
  }
}

TEST_F(GeminiQuery, BadBase64IsCountedAndTheSummaryFollowsTheImagesBeforeIt) {
  // Only two planned paths: the third image is told as undecodable all the same.
  manifest(2);
  // "YWJjZ" is a full group of four and one character left over, which carries six bits and so
  // cannot make a byte.
  answer(done(Json::array({with_parts({image_part("YWJj")}), with_parts({image_part("YWJj")}),
                           with_parts({image_part("YWJjZ")})})));
  run();
  const std::vector<std::string> log = lines();
  // The query line, the state line, two saved images, the skipped one and the summary. The size is
  // asserted because the checks below index the last two.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[4].rfind("第 3 个子任务已跳过：结果图片的 Base64 无法解码：", 0), 0u) << log[4];
  EXPECT_EQ(log[5], "结果下载完成：保存 2 张图片，子任务错误/无图 1 个。");
  EXPECT_TRUE(fs::exists(output() / "p" / "p_2.png"));
  // A bad image counts against its own response; the query as a whole does not fail.
  EXPECT_FALSE(logged(QUERY_FAILED_PREFIX));
  EXPECT_EQ(host.button(BatchButton::query), ButtonState::normal);
}

// Failures before, during and after the request. `failure` is the beginning of the last log line,
// and `requested` tells whether the fake service may have seen a request: a missing or malformed
// job name must be refused before one is sent.
TEST_F(GeminiQuery, RefusalsAndFailuresNeverShowTheKey) {
  struct Case {
    const char* name;
    Json record;
    std::string base_url;
    FakeReply reply;
    std::string failure;
    bool requested;
  };
  const Case cases[] = {
      {"no name",
       {{"metadata", Json::object()}},
       "",
       FakeReply::json({}),
       "查询结果失败：job.json 里没有找到任务 name。",
       false},
      {"the name in the metadata",
       {{"metadata", {{"name", "batches/b1"}}}},
       "",
       FakeReply::json({{"error", std::string(KEY)}}, 403),
       R"(查询结果失败：查询失败 HTTP 403: {"error": "***"})",
       true},
      {"a foreign name",
       {{"name", "batches/../../models"}},
       "",
       FakeReply::json({}),
       "查询结果失败：job.json 里的任务 name 格式不正确，已拒绝：batches/../../models",
       false},
      {"connection refused",
       {{"name", "batches/b1"}},
       "http://127.0.0.1:1/v1beta",
       FakeReply::json({}),
       "查询结果失败：",
       false},
      {"an answer that is no JSON",
       {{"name", "batches/b1"}},
       "",
       FakeReply::text("<html>"),
       "查询结果失败：",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.link = std::make_shared<test::FakeLink>();
    // Requests add up across cases, so they are cleared for `requested` to speak of this case
    // alone.
    service.clear_requests();
    write_job_file(job_file, c.record);
    service.on("GET", "/v1beta/batches/b1", c.reply);
    Settings settings = gemini_settings();
    // An empty `base_url` keeps the fake service's address from the settings. The other value
    // points to a local port where the connection is expected to fail, so the service sees
    // nothing.
    if (!c.base_url.empty()) settings["base_url"] = c.base_url;
    run(settings);
    EXPECT_EQ(lines().back().rfind(c.failure, 0), 0u) << lines().back();
    EXPECT_EQ(!service.requests().empty(), c.requested);
    // The button's refresh runs after a failed query as well as after a good one.
    EXPECT_EQ(host.button(BatchButton::query), ButtonState::normal);
    expect_key_never_logged();
  }
}

TEST_F(GeminiQuery, AnAnswerWithoutJsonNeverReplacesTheKeptSnapshot) {
  // The snapshot of a finished job holds its inlined images: a page, a byte-order mark or an
  // empty body in place of the answer leaves it as it was and saves nothing.
  manifest(1);
  answer(done(Json::array({with_parts({image_part("YWJj")})})));
  run();
  // Compared as raw bytes, so that even rewriting the same content in another layout would show.
  const std::string kept = read_file_bytes(jobs() / "J_job_latest.json");
  const std::string bodies[] = {"<!DOCTYPE html><html>Bad Gateway</html>", "\xEF\xBB\xBF", ""};
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    host.link = std::make_shared<test::FakeLink>();
    // Removes the image of the first run; if the folder exists afterwards, this run saved
    // something. The answer is parsed before the snapshot is written, so a parse failure leaves
    // both alone.
    fs::remove_all(output() / "p");
    service.on("GET", "/v1beta/batches/b1", FakeReply::text(body, 200, "text/html"));
    run();
    EXPECT_EQ(lines().back().rfind(QUERY_FAILED_PREFIX, 0), 0u) << lines().back();
    EXPECT_EQ(read_file_bytes(jobs() / "J_job_latest.json"), kept);
    EXPECT_FALSE(fs::exists(output() / "p"));
  }
}

TEST_F(GeminiQuery, AnAnswerWithoutInlinedResultsNeverReplacesASnapshotThatHoldsThem) {
  // The snapshot of a finished job holds its inlined images: a later answer without any, a
  // service's error record among them, leaves it as it was.
  manifest(1);
  answer(done(Json::array({with_parts({image_part("YWJj")})})));
  run();
  const std::string kept = read_file_bytes(jobs() / "J_job_latest.json");
  const std::string kept_line =
      "这次的回复里没有 inlinedResponses 图片结果，上次保存的 latest.json 里有图片结果，保持不变。";
  Json finished = done(Json::array());
  // Takes out the list that `done` put there, so this answer has no inlined responses at all, not
  // just an empty list.
  finished["response"] = Json::object();
  const Json error{{"code", 500}, {"message", "internal"}, {"status", "INTERNAL"}};
  struct Case {
    const char* name;
    Json answer;
    std::vector<std::string> told;  // after the query line, each a prefix
  };
  // The line about the kept snapshot comes first because the snapshot is handled before the state.
  // In the finished case the request note and the hint about latest.json are left out, since that
  // file belongs to an earlier answer.
  const Case cases[] = {
      {"finished without inlined responses",
       finished,
       {kept_line, "任务状态：JOB_STATE_SUCCEEDED",
        "任务已完成，但没有找到 inlinedResponses 图片结果。",
        "latest.json 路径：" + display_path_text(jobs() / "J_job_latest.json"),
        "调试信息：top_keys=", "回复前1000字符：" + json_text(finished)}},
      {"an error record",
       {{"error", error}},
       {kept_line, std::string(QUERY_FAILED_PREFIX) + "服务返回错误：" + json_text(error)}},
      {"not done",
       {{"name", "batches/b1"}, {"done", false}},
       {kept_line, std::string(NOT_FINISHED_TEXT)}},
      // The kept snapshot holds no such error: the log shows it instead of pointing there.
      {"failed",
       {{"done", true}, {"metadata", {{"state", "JOB_STATE_FAILED"}}}, {"error", error}},
       {kept_line, "任务状态：JOB_STATE_FAILED  统计：{}", "任务没有成功，错误详情如下。",
        "错误详情：" + json_text(error)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.link = std::make_shared<test::FakeLink>();
    fs::remove_all(output() / "p");
    answer(c.answer);
    run();
    const std::vector<std::string> log = lines();
    // The extra line is the query line at index 0. An exact size also proves that no further line,
    // such as the left-out hint, was logged, and it keeps the index in the loop within range.
    ASSERT_EQ(log.size(), c.told.size() + 1) << join(log, "\n");
    for (std::size_t i = 0; i < c.told.size(); ++i) {
      EXPECT_EQ(log[i + 1].rfind(c.told[i], 0), 0u) << log[i + 1];
    }
    EXPECT_FALSE(logged("已保存 latest.json"));
    EXPECT_EQ(read_file_bytes(jobs() / "J_job_latest.json"), kept);
    EXPECT_FALSE(fs::exists(output() / "p"));
  }
  // An answer with inlined results replaces it.
  host.link = std::make_shared<test::FakeLink>();
  // Different image data from the first run ("def" instead of "abc"), so that both the snapshot
  // and the saved file show they were replaced.
  const Json again = done(Json::array({with_parts({image_part("ZGVm")})}));
  answer(again);
  run();
  EXPECT_EQ(read_json_file(jobs() / "J_job_latest.json"), again);
  EXPECT_EQ(read_file_bytes(output() / "p" / "p_1.png"), "def");
}

TEST_F(GeminiQuery, TheAnswerAndEachInlinedImageAreCapped) {
  // An image of 1000 bytes is allowed 1336 Base64 characters. The first image needs 999 / 3 × 4 =
  // 1332 and passes, the second needs 1468 and is skipped. Together they stay below the limit of
  // the whole reply, so only the limit for single images takes effect in this run.
  environment.result_image_cap = 1000;
  manifest(3);
  // Images of 999 and 1001 bytes: the second's Base64 text is longer than 1000 bytes make.
  const Json responses =
      Json::array({with_parts({image_part(base64_encode(std::string(999, 'a')))}),
                   with_parts({image_part(base64_encode(std::string(1100, 'b')))})});
  answer(done(responses));
  run();
  EXPECT_TRUE(logged("第 2 个子任务的图片超过 1000字节 上限，已跳过。"));
  EXPECT_TRUE(logged("结果下载完成：保存 1 张图片，子任务错误/无图 1 个。"));
  EXPECT_EQ(read_file_bytes(output() / "p" / "p_1.png"), std::string(999, 'a'));
  EXPECT_FALSE(fs::exists(output() / "p" / "p_2.png"));

  // The whole answer: three tasks allow three images' Base64 text, 3 × 1336 bytes.
  fs::remove(jobs() / "J_job_latest.json");
  // 4100 characters for one image already exceed the 4008 allowed for the whole reply, so the
  // download itself is refused and the limit for single images is never reached.
  answer(done(Json::array({with_parts({image_part(std::string(4100, 'Q'))})})));
  run();
  EXPECT_EQ(
      lines().back(),
      std::string(QUERY_FAILED_PREFIX) +
          "任务状态回复超过 4008字节 上限（任务数 × 1000字节图片的Base64文本），已停止下载。");
  // The earlier snapshot was removed above, so its absence shows that the refused reply did not
  // get as far as being written.
  EXPECT_FALSE(fs::exists(jobs() / "J_job_latest.json")) << "nothing written for it";
}

// A cut through the middle of the key would leave a piece that the log's own replacement, which
// looks for the whole key, does not match. The key therefore has to be blanked out before a text
// is cut.
TEST_F(GeminiQuery, AKeyEchoedAcrossACutReachesNoLogLine) {
  manifest(1);
  answer(done(Json::array({with_parts({{{"text", key_across(200)}}})})));  // a text part, 200
  run();
  Json without_results = done(Json::array());
  without_results["response"] = Json::object();
  // One less than the limit because the error is a plain string: its JSON text starts with a
  // quotation mark, which moves everything after it by one character.
  without_results["error"] = key_across(1000 - 1);  // "错误详情：" of the diagnostics, 1000
  answer(without_results);
  run();
  // Both runs log to the same link, so the count covers the text part of the first and the error
  // line of the second.
  EXPECT_EQ(lines_cut_after_the_scrubbed_key(), 2);
}

}  // namespace
}  // namespace velmar::batch
