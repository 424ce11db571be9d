// Both result queries over one result file with a result between two good ones that no later
// query could fetch either: the bad one is counted and told, and each good image is saved
// once, the one after it too.

#include <gtest/gtest.h>

#include <algorithm>

#include "base/atomic_file.h"
#include "base/path_text.h"
#include "base/text.h"
#include "batch_mode/gemini_query.h"
#include "batch_mode/job_files.h"
#include "batch_mode/openai_query.h"
#include "batch_mode/test_support.h"
#include "settings/batch_options_parse.h"

namespace velmar::batch {
namespace {

namespace fs = std::filesystem;
using test::image_part;
using test::output_line;
using test::with_parts;

enum class Route { openai, gemini };

class ResultSkips : public test::BatchTest {
 protected:
  ResultSkips() {
    fs::create_directories(jobs());
    host.mode = "半价省钱模式";
    // One manifest for both routes: the OpenAI-style query finds an entry by its custom id,
    // the Gemini query by its position.
    Json manifest = Json::array();
    for (int n = 1; n <= 3; ++n) {
      manifest.push_back(
          {{"custom_id", "c" + std::to_string(n)},
           {"output_path", path_text(output() / "p" / ("p_" + std::to_string(n) + ".png"))},
           {"background", "正常"}});
    }
    write_job_file(jobs() / "J_manifest.json", manifest);
  }

  /// One query of a finished job whose results are "abc", `bad`, "def" in this order: output
  /// lines for the OpenAI-style route, inlined responses for the Gemini route.
  void run(Route route, const Json& bad) {
    const fs::path job_file = jobs() / "J_job.json";
    if (route == Route::openai) {
      write_job_file(job_file, Json{{"id", "batch_1"}});
      service.on("GET", "/v1/batches/batch_1",
                 FakeReply::json({{"status", "completed"}, {"output_file_id", "file-out"}}));
      const std::vector<std::string> rows = {
          json_compact(output_line("c1", Json::array({{{"b64_json", "YWJj"}}}))),
          json_compact(bad),
          json_compact(output_line("c3", Json::array({{{"b64_json", "ZGVm"}}}))),
      };
      service.on("GET", "/v1/files/file-out/content",
                 FakeReply::text(join(rows, "\n") + "\n", 200, "application/jsonl"));
      _query_openai_batch_result(job_file, parse_batch_run_options(openai_settings()), *host.link,
                                 environment);
    } else {
      write_job_file(job_file, Json{{"name", "batches/b1"}});
      const Json responses =
          Json::array({with_parts({image_part("YWJj")}), bad, with_parts({image_part("ZGVm")})});
      service.on("GET", "/v1beta/batches/b1",
                 FakeReply::json({{"done", true},
                                  {"metadata", {{"state", "JOB_STATE_SUCCEEDED"}}},
                                  {"response", {{"inlinedResponses", responses}}}}));
      _query_gemini_batch_result(job_file, parse_batch_run_options(gemini_settings()), *host.link,
                                 environment);
    }
    host.drain();
  }

  /// The names in the planned images' folder, sorted (none when it is missing).
  std::vector<std::string> saved_names() const {
    std::vector<std::string> names;
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(output() / "p", missing))
      names.push_back(path_text(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }
  /// The bytes of planned image `n`, or "(missing)".
  std::string saved_bytes(int n) const {
    const fs::path path = output() / "p" / ("p_" + std::to_string(n) + ".png");
    return fs::exists(path) ? read_file_bytes(path) : "(missing)";
  }
};

TEST_F(ResultSkips, AResultNoQueryCanFetchIsCountedAndTheResultsAfterItAreSaved) {
  service.on("GET", "/img/gone.png", FakeReply::json({{"error", "not found"}}, 404));
  service.on("GET", "/img/removed.png", FakeReply::text("<html>gone</html>", 410, "text/html"));
  struct Case {
    const char* name;
    Route route;
    Json bad;
    std::string skipped;  // the log line of the bad result, a prefix
  };
  const Case cases[] = {
      {"an image address answering 404", Route::openai,
       output_line("c2", Json::array({{{"url", service.url("/img/gone.png") + "?sig=1"}}})),
       "子任务 c2 已跳过：结果图片地址已失效 HTTP 404：" + service.url("/img/gone.png")},
      {"an image address answering 410", Route::openai,
       output_line("c2", Json::array({{{"url", service.url("/img/removed.png")}}})),
       "子任务 c2 已跳过：结果图片地址已失效 HTTP 410：" + service.url("/img/removed.png")},
      {"Gemini image data that is no Base64", Route::gemini, with_parts({image_part("YWJjZ")}),
       "第 2 个子任务已跳过：结果图片的 Base64 无法解码："},
      {"a Gemini response that is a text", Route::gemini, Json("oops"),
       "第 2 个子任务已跳过：结果不是 JSON 对象。"},
      {"a Gemini response that is a list", Route::gemini, Json::array({1, 2}),
       "第 2 个子任务已跳过：结果不是 JSON 对象。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.link = std::make_shared<test::FakeLink>();
    fs::remove_all(output() / "p");
    run(c.route, c.bad);
    const std::vector<std::string> log = lines();
    // The bad result's line stands between the two saved ones, and the summary ends the log.
    const auto skipped = std::find_if(log.begin(), log.end(), [&](const std::string& line) {
      return line.rfind(c.skipped, 0) == 0;
    });
    if (skipped == log.end() || skipped == log.begin() || skipped + 2 >= log.end()) {
      ADD_FAILURE() << "no skipped line between two others: " << join(log, "\n");
    } else {
      EXPECT_EQ(skipped[-1], "已保存图片：" + display_path_text(output() / "p" / "p_1.png"));
      EXPECT_EQ(skipped[1], "已保存图片：" + display_path_text(output() / "p" / "p_3.png"));
    }
    EXPECT_TRUE(ends_with(log.back(), "结果下载完成：保存 2 张图片，子任务错误/无图 1 个。"))
        << log.back();
    EXPECT_FALSE(logged(QUERY_FAILED_PREFIX));
    EXPECT_EQ(saved_names(), (std::vector<std::string>{"p_1.png", "p_3.png"}));
    EXPECT_EQ(saved_bytes(1), "abc");
    EXPECT_EQ(saved_bytes(3), "def");
    EXPECT_EQ(host.button(BatchButton::query), ButtonState::normal);
  }
}

}  // namespace
}  // namespace velmar::batch
