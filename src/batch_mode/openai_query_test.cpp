/*
 * Runs the OpenAI-style result query against a scripted HTTP service and a fake host, then checks
 * the log, the requests sent, the images saved and the files kept in the job folder. A test
 * registers replies and writes a manifest, calls `run()`, and reads the outcome through `lines()`,
 * `logged()` and the service's request counts. A query that reaches its output file logs three
 * lines first (query, status, download), so the result lines start at index 3. Tests that loop
 * over cases swap in a new `host.link` so that the log starts empty, and clear away saved images
 * where a leftover would change the next file name.
 */
#include "batch_mode/openai_query.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/atomic_file.h"
#include "base/hash.h"
#include "base/path_text.h"
#include "base/text.h"
#include "batch_mode/job_files.h"
#include "batch_mode/test_support.h"
#include "images/format.h"
#include "settings/batch_options_parse.h"

namespace velmar::batch {
namespace {

namespace fs = std::filesystem;
using test::BatchTest;
using test::KEY;
using test::opaque_png;
using test::output_line;

// The fixture's files share the stem "J": the record `J_job.json`, and beside it
// `J_manifest.json`, `J_job_latest.json`, `J_output.jsonl` and `J_errors.jsonl`. The tests look
// for the last three under names derived from the record's, so renaming `job_file` means renaming
// them all.
class OpenAiQuery : public BatchTest {
 protected:
  // `job_file` is initialised where it is declared, below the methods, yet it is ready here: base
  // classes and default member initialisers are done before a constructor's body runs.
  OpenAiQuery() {
    fs::create_directories(jobs());
    write_job_file(job_file, Json{{"id", "batch_1"}, {"provider", "OpenAI"}});
    host.mode = "半价省钱模式";
    // The button starts disabled so that `expect_button_refreshed()` can pass only after a refresh
    // really ran; starting from normal, the check would hold without one.
    host.buttons[BatchButton::query] = ButtonState::disabled;
  }
  // Builds the manifest's text form of a path in the output folder: `planned(6, "jpg")` is
  // `p/p_6.jpg` below `output()`. The parent `p` is not created here, so the query has to make it
  // when it saves.
  std::string planned(int n, const std::string& ext = "png") const {
    return path_text(output() / "p" / ("p_" + std::to_string(n) + "." + ext));
  }
  void manifest(const Json& entries) const { write_job_file(jobs() / "J_manifest.json", entries); }
  // Registering the same path again replaces the earlier answer, which the loops over cases rely
  // on to change the job's status between runs.
  void status(const Json& answer, int code = 200) {
    service.on("GET", "/v1/batches/batch_1", FakeReply::json(answer, code));
  }
  void output_file(const std::string& text) {
    service.on("GET", "/v1/files/file-out/content",
               FakeReply::text(text, 200, "application/jsonl"));
  }
  // One complete query on the test's own thread. The link is read from `host` at the call, so a
  // test may replace it between two runs and get a separate log.
  void run() {
    _query_openai_batch_result(job_file, parse_batch_run_options(openai_settings()), *host.link,
                               environment);
    // The query merely posts the button's refresh; draining runs the posted call. Without this the
    // button would still read disabled in each test that checks it.
    host.drain();
  }
  /// A finished job of two tasks whose output file ("abc", then "def", as JPEG names) one query
  /// fetched and kept; returns the file's text.
  std::string query_keeping_two_lines() {
    // The two planned tasks matter beyond the saved images: they are the 2 in the later messages
    // about planned sub-tasks, and the factor in the output file's size limit.
    manifest(Json::array({{{"custom_id", "c1"}, {"output_path", planned(1, "jpg")}},
                          {{"custom_id", "c2"}, {"output_path", planned(2, "jpg")}}}));
    status({{"status", "completed"}, {"output_file_id", "file-out"}});
    // "YWJj" is the Base64 of "abc" and "ZGVm" that of "def", so a saved file's bytes tell which
    // line it came from.
    const std::string good =
        json_compact(output_line("c1", Json::array({{{"b64_json", "YWJj"}}}))) + "\n" +
        json_compact(output_line("c2", Json::array({{{"b64_json", "ZGVm"}}}))) + "\n";
    output_file(good);
    run();
    return good;
  }
  /// The refresh was posted and ran: the mode reads "半价省钱模式", so the button is usable.
  void expect_button_refreshed() const {
    EXPECT_EQ(host.button(BatchButton::query), ButtonState::normal);
  }

  fs::path job_file = jobs() / "J_job.json";
};

TEST_F(OpenAiQuery, EveryNonBlankLineIsSavedOrCounted) {
  const std::string png = opaque_png();
  // The bare 42 is an entry that is no object; it must be passed over without spoiling the entries
  // around it. c8 is left out on purpose, so that its row belongs to no planned task.
  manifest(Json::array(
      {{{"custom_id", "c2"}, {"output_path", planned(2)}},
       {{"custom_id", "c3"}, {"output_path", planned(3)}},
       {{"custom_id", "c4"}, {"output_path", planned(4)}, {"background", "透明背景"}},
       {{"custom_id", "c6"}, {"output_path", planned(6, "jpg")}, {"background", "正常"}},
       {{"custom_id", "c7"}, {"output_path", planned(7)}},
       42}));
  // Occupies c6's planned path, so the save has to move to `p_6_2.jpg` and leave these bytes
  // alone.
  temp.write("out/p/p_6.jpg", "already there");
  service.on("GET", "/img/1.png", FakeReply::bytes("jpeg-bytes", "image/jpeg"));
  const std::vector<std::string> rows = {
      "not json",
      json_compact(Json{{"custom_id", "c2"}, {"error", {{"message", "boom"}}}}),
      json_compact(Json{{"custom_id", "c3"},
                        {"response", {{"status_code", 500}, {"body", {{"error", "x"}}}}}}),
      json_compact(output_line("c4", Json::array({{{"b64_json", base64_encode(png)}}}))),
      "   ",
      json_compact(output_line("c6", Json::array({{{"url", service.url("/img/1.png")}}}))),
      json_compact(output_line("c7", Json::array({Json::object()}))),
      json_compact(output_line("c8", Json::array({{{"b64_json", base64_encode(png)}}}))),
      json_compact(Json{{"response", {{"body", {{"data", Json::array()}}}}}}),
  };
  output_file(join(rows, "\n") + "\n");
  // The job has both an output file and an error file. In that case the error file's id is just
  // mentioned in the log and its content is not requested, as the request count below confirms.
  status({{"id", "batch_1"},
          {"status", "completed"},
          {"request_counts", {{"total", 8}}},
          {"output_file_id", "file-out"},
          {"error_file_id", "file-err"}});
  run();

  // These are compared as prefixes, because some lines go on with text the test does not fix, such
  // as the parser's own message after the colon on row 1.
  const std::vector<std::string> expected = {
      "查询OpenAI任务：batch_1",
      R"(OpenAI 任务状态：completed  统计：{"total": 8})",
      "准备下载OpenAI结果文件：file-out",
      "第 1 行结果解析失败：",
      R"(子任务 c2 错误：{"message": "boom"})",
      R"(子任务 c3 失败 HTTP 500: {"error": "x"})",
      "已保存图片：" + display_path_text(output() / "p" / "p_4.png"),
      "已保存图片：" + display_path_text(output() / "p" / "p_6_2.jpg"),
      "子任务 c7 没有解析到图片。",
      "第 8 行结果不属于本任务（custom_id：c8），已跳过。",
      "第 9 行结果没有 custom_id，不属于本任务，已跳过。",
      "如有失败子任务，可另外查看 error_file_id：file-err",
      "OpenAI 结果下载完成：保存 2 张图片，子任务错误/无图 6 个。",
  };
  const std::vector<std::string> log = lines();
  // An assertion rather than an expectation: the loop below indexes `log` by the expected count,
  // and a shorter log would be read past its end.
  ASSERT_EQ(log.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(log[i].rfind(expected[i], 0), 0u) << log[i];
  }
  // Transparent: a PNG with alpha; opaque: the bytes as sent, beside the file already there.
  EXPECT_TRUE(image_bytes_has_transparency(read_file_bytes(output() / "p" / "p_4.png")));
  EXPECT_EQ(read_file_bytes(output() / "p" / "p_6_2.jpg"), "jpeg-bytes");
  EXPECT_EQ(read_file_bytes(output() / "p" / "p_6.jpg"), "already there");
  // c7 was planned but its data held no image, so no empty file may appear at its path.
  EXPECT_FALSE(fs::exists(output() / "p" / "p_7.png"));

  // The kept copy is the download byte for byte, with the blank and the unreadable rows still in
  // it, not a filtered version.
  EXPECT_EQ(read_file_bytes(jobs() / "J_output.jsonl"), join(rows, "\n") + "\n");
  EXPECT_EQ(read_json_file(jobs() / "J_job_latest.json")["output_file_id"], "file-out");
  EXPECT_EQ(service.count("GET", "/v1/files/file-err/content"), 0u);
  // The key goes with the requests to the service's API but not with the one for a result image,
  // even though here both are answered by the same host. Image addresses come out of the output
  // file, so the key must not follow them.
  for (const FakeRequest& request : service.requests()) {
    const bool image = request.path == "/img/1.png";
    EXPECT_EQ(request.has_header("Authorization"), !image) << request.path;
    if (!image) {
      EXPECT_EQ(request.header("Authorization"), "Bearer " + std::string(KEY));
    }
  }
  expect_button_refreshed();
  expect_key_never_logged();
}

TEST_F(OpenAiQuery, ALineTheManifestNeverPlannedIsRefusedBeforeItsImageIsFetched) {
  // Where the manifest plans custom ids, a line with another id is none of this job's
  // results; a missing or damaged manifest plans nothing, and every line with an image then
  // counts as one without a planned path.
  service.on("GET", "/img/1.png", FakeReply::bytes("abc", "image/png"));
  // The foreign image is served properly, so a wrong fetch would succeed and show up in the
  // request count at the end instead of passing as a failed download.
  service.on("GET", "/img/x.png", FakeReply::bytes("xyz", "image/png"));
  status({{"status", "completed"}, {"output_file_id", "file-out"}});
  output_file(json_compact(output_line("c1", Json::array({{{"url", service.url("/img/1.png")}}}))) +
              "\n" +
              json_compact(output_line("cX", Json::array({{{"url", service.url("/img/x.png")}}}))) +
              "\n" + json_compact(output_line("c2", Json::array({{{"b64_json", "ZGVm"}}}))) + "\n");
  struct Case {
    const char* name;
    std::string manifest;  // the manifest file's text; empty: no file
    std::vector<std::string> told;
  };
  // `told` holds what follows the three opening lines, summary included. With a usable manifest
  // the foreign line is named as foreign; with none, or one that does not parse, all three lines
  // are reported as having no image and the total is 3.
  const Case cases[] = {
      {"planned ids",
       job_file_text(Json::array({{{"custom_id", "c1"}, {"output_path", planned(1)}},
                                  {{"custom_id", "c2"}, {"output_path", planned(2)}}})),
       {"已保存图片：" + display_path_text(output() / "p" / "p_1.png"),
        "第 2 行结果不属于本任务（custom_id：cX），已跳过。",
        "已保存图片：" + display_path_text(output() / "p" / "p_2.png"),
        "OpenAI 结果下载完成：保存 2 张图片，子任务错误/无图 1 个。"}},
      {"no manifest",
       "",
       {"子任务 c1 没有解析到图片。", "子任务 cX 没有解析到图片。", "子任务 c2 没有解析到图片。",
        "OpenAI 结果下载完成：保存 0 张图片，子任务错误/无图 3 个。"}},
      {"a damaged manifest",
       "[{\"custom_id\": \"c1\",",
       {"子任务 c1 没有解析到图片。", "子任务 cX 没有解析到图片。", "子任务 c2 没有解析到图片。",
        "OpenAI 结果下载完成：保存 0 张图片，子任务错误/无图 3 个。"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.link = std::make_shared<test::FakeLink>();
    service.clear_requests();
    // Saved images are removed first, since a leftover `p_1.png` would push the next save to
    // another name. The manifest goes too, so that the case with empty text really runs without
    // one.
    fs::remove_all(output() / "p");
    fs::remove(jobs() / "J_manifest.json");
    if (!c.manifest.empty()) write_file_bytes(jobs() / "J_manifest.json", c.manifest);
    run();
    std::vector<std::string> log = lines();
    // Checked before the erase, which needs at least three lines to be there.
    ASSERT_EQ(log.size(), 3 + c.told.size()) << join(log, "\n");
    log.erase(log.begin(), log.begin() + 3);
    EXPECT_EQ(log, c.told);
  }
  // With planned ids the foreign line's image was never asked for.
  host.link = std::make_shared<test::FakeLink>();
  service.clear_requests();
  // Now c1 alone is planned, so the image of cX must not be requested while that of c1 is
  // requested exactly once.
  manifest(Json::array({{{"custom_id", "c1"}, {"output_path", planned(1)}}}));
  run();
  EXPECT_EQ(service.count("GET", "/img/1.png"), 1u);
  EXPECT_EQ(service.count("GET", "/img/x.png"), 0u);
}

// A query never overwrites an image that an earlier one saved: the first run writes `p_1.jpg`, the
// second finds it taken and writes `p_1_2.jpg`.
TEST_F(OpenAiQuery, ASecondQuerySavesAgainUnderTheNextName) {
  manifest(Json::array({{{"custom_id", "c1"}, {"output_path", planned(1, "jpg")}}}));
  // The text has no newline at its end, so this also shows that an unterminated last line is read.
  output_file(json_compact(output_line("c1", Json::array({{{"b64_json", "YWJj"}}}))));
  status({{"status", "completed"}, {"output_file_id", "file-out"}});
  run();
  run();
  EXPECT_EQ(read_file_bytes(output() / "p" / "p_1.jpg"), "abc");
  EXPECT_EQ(read_file_bytes(output() / "p" / "p_1_2.jpg"), "abc");
}

// Covers the statuses that lead to no image download, and the refused status request. In each case
// the output file stays unrequested and the button is still refreshed.
TEST_F(OpenAiQuery, StatusBranches) {
  const std::string long_errors(1300, 'e');
  std::string error_file;
  for (int n = 1; n <= 10; ++n) error_file += n == 3 ? "  \n" : json_compact(Json{{"n", n}}) + "\n";
  struct Case {
    const char* name;
    Json answer;
    int code;
    std::vector<std::string> expected;  // the lines after the query line, each a prefix
    bool snapshot;
    std::size_t error_file_requests;
  };
  // An answer without a status reads "unknown" and takes the same way as a finished job without an
  // output file: neither the wait message nor the failure. An empty `error_file_id` counts as
  // none. A refused status request ends the query before a snapshot is written.
  const std::vector<Case> cases = {
      {"in progress",
       {{"status", "in_progress"}},
       200,
       {"OpenAI 任务状态：in_progress  统计：{}", std::string(NOT_FINISHED_TEXT)},
       true,
       0},
      {"failed without error file",
       {{"status", "failed"}, {"errors", long_errors}, {"error_file_id", ""}},
       200,
       {"OpenAI 任务状态：failed", "任务没有成功，请查看 latest.json 里的 errors / error_file_id。",
        "错误详情：\"" + std::string(1199, 'e')},
       true,
       0},
      {"expired with an error file",
       {{"status", "expired"}, {"error_file_id", "file-err"}},
       200,
       {"OpenAI 任务状态：expired", "任务没有成功，",
        "检测到错误文件，正在下载 OpenAI error_file_id：file-err",
        "错误文件已保存：" + display_path_text(jobs() / "J_errors.jsonl"),
        R"(错误文件前几行：{"n": 1} | {"n": 2} | {"n": 4} | {"n": 5} | {"n": 6} | {"n": 7} | {"n": 8})"},
       true,
       1},
      {"finished without output",
       {{"status", "completed"}, {"error_file_id", "file-err"}},
       200,
       {"OpenAI 任务状态：completed", "任务已完成，但没有 output_file_id，", "检测到错误文件",
        "错误文件已保存：", "错误文件前几行："},
       true,
       1},
      {"no status reads unknown",
       Json::object(),
       200,
       {"OpenAI 任务状态：unknown  统计：{}", "任务已完成，但没有 output_file_id，"},
       true,
       0},
      {"status refused",
       {{"error", "down"}},
       500,
       {R"(查询结果失败：查询失败 HTTP 500: {"error": "down"})"},
       false,
       0},
  };
  service.on("GET", "/v1/files/file-err/content", FakeReply::text(error_file));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.link = std::make_shared<test::FakeLink>();
    service.clear_requests();
    // Without this the snapshot of the case before would still be there, and the refused case
    // could not show that it writes none.
    fs::remove(jobs() / "J_job_latest.json");
    status(c.answer, c.code);
    run();
    const std::vector<std::string> log = lines();
    // One more than expected, for the query line that starts the log and is compared on its own.
    ASSERT_EQ(log.size(), c.expected.size() + 1);
    EXPECT_EQ(log[0], "查询OpenAI任务：batch_1");
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(log[i + 1].rfind(c.expected[i], 0), 0u) << log[i + 1];
    }
    EXPECT_EQ(fs::exists(jobs() / "J_job_latest.json"), c.snapshot);
    EXPECT_EQ(service.count("GET", "/v1/files/file-err/content"), c.error_file_requests);
    EXPECT_EQ(service.count("GET", "/v1/files/file-out/content"), 0u);
    expect_button_refreshed();
  }
  // The detail is cut at exactly 1200 characters.
  status({{"status", "failed"}, {"errors", long_errors}});
  host.link = std::make_shared<test::FakeLink>();
  run();
  EXPECT_EQ(lines()[3], "错误详情：\"" + std::string(1199, 'e'));
}

// The error file is extra information about a job that already ended. When its download is
// refused, that refusal is the last log line and the query is not reported as failed.
TEST_F(OpenAiQuery, AnErrorFileThatCannotBeFetchedDoesNotFailTheQuery) {
  service.on("GET", "/v1/files/file-err/content", FakeReply::json({{"error", "gone"}}, 404));
  status({{"status", "cancelled"}, {"error_file_id", "file-err"}});
  run();
  EXPECT_EQ(lines().back(), R"(错误文件下载失败 HTTP 404: {"error": "gone"})");
  EXPECT_FALSE(logged("查询结果失败"));
  expect_button_refreshed();
}

TEST_F(OpenAiQuery, FailuresALaterQueryMayCureAreSkippedAndTheSummaryCountsThem) {
  // An image address the service answers with a failure status (a signed storage link past
  // its expiry answers 403), or one that gives no answer once, passes over its line only: the
  // images after it are saved, and the summary tells how many a later query may still fetch.
  // A dead address (404, 410) is no such result: see the table of skipped results.
  manifest(Json::array({{{"custom_id", "c1"}, {"output_path", planned(1)}},
                        {{"custom_id", "c2"}, {"output_path", planned(2)}},
                        {{"custom_id", "c3"}, {"output_path", planned(3)}}}));
  // The reset and the closed connection give no HTTP status at all, so their message reads "no
  // reply" and continues with the reason in brackets. A single one stays below the three in a row
  // that would end the query.
  service.on("GET", "/img/reset.png", FakeReply::connection_reset());
  FakeReply closed;
  closed.close = true;
  service.on("GET", "/img/closed.png", closed);
  struct Case {
    const char* name;
    FakeReply reply;  // at /img/bad.png, unless `path` names another
    std::string path;
    std::string skipped;
  };
  // The expected messages hold the address without a query string, while the output file below
  // carries it with one.
  const std::string bad = service.url("/img/bad.png");
  // A case that names its own `path` leaves `reply` empty, as `/img/bad.png` is not asked for
  // then. The redirect points at itself, so following it can end only at the redirect limit.
  const Case cases[] = {
      {"401", FakeReply::json({{"error", "unauthorized"}}, 401), "",
       "子任务 c2 已跳过：结果图片下载失败 HTTP 401：" + bad},
      {"403 of an expired signed link",
       FakeReply::text("<Error><Code>AccessDenied</Code></Error>", 403, "application/xml"), "",
       "子任务 c2 已跳过：结果图片下载失败 HTTP 403：" + bad},
      {"429", FakeReply::json({{"error", "slow down"}}, 429), "",
       "子任务 c2 已跳过：结果图片下载失败 HTTP 429：" + bad},
      {"500", FakeReply::text("<html>oops</html>", 500, "text/html"), "",
       "子任务 c2 已跳过：结果图片下载失败 HTTP 500：" + bad},
      {"503", FakeReply::json({{"error", "busy"}}, 503), "",
       "子任务 c2 已跳过：结果图片下载失败 HTTP 503：" + bad},
      {"one reset", FakeReply{}, "/img/reset.png",
       "子任务 c2 已跳过：结果图片下载失败，没有收到回复：" + service.url("/img/reset.png") + "（"},
      {"one connection closed without a reply", FakeReply{}, "/img/closed.png",
       "子任务 c2 已跳过：结果图片下载失败，没有收到回复：" + service.url("/img/closed.png") +
           "（"},
      {"a redirect loop", FakeReply::redirect("/img/bad.png"), "",
       "子任务 c2 已跳过：TooManyRedirects"},
  };
  status({{"status", "completed"}, {"output_file_id", "file-out"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.link = std::make_shared<test::FakeLink>();
    fs::remove_all(output() / "p");
    service.on("GET", "/img/bad.png", c.reply);
    const std::string url = c.path.empty() ? bad : service.url(c.path);
    // The failing line stands between two that carry their image, so the test sees both that work
    // done before it is kept and that reading goes on after it. The query string stands in for a
    // link's signature, which must not reach the log.
    output_file(json_compact(output_line("c1", Json::array({{{"b64_json", "YWJj"}}}))) + "\n" +
                json_compact(output_line("c2", Json::array({{{"url", url + "?sig=x&exp=1"}}}))) +
                "\n" + json_compact(output_line("c3", Json::array({{{"b64_json", "ZGVm"}}}))) +
                "\n");
    run();
    const std::vector<std::string> log = lines();
    // Three opening lines, one line for each of the three results, and the summary.
    ASSERT_EQ(log.size(), 7u) << join(log, "\n");
    EXPECT_EQ(log[3], "已保存图片：" + display_path_text(output() / "p" / "p_1.png"));
    EXPECT_EQ(log[4].rfind(c.skipped, 0), 0u) << log[4];
    EXPECT_EQ(log[4].find("sig="), std::string::npos) << log[4];
    EXPECT_EQ(log[5], "已保存图片：" + display_path_text(output() / "p" / "p_3.png"));
    EXPECT_EQ(log[6],
              "OpenAI 结果下载完成：保存 2 张图片，子任务错误/无图 1 个"
              "（其中 1 个结果图片下载失败，稍后再次查询可能取回）。");
    EXPECT_EQ(read_file_bytes(output() / "p" / "p_1.png"), "abc");
    EXPECT_FALSE(fs::exists(output() / "p" / "p_2.png"));
    EXPECT_EQ(read_file_bytes(output() / "p" / "p_3.png"), "def");
    expect_button_refreshed();
  }
}

// Traced through the rows, the count of missing answers goes c1 1, c2 0 (a 503 is an answer), c3
// 1, c4 still 1, c5 2, c6 3, and the query stops there. Five lines failed to download (c1, c2, c3,
// c5, c6) and two were not read (c7, c8), which gives the 7 in the last line. The blank row is in
// neither number.
TEST_F(OpenAiQuery, ThreeImageAddressesWithoutAnAnswerInARowEndTheQueryCountingEveryLineLeft) {
  // A dead network would cost a time-out per line: three image requests in a row without an
  // answer end the query. An answer in between (here a 503) starts the count again; a line
  // that carries its image needs no network and leaves the count as it is.
  Json entries = Json::array();
  for (int n = 1; n <= 8; ++n) {
    entries.push_back({{"custom_id", "c" + std::to_string(n)}, {"output_path", planned(n)}});
  }
  manifest(entries);
  FakeReply closed;
  closed.close = true;
  service.on("GET", "/img/reset.png", FakeReply::connection_reset());
  service.on("GET", "/img/closed.png", closed);
  service.on("GET", "/img/busy.png", FakeReply::json({{"error", "busy"}}, 503));
  service.on("GET", "/img/good.png", FakeReply::bytes("ghi", "image/png"));
  const auto by_url = [](const std::string& id, const std::string& url) {
    return json_compact(output_line(id, Json::array({{{"url", url}}})));
  };
  const auto inline_image = [](const std::string& id, const std::string& base64) {
    return json_compact(output_line(id, Json::array({{{"b64_json", base64}}})));
  };
  // c5 points at a local port where nothing is expected to listen, so the connection is refused, a
  // third way of getting no answer beside the reset and the closed connection.
  const std::vector<std::string> rows = {
      by_url("c1", service.url("/img/reset.png")),
      by_url("c2", service.url("/img/busy.png")),
      by_url("c3", service.url("/img/closed.png")),
      inline_image("c4", "YWJj"),
      by_url("c5", "http://127.0.0.1:1/img/refused.png"),
      by_url("c6", service.url("/img/reset.png")),
      inline_image("c7", "ZGVm"),
      "  ",
      by_url("c8", service.url("/img/good.png")),
  };
  output_file(join(rows, "\n") + "\n");
  status({{"status", "completed"}, {"output_file_id", "file-out"}});
  run();
  const std::vector<std::string> log = lines();
  // The checks below count back from the end of the log, as far as three lines before the last
  // one.
  ASSERT_GE(log.size(), 4u);
  const std::size_t last = log.size() - 1;
  EXPECT_EQ(log[last - 3], "已保存图片：" + display_path_text(output() / "p" / "p_4.png"))
      << join(log, "\n");
  EXPECT_EQ(log[last - 2].rfind("子任务 c5 已跳过：结果图片下载失败，没有收到回复："
                                "http://127.0.0.1:1/img/refused.png（",
                                0),
            0u)
      << log[last - 2];
  EXPECT_EQ(log[last - 1].rfind("子任务 c6 已跳过：结果图片下载失败，没有收到回复：" +
                                    service.url("/img/reset.png") + "（",
                                0),
            0u)
      << log[last - 1];
  // The stop is reported as a failed query and takes the place of the usual summary, which must
  // not appear as well.
  EXPECT_EQ(log.back(),
            "查询结果失败：结果图片连续 3 次没有收到回复，已停止下载：已保存 1 张图片，"
            "还有 7 行结果没有取回（其中 5 行下载失败，2 行没有读取），网络恢复后可再次查询。");
  EXPECT_FALSE(logged("OpenAI 结果下载完成"));
  EXPECT_EQ(read_file_bytes(output() / "p" / "p_4.png"), "abc");
  // c7 carries its image and needs no network, yet it comes after the stop and so is left for a
  // later query, like c8.
  EXPECT_FALSE(fs::exists(output() / "p" / "p_7.png"));
  EXPECT_EQ(service.count("GET", "/img/good.png"), 0u);
  // Two requests for the two lines that name this address, c1 and c6: an address without an answer
  // is not tried again within the same query.
  EXPECT_EQ(service.count("GET", "/img/reset.png"), 2u);
  expect_button_refreshed();
}

TEST_F(OpenAiQuery, TheStopCountsTheLinesSkippedBeforeItAsLeftToFetch) {
  // Lines whose image got no answer are left for a later query just like the unread ones
  // that hold an image of this job; a line after the stop that a later query could not fetch
  // either (another job's, a failed sub-task) is not counted.
  Json entries = Json::array();
  for (int n = 1; n <= 5; ++n) {
    entries.push_back({{"custom_id", "c" + std::to_string(n)}, {"output_path", planned(n)}});
  }
  manifest(entries);
  service.on("GET", "/img/reset.png", FakeReply::connection_reset());
  status({{"status", "completed"}, {"output_file_id", "file-out"}});
  const auto image_line = [&](const std::string& id) {
    return json_compact(output_line(id, Json::array({{{"url", service.url("/img/reset.png")}}}))) +
           "\n";
  };
  struct Case {
    std::string after_the_third;
    std::string left;
  };
  // The first case leaves c4 and c5 unread, so 3 + 2 = 5. In the second the stop falls on the last
  // line and nothing is unread. In the third, of the lines after the stop, the foreign one, the
  // failed c4 and the blank one do not count, so c5 alone makes it 3 + 1 = 4.
  const Case cases[] = {
      {image_line("c4") + image_line("c5"),
       "还有 5 行结果没有取回（其中 3 行下载失败，2 行没有读取）"},
      {"", "还有 3 行结果没有取回（其中 3 行下载失败，0 行没有读取）"},
      {image_line("other") + json_compact(Json{{"custom_id", "c4"}, {"error", "x"}}) + "\n\n" +
           image_line("c5"),
       "还有 4 行结果没有取回（其中 3 行下载失败，1 行没有读取）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    host.link = std::make_shared<test::FakeLink>();
    service.clear_requests();
    output_file(image_line("c1") + image_line("c2") + image_line("c3") + c.after_the_third);
    run();
    EXPECT_EQ(lines().back(),
              "查询结果失败：结果图片连续 3 次没有收到回复，已停止下载：已保存 0 张图片，" +
                  c.left + "，网络恢复后可再次查询。");
    // One request for each of the first three lines and none after the stop: the remaining lines
    // are counted from their text without fetching anything.
    EXPECT_EQ(service.count("GET", "/img/reset.png"), 3u);
  }
}

TEST_F(OpenAiQuery, AnAddressRefusedForWhatItIsIsSkippedAndTheLinesAfterItAreSaved) {
  // Every later query would refuse the same address again: ending the query there would keep
  // the paid results after it from ever being saved.
  manifest(Json::array({{{"custom_id", "c1"}, {"output_path", planned(1)}},
                        {{"custom_id", "c2"}, {"output_path", planned(2)}},
                        {{"custom_id", "c3"}, {"output_path", planned(3)}}}));
  // The first address is plain HTTP and passes the check made on it; its target is not, so the
  // rule has to hold for redirects too.
  service.on("GET", "/img/away", FakeReply::redirect("file:///etc/passwd"));
  struct Case {
    const char* name;
    std::string url;
    std::string skipped;
  };
  const Case cases[] = {
      {"a file address", "file:///etc/passwd",
       "子任务 c2 已跳过：结果图片地址不是 http 或 https，已拒绝：file:///etc/passwd"},
      {"a redirect to a file", service.url("/img/away"), "子任务 c2 已跳过：InvalidURL"},
  };
  status({{"status", "completed"}, {"output_file_id", "file-out"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.link = std::make_shared<test::FakeLink>();
    fs::remove_all(output() / "p");
    output_file(json_compact(output_line("c1", Json::array({{{"b64_json", "YWJj"}}}))) + "\n" +
                json_compact(output_line("c2", Json::array({{{"url", c.url}}}))) + "\n" +
                json_compact(output_line("c3", Json::array({{{"b64_json", "ZGVm"}}}))) + "\n");
    run();
    const std::vector<std::string> log = lines();
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[4].rfind(c.skipped, 0), 0u) << log[4];
    // The summary lacks the remark about images a later query may fetch, because asking for this
    // address again would change nothing.
    EXPECT_EQ(log[6], "OpenAI 结果下载完成：保存 2 张图片，子任务错误/无图 1 个。");
    EXPECT_EQ(read_file_bytes(output() / "p" / "p_1.png"), "abc");
    EXPECT_FALSE(fs::exists(output() / "p" / "p_2.png"));
    EXPECT_EQ(read_file_bytes(output() / "p" / "p_3.png"), "def");
    expect_button_refreshed();
  }
}

// "YWJjZ" has five characters, and the single one left after the group of four cannot make up a
// byte. Although "YWJj" alone would decode to "abc", nothing of the line is saved, and c2 after it
// is handled as usual.
TEST_F(OpenAiQuery, ALineWithBadBase64IsSkippedAndTheLinesAfterItAreSaved) {
  manifest(Json::array({{{"custom_id", "c1"}, {"output_path", planned(1)}},
                        {{"custom_id", "c2"}, {"output_path", planned(2)}}}));
  output_file(json_compact(output_line("c1", Json::array({{{"b64_json", "YWJjZ"}}}))) + "\n" +
              json_compact(output_line("c2", Json::array({{{"b64_json", "ZGVm"}}}))) + "\n");
  status({{"status", "completed"}, {"output_file_id", "file-out"}});
  run();
  const std::vector<std::string> log = lines();
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[3].rfind("子任务 c1 已跳过：结果图片的 Base64 无法解码：", 0), 0u) << log[3];
  EXPECT_EQ(log[4], "已保存图片：" + display_path_text(output() / "p" / "p_2.png"));
  EXPECT_EQ(log[5], "OpenAI 结果下载完成：保存 1 张图片，子任务错误/无图 1 个。");
  EXPECT_FALSE(fs::exists(output() / "p" / "p_1.png"));
  EXPECT_EQ(read_file_bytes(output() / "p" / "p_2.png"), "def");
  expect_button_refreshed();
}

// The recorded id becomes part of the request's path. "../files/file-x" would lead from the
// batches to the files interface and "b?x=1" would add a query, so an id of the wrong shape ends
// the query before anything is sent.
TEST_F(OpenAiQuery, RecordsAndAnswersWithForeignIdsAreRefusedBeforeAnyRequest) {
  struct Case {
    const char* name;
    Json record;
    std::string failure;
  };
  const Case cases[] = {
      {"no id", Json{{"provider", "OpenAI"}}, "查询结果失败：job.json 里没有找到 OpenAI 任务 id。"},
      {"a path in the id", Json{{"id", "../files/file-x"}},
       "查询结果失败：job.json 里的 OpenAI 任务 id 格式不正确，已拒绝：../files/file-x"},
      {"a query in the id", Json{{"id", "b?x=1"}},
       "查询结果失败：job.json 里的 OpenAI 任务 id 格式不正确"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.link = std::make_shared<test::FakeLink>();
    write_job_file(job_file, c.record);
    run();
    EXPECT_EQ(lines().back().rfind(c.failure, 0), 0u) << lines().back();
    EXPECT_TRUE(service.requests().empty());
    expect_button_refreshed();
  }
  // An output file id of another shape is not fetched either.
  write_job_file(job_file, Json{{"id", "batch_1"}});
  host.link = std::make_shared<test::FakeLink>();
  status({{"status", "completed"}, {"output_file_id", "file-out/../../x"}});
  run();
  EXPECT_EQ(lines().back(), "查询结果失败：output_file_id 格式不正确，已拒绝。");
  // The one request is the status query; the refused cases above sent none, so the requests need
  // no clearing before this count.
  EXPECT_EQ(service.requests().size(), 1u);
}

// The refusal concerns one line at a time: c1 and c2 are counted as errors, while c3, planned
// inside the folder, is still saved.
TEST_F(OpenAiQuery, ManifestPathsOutsideTheOutputFolderAreRefused) {
  const std::string outside = path_text(temp / "elsewhere" / "x.png");
  // This path starts with the output folder's own text but climbs two levels and ends beside it,
  // so a comparison of prefixes without resolving ".." would accept it.
  const std::string climbing = path_text(output() / "p" / ".." / ".." / "y.png");
  manifest(Json::array({{{"custom_id", "c1"}, {"output_path", outside}},
                        {{"custom_id", "c2"}, {"output_path", climbing}},
                        {{"custom_id", "c3"}, {"output_path", planned(3)}}}));
  std::string text;
  for (const char* id : {"c1", "c2", "c3"}) {
    text += json_compact(output_line(id, Json::array({{{"b64_json", "YWJj"}}}))) + "\n";
  }
  output_file(text);
  status({{"status", "completed"}, {"output_file_id", "file-out"}});
  run();
  EXPECT_TRUE(logged("子任务 c1 的保存路径不在输出文件夹内，已拒绝："));
  EXPECT_TRUE(logged("子任务 c2 的保存路径不在输出文件夹内，已拒绝："));
  EXPECT_TRUE(logged("OpenAI 结果下载完成：保存 1 张图片，子任务错误/无图 2 个。"));
  // Not even the parent folder may be created, so the path has to be checked before the query
  // prepares a place for the image.
  EXPECT_FALSE(fs::exists(temp / "elsewhere"));
  EXPECT_FALSE(fs::exists(temp / "y.png"));
  EXPECT_EQ(read_file_bytes(output() / "p" / "p_3.png"), "abc");
}

TEST(ErrorFilePreview, ReadsOnlyTheFirstEightLines) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> expected;
  };
  // JSON is written out again, which is why `{"a":1}` gains a space after the colon. Blank lines
  // use up the limit although they yield no entry: with eight of them in front, "nine" is the
  // ninth line and is not seen.
  const Case cases[] = {
      {"empty", "", {}},
      {"JSON and text", "{\"a\":1}\n plain \n", {R"({"a": 1})", "plain"}},
      {"line nine unread", "1\n2\n3\n4\n5\n6\n7\n8\n9\n", {"1", "2", "3", "4", "5", "6", "7", "8"}},
      {"blanks count as lines", "\n\n\n\n\n\n\n\nnine\n", {}},
      {"long lines cut", std::string(1500, 'x'), {std::string(1000, 'x')}},
  };
  for (const Case& c : cases) EXPECT_EQ(error_file_preview(c.body), c.expected) << c.name;
}

// Two planned tasks times a cap of 1000 bytes allow an output file of 2000 bytes, and the reply is
// far longer than that.
TEST_F(OpenAiQuery, TheOutputFileStopsAtTheTaskCountTimesTheImageCap) {
  environment.result_image_cap = 1000;
  const std::string good = query_keeping_two_lines();
  ASSERT_EQ(read_file_bytes(jobs() / "J_output.jsonl"), good);
  // With a length the excess is known from the header before the body arrives; a chunked reply
  // announces no total, so the limit has to be found by counting the bytes received. Both must end
  // the same way.
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with a length");
    host.link = std::make_shared<test::FakeLink>();
    fs::remove_all(output() / "p");
    FakeReply endless = FakeReply::text(good + std::string(70000, '{'), 200, "application/jsonl");
    endless.chunked = chunked;
    service.on("GET", "/v1/files/file-out/content", endless);
    run();
    // The complete lines before the cap are saved, the cut one is counted, and the kept copy
    // stays whole.
    EXPECT_TRUE(logged("结果文件超过 2000字节 上限（任务数 × 1000字节），已截断："));
    EXPECT_TRUE(logged("第 3 行结果超过 1000字节 上限，已跳过。"));
    EXPECT_EQ(lines().back(), "OpenAI 结果下载完成：保存 2 张图片，子任务错误/无图 1 个。");
    EXPECT_EQ(read_file_bytes(output() / "p" / "p_1.jpg"), "abc");
    EXPECT_EQ(read_file_bytes(output() / "p" / "p_2.jpg"), "def");
    // A truncated download must not take the place of the complete copy that the first query kept.
    EXPECT_EQ(read_file_bytes(jobs() / "J_output.jsonl"), good);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(jobs()))
      names.push_back(path_text(entry.path().filename()));
    std::sort(names.begin(), names.end());
    // The exact list also shows that no partial or temporary file of the cut download stays in the
    // job folder.
    EXPECT_EQ(names, (std::vector<std::string>{"J_job.json", "J_job_latest.json", "J_manifest.json",
                                               "J_output.jsonl"}));
  }
}

// An empty reply says nothing about the paid results, so it is reported and the earlier copy
// stays. As there are no lines to count, the 2 tasks without a result come from the manifest.
TEST_F(OpenAiQuery, AnEmptyOutputFileNeverReplacesTheKeptCopy) {
  const std::string good = query_keeping_two_lines();
  ASSERT_EQ(read_file_bytes(jobs() / "J_output.jsonl"), good);
  FakeReply chunked = FakeReply::text("", 200, "application/jsonl");
  chunked.chunked = true;
  struct Case {
    const char* name;
    FakeReply reply;
  };
  const Case cases[] = {
      {"no bytes", FakeReply::text("", 200, "application/jsonl")},
      {"no bytes, chunked", chunked},
      {"blank lines only", FakeReply::text("\n  \r\n\n", 200, "application/jsonl")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.link = std::make_shared<test::FakeLink>();
    fs::remove_all(output() / "p");
    service.on("GET", "/v1/files/file-out/content", c.reply);
    run();
    const std::vector<std::string> log = lines();
    // The three opening lines, the remark about the empty file, and the summary.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[3],
              "服务返回的结果文件是空的：计划的 2 个子任务都没有收到结果行，"
              "上次保存的结果文件保持不变。");
    EXPECT_EQ(log[4], "OpenAI 结果下载完成：保存 0 张图片，子任务错误/无图 2 个。");
    EXPECT_EQ(read_file_bytes(jobs() / "J_output.jsonl"), good);
    EXPECT_EQ(job_folder_names(), (std::vector<std::string>{"J_job.json", "J_job_latest.json",
                                                            "J_manifest.json", "J_output.jsonl"}));
    // The folder was removed before the run, and with nothing to save the query has no cause to
    // create it again.
    EXPECT_FALSE(fs::exists(output() / "p"));
  }
  // Without a kept copy the empty file is kept as received; the tasks are counted all the same.
  fs::remove(jobs() / "J_output.jsonl");
  host.link = std::make_shared<test::FakeLink>();
  output_file("");
  run();
  EXPECT_TRUE(logged("服务返回的结果文件是空的：计划的 2 个子任务都没有收到结果行。"));
  EXPECT_EQ(lines().back(), "OpenAI 结果下载完成：保存 0 张图片，子任务错误/无图 2 个。");
  EXPECT_EQ(read_file_bytes(jobs() / "J_output.jsonl"), "");
}

TEST_F(OpenAiQuery, AReplyWithoutAResultLineNeverReplacesTheKeptCopy) {
  // A page, a byte-order mark or a service's own error record in place of the output file
  // names no sub-task: the copy of the paid results an earlier query kept stays, and every
  // planned task counts as one without a result.
  const std::string good = query_keeping_two_lines();
  ASSERT_EQ(read_file_bytes(jobs() / "J_output.jsonl"), good);
  const std::string bom = "\xEF\xBB\xBF";
  service.on("GET", "/img/x.png", FakeReply::bytes("xyz", "image/png"));
  // Well-formed result lines of ids outside the manifest, one by address and one with its image
  // inside. The address is served, so a fetch would be noticed in the count after the loop.
  const std::string foreign =
      json_compact(output_line("cX", Json::array({{{"url", service.url("/img/x.png")}}}))) + "\n" +
      json_compact(output_line("cY", Json::array({{{"b64_json", "eHl6"}}}))) + "\n";
  const std::string kept =
      "服务返回的结果文件里没有可读的结果行：计划的 2 个子任务都没有收到结果行，"
      "上次保存的结果文件保持不变。";
  struct Case {
    const char* name;
    std::string body;
    std::string told;  // the line after the download's
  };
  // The message quotes the reply's first line, with the key replaced by *** and each byte that is
  // no UTF-8 by U+FFFD. A byte-order mark alone leaves nothing to quote. Being JSON is not enough:
  // the service's error object and the bare 42 name no sub-task, and a line for c1 with the status
  // code "oops" is not accepted as a result either.
  const Case cases[] = {
      {"an HTML page", "<!DOCTYPE html>\n<html><body>Bad Gateway</body></html>\n",
       kept + "文件开头：<!DOCTYPE html>"},
      {"a byte-order mark alone", bom, kept},
      {"a byte-order mark and blank lines", bom + "\n \r\n", kept},
      {"a key echoed in a page", "<p>" + std::string(KEY) + "</p>", kept + "文件开头：<p>***</p>"},
      {"an error record of the service",
       R"({"error": {"message": "file not ready"}})"
       "\n42\n",
       kept + R"(文件开头：{"error": {"message": "file not ready"}})"},
      {"bytes that are no UTF-8", "\xFF\xFEx", kept + "文件开头：\xEF\xBF\xBD\xEF\xBF\xBDx"},
      {"lines of sub-tasks this job never planned", foreign,
       "服务返回的结果文件里没有本任务的结果行：计划的 2 个子任务都没有收到结果行，"
       "上次保存的结果文件保持不变。文件开头：" +
           foreign.substr(0, foreign.find('\n'))},
      {"a sub-task's line whose status code is no number",
       R"({"custom_id": "c1", "response": {"status_code": "oops"}})",
       kept + R"(文件开头：{"custom_id": "c1", "response": {"status_code": "oops"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.link = std::make_shared<test::FakeLink>();
    fs::remove_all(output() / "p");
    service.on("GET", "/v1/files/file-out/content", FakeReply::text(c.body, 200, "text/html"));
    run();
    const std::vector<std::string> log = lines();
    ASSERT_EQ(log.size(), 5u) << join(log, "\n");
    EXPECT_EQ(log[3], c.told);
    EXPECT_EQ(log[4], "OpenAI 结果下载完成：保存 0 张图片，子任务错误/无图 2 个。");
    EXPECT_EQ(read_file_bytes(jobs() / "J_output.jsonl"), good);
    EXPECT_EQ(job_folder_names(), (std::vector<std::string>{"J_job.json", "J_job_latest.json",
                                                            "J_manifest.json", "J_output.jsonl"}));
    EXPECT_FALSE(fs::exists(output() / "p"));
    expect_key_never_logged();
  }
  // Counted over all the cases: deciding that the foreign lines are not this job's must not
  // involve asking for their image.
  EXPECT_EQ(service.count("GET", "/img/x.png"), 0u);
  // A page line before a result line: the file has a result, so it is kept and read.
  host.link = std::make_shared<test::FakeLink>();
  const std::string mixed =
      "<html>\n" + json_compact(output_line("c2", Json::array({{{"b64_json", "Z2hp"}}}))) + "\n";
  output_file(mixed);
  run();
  EXPECT_TRUE(logged("第 1 行结果解析失败："));
  // "Z2hp" decodes to an image for c2, and the page line is the one counted. c1, which has no line
  // here, does not raise the number: once a file holds a result, the total follows its lines and
  // not the manifest.
  EXPECT_EQ(lines().back(), "OpenAI 结果下载完成：保存 1 张图片，子任务错误/无图 1 个。");
  EXPECT_EQ(read_file_bytes(jobs() / "J_output.jsonl"), mixed);
  // Without a kept copy the page is kept as received, for the user to look at; the tasks are
  // counted all the same.
  fs::remove(jobs() / "J_output.jsonl");
  host.link = std::make_shared<test::FakeLink>();
  output_file("<html>down</html>");
  run();
  EXPECT_TRUE(
      logged("服务返回的结果文件里没有可读的结果行：计划的 2 个子任务都没有收到结果行。"
             "文件开头：<html>down</html>"));
  EXPECT_EQ(lines().back(), "OpenAI 结果下载完成：保存 0 张图片，子任务错误/无图 2 个。");
  EXPECT_EQ(read_file_bytes(jobs() / "J_output.jsonl"), "<html>down</html>");
}

// The cap applies both to a line of the output file and to an image fetched by address. Either way
// the oversized result is skipped and counted, and its neighbours are saved.
TEST_F(OpenAiQuery, ALineOrAnImageBeyondTheCapIsNeverHeldWhole) {
  environment.result_image_cap = 1000;
  manifest(Json::array({{{"custom_id", "c1"}, {"output_path", planned(1, "jpg")}},
                        {{"custom_id", "c2"}, {"output_path", planned(2, "jpg")}},
                        {{"custom_id", "c3"}, {"output_path", planned(3, "jpg")}}}));
  const std::vector<std::string> rows = {
      json_compact(output_line("c1", Json::array({{{"b64_json", "YWJj"}}}))),
      json_compact(output_line("c2", Json::array({{{"b64_json", std::string(1200, 'A')}}}))),
      json_compact(output_line("c3", Json::array({{{"b64_json", "ZGVm"}}}))),
  };
  output_file(join(rows, "\n"));
  status({{"status", "completed"}, {"output_file_id", "file-out"}});
  run();
  EXPECT_TRUE(logged("第 2 行结果超过 1000字节 上限，已跳过。"));
  EXPECT_TRUE(logged("OpenAI 结果下载完成：保存 2 张图片，子任务错误/无图 1 个。"));
  EXPECT_EQ(read_file_bytes(output() / "p" / "p_3.jpg"), "def");

  // A result image address that sends more than the cap is skipped and counted like the
  // over-cap Base64 line; the good lines before and after it are saved.
  host.link = std::make_shared<test::FakeLink>();
  fs::remove_all(output() / "p");
  // 1001 bytes is one more than the cap, the smallest image that must be refused.
  service.on("GET", "/img/big.jpg", FakeReply::bytes(std::string(1001, 'j'), "image/jpeg"));
  output_file(
      json_compact(output_line("c2", Json::array({{{"b64_json", "YWJj"}}}))) + "\n" +
      json_compact(output_line("c1", Json::array({{{"url", service.url("/img/big.jpg")}}}))) +
      "\n" + json_compact(output_line("c3", Json::array({{{"b64_json", "ZGVm"}}}))));
  run();
  EXPECT_TRUE(logged("子任务 c1 已跳过：结果图片超过 1000字节 上限，已停止下载：" +
                     service.url("/img/big.jpg")));
  EXPECT_EQ(lines().back(), "OpenAI 结果下载完成：保存 2 张图片，子任务错误/无图 1 个。");
  EXPECT_FALSE(fs::exists(output() / "p" / "p_1.jpg"));
  EXPECT_EQ(read_file_bytes(output() / "p" / "p_2.jpg"), "abc");
  EXPECT_EQ(read_file_bytes(output() / "p" / "p_3.jpg"), "def");
}

// The key has to be replaced before a text is cut. If the cut came first, it could leave part of
// the key at the end, which no longer matches the whole key and would be logged as it is.
TEST_F(OpenAiQuery, AKeyEchoedAcrossACutReachesNoLogLine) {
  manifest(Json::array({{{"custom_id", "c1"}, {"output_path", planned(1)}},
                        {{"custom_id", "c2"}, {"output_path", planned(2)}}}));
  // This line is plain text and not JSON, so the preview adds no quote and the key lies across the
  // cut at 1000 without an offset.
  service.on("GET", "/v1/files/file-err/content",
             FakeReply::text(key_across(1000) + "\n", 200, "application/jsonl"));
  // The detail is logged as JSON text whose opening quote takes one character, hence 1000 - 1. In
  // the line below it, the 13 characters of `{"message": "` come before the value.
  const Json failed_line{{"custom_id", "c1"}, {"error", key_across(1000 - 1)}};
  const Json refused_line{
      {"custom_id", "c2"},
      {"response",
       {{"status_code", 500}, {"body", {{"message", key_across(1000 - 13)}}}}}};  // {"message": "
  // Another job's line whose custom id carries the key across the log's cut of such ids.
  const Json foreign_line{{"custom_id", key_across(80)}, {"error", "x"}};
  output_file(json_compact(failed_line) + "\n" + json_compact(refused_line) + "\n" +
              json_compact(foreign_line) + "\n");
  const Json answers[] = {
      {{"status", "failed"}, {"errors", key_across(1200 - 1)}},   // "错误详情：", 1200
      {{"status", "failed"}, {"error_file_id", "file-err"}},      // error-file preview, 1000
      {{"status", "completed"}, {"output_file_id", "file-out"}},  // output-line details, 1000
  };
  // The link is not replaced between these runs, so the log gathers the lines of all three answers
  // for the single count at the end.
  for (const Json& answer : answers) {
    status(answer);
    run();
  }
  // The five are the error detail, the error-file preview, the failed line, the line with HTTP 500
  // and the foreign custom id.
  EXPECT_EQ(lines_cut_after_the_scrubbed_key(), 5) << "each cut shows the scrubbed key's mark";
}

}  // namespace
}  // namespace velmar::batch
