/*
 * Checks whole title runs through _run, from the input images to the posts, rows and files they
 * leave. Most tests replace the title request with a lambda that answers or throws by image name;
 * the two reliability tests use the real title_function instead. WaitRecorder stands in for the
 * clock, so retry waits cost no time and the run's stamp can be computed in advance. The scenario
 * table covers the order of logs, posts and counts, the file tests look at what lies on disk, and
 * the reliability tests exercise the retries with real requests or a missing address.
 */
#include "titles/title_run.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <random>
#include <variant>

#include "base/atomic_file.h"
#include "base/text.h"
#include "base/time_format.h"
#include "records/file_names.h"
#include "testing/fake_service.h"
#include "testing/file_size_limit.h"
#include "testing/temp_dir.h"
#include "titles/test_support.h"
#include "titles/xlsx_reader.h"

namespace velmar::titles {
namespace {

namespace fs = std::filesystem;

/// A clock whose waits return at once; it records them and sets the stop event at the
/// wait numbered `stop_at` (from 1; 0 never).
class WaitRecorder : public Clock {
 public:
  // A constant time gives each run on this clock the same base stamp, which lets tests work out
  // file names beforehand and provoke name clashes on purpose.
  double now() override { return 1'773'150'309.0; }
  double monotonic() override { return 0; }
  // The wait is recorded before the stop is looked at, so an interrupted wait still shows up in
  // `waits`. With stop_at = 3, the first two calls return false and the third sets the event and
  // returns true, as a stop pressed during that wait would.
  bool sleep(double seconds, StopEvent* stop) override {
    waits.push_back(seconds);
    if (stop_at != 0 && static_cast<int>(waits.size()) == stop_at) stop->set();
    return stop != nullptr && stop->is_set();
  }
  std::vector<double> waits;
  int stop_at = 0;
};

/// What the title function does at one attempt for one image.
struct Answer {
  std::string title;
  std::string risk;
};
// Thrown as TitleTransportError, the kind of failure the run retries.
struct Transport {};
// Thrown as a plain Error with this message, which the run records without a retry.
struct Refusal {
  std::string message;
};
using Attempt = std::variant<Answer, Transport, Refusal>;

// One run over three images and what it must produce. Logs, failed rows, waits, successes and the
// number of calls are compared in each scenario, so leaving one out means that it must be empty or
// zero. Only `risks` and `titles` are skipped when left empty.
struct Scenario {
  const char* name;
  std::map<std::string, std::vector<Attempt>> attempts{};  // by image; the last repeats
  TitleRunOptions options{};
  std::string platform = "TEMU";
  // Number of the retry wait, counted over the whole run, during which the stop is set; 0 means no
  // stop there.
  int stop_at_wait = 0;
  bool stop_before = false;
  // Makes start() fail, so the run ends without rows and the row checks are left out.
  bool remove_template = false;
  bool block_medium_copies = false;
  // Expected:
  std::vector<std::string> logs{};  // "{out}" and "{stamp}" stand for the output folder and stamp
  // The expected risk cell of each row by position; for a failed or unprocessed row it holds the
  // reason. These texts may contain the placeholders too, because a copy failure names a path.
  std::vector<std::string> risks{};
  std::vector<std::string> titles{};
  std::vector<std::string> failed_rows{};  // "index|name|reason"
  int successes = 0;
  std::vector<double> waits{};
  // Title requests made over the whole run, retries included.
  int calls = 0;
};

TitleRunOptions excel_only() {
  return {.excel = true, .rename = false, .prefix = "", .suffix = ""};
}
TitleRunOptions rename_only() {
  return {.excel = false, .rename = true, .prefix = "", .suffix = ""};
}

// `rest` covers both the failed and the unprocessed images, because the run reports them as one
// number.
std::string summary(int ok, int rest) {
  return "任务结束：成功 " + std::to_string(ok) + " 条，失败/未处理 " + std::to_string(rest) +
         " 条。";
}
// `n` is the attempt that has just failed, not the one to come: after the first failure the line
// says 1/3 and a wait of 2 seconds.
std::string retry(const std::string& name, int n, int delay) {
  return "连接失败，保留原顺序重试：" + name + " · 第 " + std::to_string(n) + "/3 次，" +
         std::to_string(delay) + " 秒后继续";
}
const std::string kBooks1 = "完整表格已保存：{out}/TEMU标题_完整结果_{stamp}.xlsx";
// `n` is the number of low-risk rows. It can be smaller than the number of titled images: in the
// first scenario 2.png has an empty risk, so three titles give two rows here.
std::string books2(int n) {
  return "纯低风险表格已保存：{out}/TEMU标题_纯低风险_{stamp}.xlsx（" + std::to_string(n) + " 条）";
}
const std::string kFailureList = "失败清单已保存：{out}/写标题失败清单_{stamp}.txt";

// Shared answers for images whose title and level are not the point of a scenario.
const Answer kLow1{"T1", "风险等级：低"};
const Answer kLow2{"T2", "风险等级：低"};
const Answer kLow3{"T3", "风险等级：低"};

// The images are 1.png, 2.png and 3.png throughout, and the log lines are listed in the order the
// run makes them: the lines of each image, then the workbooks, the failure list, the moved sources
// and the summary. A scenario needs a script for each image it lets the run reach.
std::vector<Scenario> scenarios() {
  // The call counts follow from the scripts. Three transport errors and a success for 2.png make 1
  // + 4 + 1 = 6 calls; an image that keeps failing also stops after four, again 6 in all. A stop
  // in the third wait comes after three attempts at 2.png, so 1 + 3 = 4. In the Amazon case "New "
  // takes 4 of the 45 characters: 41 of the x's fit, while after 40 a's the 45th character is a
  // space, which is trimmed, and the suffix is cut off in both.
  return {
      {.name = "all titled",
       .attempts = {{"1.png", {kLow1}}, {"2.png", {Answer{"T2", ""}}}, {"3.png", {kLow3}}},
       .options = excel_only(),
       .logs = {"已分析：1.png → T1", "已分析：2.png → T2", "已分析：3.png → T3", kBooks1,
                books2(2), summary(3, 0)},
       .risks = {"风险等级：低", "", "风险等级：低"},
       .titles = {"T1", "T2", "T3"},
       .successes = 3,
       .calls = 3},
      {.name = "three transport errors then success keep the place",
       .attempts = {{"1.png", {kLow1}},
                    {"2.png", {Transport{}, Transport{}, Transport{}, kLow2}},
                    {"3.png", {kLow3}}},
       .options = excel_only(),
       .logs = {"已分析：1.png → T1", retry("2.png", 1, 2), retry("2.png", 2, 5),
                retry("2.png", 3, 10), "已分析：2.png → T2", "已分析：3.png → T3", kBooks1,
                books2(3), summary(3, 0)},
       .titles = {"T1", "T2", "T3"},
       .successes = 3,
       .waits = {2, 5, 10},
       .calls = 6},
      {.name = "four transport errors fail the image",
       .attempts = {{"1.png", {Transport{}}}, {"2.png", {kLow2}}, {"3.png", {kLow3}}},
       .options = excel_only(),
       .logs = {retry("1.png", 1, 2), retry("1.png", 2, 5), retry("1.png", 3, 10),
                "失败（已保留第 1 行）：1.png · 接口连接失败", "已分析：2.png → T2",
                "已分析：3.png → T3", kBooks1, books2(2), kFailureList, summary(2, 1)},
       .risks = {"生成失败：接口连接失败", "风险等级：低", "风险等级：低"},
       .failed_rows = {"1|1.png|接口连接失败"},
       .successes = 2,
       .waits = {2, 5, 10},
       .calls = 6},
      {.name = "a refusal is not retried",
       .attempts = {{"1.png", {kLow1}},
                    {"2.png", {Refusal{"接口错误 HTTP 401：bad key"}}},
                    {"3.png", {kLow3}}},
       .options = excel_only(),
       .logs = {"已分析：1.png → T1", "失败（已保留第 2 行）：2.png · 接口错误 HTTP 401：bad key",
                "已分析：3.png → T3", kBooks1, books2(2), kFailureList, summary(2, 1)},
       .failed_rows = {"2|2.png|接口错误 HTTP 401：bad key"},
       .successes = 2,
       .calls = 3},
      {.name = "a stop during the wait fails the image and leaves the rest",
       .attempts = {{"1.png", {kLow1}}, {"2.png", {Transport{}}}, {"3.png", {kLow3}}},
       .options = excel_only(),
       .stop_at_wait = 3,
       .logs = {"已分析：1.png → T1", retry("2.png", 1, 2), retry("2.png", 2, 5),
                retry("2.png", 3, 10), "失败（已保留第 2 行）：2.png · 任务已停止", kBooks1,
                books2(1), kFailureList, summary(1, 2)},
       .risks = {"风险等级：低", "生成失败：任务已停止", "未处理：任务停止，尚未处理"},
       .failed_rows = {"2|2.png|任务已停止", "3|3.png|任务停止，尚未处理"},
       .successes = 1,
       .waits = {2, 5, 10},
       .calls = 4},
      {.name = "a stop before the first image makes no request",
       .attempts = {{"1.png", {kLow1}}, {"2.png", {kLow2}}, {"3.png", {kLow3}}},
       .options = excel_only(),
       .stop_before = true,
       .logs = {kBooks1, books2(0), kFailureList, summary(0, 3)},
       .risks = {"未处理：任务停止，尚未处理", "未处理：任务停止，尚未处理",
                 "未处理：任务停止，尚未处理"},
       .failed_rows = {"1|1.png|任务停止，尚未处理", "2|2.png|任务停止，尚未处理",
                       "3|3.png|任务停止，尚未处理"},
       .successes = 0,
       .calls = 0},
      {.name = "copies only, sorted by level, and risky sources moved",
       .attempts = {{"1.png", {kLow1}},
                    {"2.png", {Answer{"T2", "风险等级：中"}}},
                    {"3.png", {Answer{"T3", "【高】"}}}},
       .options = rename_only(),
       .logs = {"完成：1.png → T1", "完成：2.png → T2", "完成：3.png → T3",
                "已剪切 1 张原图到‘中风险图片’文件夹。", "已剪切 1 张原图到‘高风险图片’文件夹。",
                summary(3, 0)},
       .successes = 3,
       .calls = 3},
      {.name = "a copy failure replaces the titled row",
       .attempts = {{"1.png", {kLow1}},
                    {"2.png", {Answer{"T2", "风险等级：中"}}},
                    {"3.png", {kLow3}}},
       .options = {.excel = true, .rename = true, .prefix = "", .suffix = ""},
       .block_medium_copies = true,
       .logs = {"已分析：1.png → T1", "完成：1.png → T1", "已分析：2.png → T2",
                "失败（已保留第 2 行）：2.png · "
                "无法建立文件夹：{out}/AI标题重命名_{stamp}/中风险图片（Not a directory）",
                "已分析：3.png → T3", "完成：3.png → T3", kBooks1, books2(2), kFailureList,
                summary(2, 1)},
       .risks =
           {"风险等级：低",
            "生成失败：无法建立文件夹：{out}/AI标题重命名_{stamp}/中风险图片（Not a directory）",
            "风险等级：低"},
       .failed_rows =
           {"2|2.png|无法建立文件夹：{out}/AI标题重命名_{stamp}/中风险图片（Not a directory）"},
       .successes = 2,
       .calls = 3},
      {.name = "a missing template is refused before any request",
       .attempts = {{"1.png", {kLow1}}, {"2.png", {kLow2}}, {"3.png", {kLow3}}},
       .options = excel_only(),
       .remove_template = true,
       .logs = {"任务异常：缺少标题模板：TEMU标题格式.xlsx", summary(0, 3)},
       .calls = 0},
      {.name = "Amazon cuts the composed title to 45 characters",
       .attempts = {{"1.png", {Answer{std::string(40, 'a') + "   bcdef", "风险等级：低"}}},
                    {"2.png", {Answer{std::string(45, 'x'), "风险等级：低"}}},
                    {"3.png", {Answer{"Mug", "风险等级：低"}}}},
       .options = {.excel = true, .rename = false, .prefix = "New", .suffix = "Plus"},
       .platform = "亚马逊",
       .logs = {"已分析：1.png → New " + std::string(40, 'a'),
                "已分析：2.png → New " + std::string(41, 'x'), "已分析：3.png → New Mug Plus",
                "完整表格已保存：{out}/亚马逊标题_完整结果_{stamp}.xlsx",
                "纯低风险表格已保存：{out}/亚马逊标题_纯低风险_{stamp}.xlsx（3 条）",
                summary(3, 0)},
       .titles = {"New " + std::string(40, 'a'), "New " + std::string(41, 'x'), "New Mug Plus"},
       .successes = 3,
       .calls = 3},
      {.name = "two titles with the same safe name get a serial",
       .attempts = {{"1.png", {Answer{"Red: Mug", ""}}},
                    {"2.png", {Answer{"Red Mug", ""}}},
                    {"3.png", {Answer{"Red/Mug", ""}}}},
       .options = {.excel = true, .rename = true, .prefix = "", .suffix = ""},
       .logs = {"已分析：1.png → Red: Mug", "完成：1.png → Red: Mug", "已分析：2.png → Red Mug",
                "完成：2.png → Red Mug", "已分析：3.png → Red/Mug", "完成：3.png → Red/Mug",
                kBooks1, books2(0), summary(3, 0)},
       .successes = 3,
       .calls = 3},
      {.name = "every image failing",
       .attempts = {{"1.png", {Refusal{"模型返回的标题为空。"}}},
                    {"2.png", {Refusal{"Safety check failed"}}},
                    {"3.png", {Refusal{""}}}},
       .options = excel_only(),
       .logs = {"失败（已保留第 1 行）：1.png · 模型返回的标题为空。",
                "失败（已保留第 2 行）：2.png · 违反平台政策",
                "失败（已保留第 3 行）：3.png · 接口处理失败", kBooks1, books2(0), kFailureList,
                summary(0, 3)},
       .failed_rows = {"1|1.png|模型返回的标题为空。", "2|2.png|违反平台政策",
                       "3|3.png|接口处理失败"},
       .successes = 0,
       .calls = 3},
  };
}

// The output folder is a fresh temporary one for each scenario, so the table can hold only
// placeholders and they are filled in here.
std::string filled(std::string text, const std::string& out, const std::string& stamp) {
  return replace_all(replace_all(text, "{out}", out), "{stamp}", stamp);
}

// Each scenario gets its own temporary folder. With the clock fixed, a shared output folder would
// make later runs find the stamp taken and continue with "_2", and the expected names would no
// longer match.
TEST(TitleRunScenarios, RowsLogsPostsAndCountsFollowTheRun) {
  for (const Scenario& s : scenarios()) {
    TempDir dir;
    const fs::path program = dir / "program";
    // Templates for both platforms are written because the table uses TEMU and Amazon.
    testing::write_both_templates(program);
    if (s.remove_template) fs::remove_all(program / "title_templates");
    TitleRunInputs inputs;
    for (const char* name : {"1.png", "2.png", "3.png"}) {
      inputs.files.push_back(testing::write_png(dir / "input" / name));
    }
    inputs.output = dir / "out";
    inputs.platform = s.platform;
    inputs.options = s.options;
    WaitRecorder clock;
    clock.stop_at = s.stop_at_wait;
    // Equals the run's own stamp, because the output folder does not exist yet and the unnumbered
    // name is therefore free.
    const std::string stamp = format_time(clock.now(), "%Y%m%d_%H%M%S");
    const std::string out = path_text(inputs.output);

    StopEvent stop;
    if (s.stop_before) stop.set();
    // Attempts made so far for each image; operator[] starts a new name at 0.
    std::map<std::string, std::size_t> tried;
    int calls = 0;
    testing::RecordingEvents events;
    TitleRunSeams seams{.title = [&](const fs::path& image) -> TitleResult {
                          // A file where the run's medium-risk copies folder would go (in the
                          // copies folder the run has made by now).
                          if (s.block_medium_copies && calls == 0) {
                            // This has to wait for the first request. Written before the run, it
                            // would create the copies folder, free_stamp would treat the stamp as
                            // taken, and the run would use another folder than the one blocked
                            // here.
                            dir.write(fs::path("out") / fs::u8path("AI标题重命名_" + stamp) /
                                          fs::u8path("中风险图片"),
                                      "x");
                          }
                          // Counted before the script decides, so attempts that end in an
                          // exception are included.
                          ++calls;
                          const std::string name = path_text(image.filename());
                          // The index stops at the last entry: a script of four attempts is read
                          // at 0, 1, 2 and 3, while a script with a single Transport is read at 0
                          // for each of its four attempts.
                          const std::vector<Attempt>& script = s.attempts.at(name);
                          const Attempt& attempt =
                              script[std::min(tried[name]++, script.size() - 1)];
                          if (std::holds_alternative<Transport>(attempt)) {
                            // The raw message must not reach the page: the scenarios expect the
                            // friendly text 接口连接失败 in its place.
                            throw TitleTransportError("ConnectionResetError: reset");
                          }
                          if (const auto* refusal = std::get_if<Refusal>(&attempt)) {
                            throw Error(refusal->message);
                          }
                          const Answer& a = std::get<Answer>(attempt);
                          return Json{{"title", a.title}, {"risk", a.risk}};
                        },
                        .events = &events,
                        .clock = &clock,
                        .stop = &stop,
                        .program_folder = program};
    const TitleRunOutcome outcome = _run(inputs, seams);

    std::vector<std::string> logs;
    for (const std::string& line : s.logs) logs.push_back(filled(line, out, stamp));
    // Compares the whole list, so an extra line, a missing one or a changed order fails as well.
    EXPECT_EQ(events.logs(), logs) << s.name;
    EXPECT_EQ(outcome.successes, s.successes) << s.name;
    EXPECT_EQ(clock.waits, s.waits) << s.name;
    EXPECT_EQ(calls, s.calls) << s.name;
    // With the template gone the run fails in start(), before a row exists, so there is nothing to
    // compare by position.
    if (!s.remove_template) {
      // An ASSERT, because the loop below indexes three rows; a mismatch ends the test and the
      // remaining scenarios do not run.
      ASSERT_EQ(outcome.rows.size(), 3u) << s.name;
      for (std::size_t i = 0; i < 3; ++i) {
        // Checked even for failed and unprocessed images: a failure must not shift the rows after
        // it.
        EXPECT_EQ(outcome.rows[i].first, std::to_string(i + 1) + ".png") << s.name;
        if (!s.risks.empty()) {
          EXPECT_EQ(outcome.rows[i].second["risk"], filled(s.risks[i], out, stamp))
              << s.name << " row " << i;
        }
        if (!s.titles.empty()) {
          EXPECT_EQ(outcome.rows[i].second["title"], s.titles[i]) << s.name;
        }
      }
    }
    // Failures are flattened to "index|name|reason" so that a mismatch prints readable text.
    std::vector<std::string> failed;
    for (const TitleFailure& f : outcome.failed_rows) {
      failed.push_back(std::to_string(f.index) + "|" + f.file_name + "|" + f.reason);
    }
    std::vector<std::string> expected_failed;
    for (const std::string& f : s.failed_rows) expected_failed.push_back(filled(f, out, stamp));
    EXPECT_EQ(failed, expected_failed) << s.name;

    // Posts: a status before each image taken, its progress after it, the summary last.
    const std::vector<std::string> all = events.all();
    // Guards the indexing from the end just below.
    ASSERT_GE(all.size(), 3u) << s.name;
    // end() posts the summary as a log line, then as the status, then finished(), whatever
    // happened earlier, so the last three posts are the same in kind for each scenario.
    EXPECT_EQ(all[all.size() - 3], "log:" + summary(s.successes, 3 - s.successes)) << s.name;
    EXPECT_EQ(all[all.size() - 2], "status:" + summary(s.successes, 3 - s.successes)) << s.name;
    EXPECT_EQ(all.back(), "finished") << s.name;
    std::vector<std::string> posts;
    for (const std::string& event : all) {
      // Log lines were compared above; what is left is the status, progress and finished posts in
      // their order.
      if (!starts_with(event, "log:")) posts.push_back(event);
    }
    std::vector<std::string> expected_posts;
    // The number of images the run begins. A stop before the start or a missing template gives 0.
    // The scenario with a stop during a wait gives 2, since the stop falls in the wait for 2.png,
    // which still posts its progress, and 3.png is never begun. A scenario that stops at another
    // image needs a different number here.
    const int taken = s.stop_before || s.remove_template ? 0 : s.stop_at_wait != 0 ? 2 : 3;
    for (int i = 1; i <= taken; ++i) {
      expected_posts.push_back("status:正在分析 " + std::to_string(i) + "/3：" + std::to_string(i) +
                               ".png");
      // Progress follows a failed image just as it follows a titled one.
      expected_posts.push_back("progress:" + std::to_string(i));
    }
    expected_posts.push_back("status:" + summary(s.successes, 3 - s.successes));
    expected_posts.push_back("finished");
    EXPECT_EQ(posts, expected_posts) << s.name;
  }
}

// Runs with copies only, one image for each risk level and one that fails, and then looks for the
// files on disk rather than at the log.
TEST(TitleRunFiles, CopiesFailureListAndMovedSourcesLieWhereTheRunSays) {
  TempDir dir;
  TitleRunInputs inputs;
  for (const char* name : {"1.PNG", "2.png", "3.png", "4.png"}) {
    inputs.files.push_back(testing::write_png(dir / "input" / name));
  }
  // Neither folder level exists yet, so the run has to create the parents as well.
  inputs.output = dir / "out" / "deeper";
  inputs.options = rename_only();
  // 4.png is left out on purpose: the lambda below turns a missing answer into a failure.
  const std::map<std::string, Json> answers = {
      {"1.PNG", Json{{"title", "Low"}, {"risk", "风险等级：低"}}},
      {"2.png", Json{{"title", "Mid"}, {"risk", "风险等级：中"}}},
      {"3.png", Json{{"title", "High"}, {"risk", "风险等级：高"}}}};
  WaitRecorder clock;
  StopEvent stop;
  testing::RecordingEvents events;
  const TitleRunOutcome outcome = _run(inputs, {.title = [&](const fs::path& image) -> TitleResult {
                                                  const auto found =
                                                      answers.find(path_text(image.filename()));
                                                  if (found == answers.end())
                                                    throw Error("接口错误 HTTP 500：boom");
                                                  return found->second;
                                                },
                                                .events = &events,
                                                .clock = &clock,
                                                .stop = &stop,
                                                .program_folder = dir / "program"});
  const fs::path copies = inputs.output / fs::u8path("AI标题重命名_" + outcome.stamp);
  // A low-risk copy lies directly in the copies folder, while medium and high ones go into
  // subfolders. The source is 1.PNG, yet the copy's extension is expected in lower case.
  EXPECT_TRUE(fs::exists(copies / "Low.png"));
  EXPECT_TRUE(fs::exists(copies / fs::u8path("中风险图片/Mid.png")));
  EXPECT_TRUE(fs::exists(copies / fs::u8path("高风险图片/High.png")));
  // The low-risk source and the failed 4.png stay in place. The medium and high sources are moved
  // into subfolders of their own input folder, not into the output folder.
  EXPECT_TRUE(fs::exists(dir / "input/1.PNG"));
  EXPECT_TRUE(fs::exists(dir / fs::u8path("input/中风险图片/2.png")));
  EXPECT_TRUE(fs::exists(dir / fs::u8path("input/高风险图片/3.png")));
  EXPECT_TRUE(fs::exists(dir / "input/4.png"));
  // Compared byte for byte: a UTF-8 byte order mark, CRLF line ends and no line end after the last
  // entry. The 4 is the image's place in the input, not its place among the failures.
  EXPECT_EQ(read_file_bytes(inputs.output / fs::u8path("写标题失败清单_" + outcome.stamp + ".txt")),
            "\xEF\xBB\xBF以下图片已保留原始序号和表格位置，可单独补跑：\r\n\r\n4. 4.png | 接口错误 "
            "HTTP 500：boom");
  EXPECT_EQ(outcome.successes, 3);
}

// A file name on Linux is a string of bytes that need not be UTF-8. The run must still find the
// file under its own bytes but show a readable name in posts and in the list.
TEST(TitleRunFiles, ANameInAnotherEncodingIsShownInItsCharactersInLinesAndTheFailureList) {
  struct Case {
    const char* name;
    std::string file;
    std::string shown;
  };
  // In the second case no decoding fits, so each of the two bytes is expected as one U+FFFD
  // replacement character while the rest of the name is kept.
  const Case cases[] = {
      // "杯子_1.png" in GBK, as an archive unpacked on Linux leaves it.
      {"a GBK name", "\xB1\xAD\xD7\xD3_1.png", "杯子_1.png"},
      {"bytes that are no GBK either", "\xFF\xFE_1.png", "\uFFFD\uFFFD_1.png"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    TitleRunInputs inputs;
    // fs::path takes the bytes as they are here; fs::u8path is meant for UTF-8 text, which these
    // names are not.
    inputs.files.push_back(testing::write_png(dir / "input" / fs::path(c.file)));
    inputs.output = dir / "out";
    inputs.options = rename_only();
    WaitRecorder clock;
    StopEvent stop;
    testing::RecordingEvents events;
    const TitleRunOutcome outcome = _run(inputs, {.title = [](const fs::path&) -> TitleResult {
                                                    throw Error("接口错误 HTTP 500：boom");
                                                  },
                                                  .events = &events,
                                                  .clock = &clock,
                                                  .stop = &stop,
                                                  .program_folder = dir / "program"});
    bool status_seen = false;
    for (const std::string& event : events.all()) {
      // Applies to all posts, not just the log, because the status line shows the name as well.
      EXPECT_TRUE(is_valid_utf8(event)) << c.name << ": " << event;
      if (event == "status:正在分析 1/1：" + c.shown) status_seen = true;
    }
    EXPECT_TRUE(status_seen) << c.name;
    // With copies only, nothing is logged before the first image's result, so its failure is the
    // first line.
    EXPECT_EQ(events.logs().front(),
              "失败（已保留第 1 行）：" + c.shown + " · 接口错误 HTTP 500：boom")
        << c.name;
    const std::string list =
        read_file_bytes(inputs.output / fs::u8path("写标题失败清单_" + outcome.stamp + ".txt"));
    EXPECT_TRUE(is_valid_utf8(list)) << c.name;
    // The search includes the leading number and the separator, so the shown name must fill the
    // whole field.
    EXPECT_NE(list.find("1. " + c.shown + " | "), std::string::npos) << c.name << ": " << list;
  }
}

// Shows that the finishing steps are independent: the workbook step throws, yet the failure list
// is written and the risky source is moved.
TEST(TitleRunFiles, AWorkbookFailureStillWritesTheFailureListAndMovesTheSources) {
  TempDir dir;
  testing::write_both_templates(dir / "program");
  TitleRunInputs inputs;
  for (const char* name : {"1.png", "2.png"})
    inputs.files.push_back(testing::write_png(dir / "input" / name));
  inputs.output = dir / "out";
  inputs.platform = "TEMU";
  inputs.options = excel_only();
  WaitRecorder clock;
  StopEvent stop;
  testing::RecordingEvents events;
  const auto run = [&] {
    return _run(inputs, {.title = [](const fs::path& image) -> TitleResult {
                           if (image.filename() == "2.png") throw Error("接口错误 HTTP 400：bad");
                           return Json{{"title", "A"}, {"risk", "风险等级：高"}};
                         },
                         .events = &events,
                         .clock = &clock,
                         .stop = &stop,
                         .program_folder = dir / "program"});
  };
  // A disk that takes the short failure list but not a workbook makes its save fail.
  const TitleRunOutcome outcome = [&] {
    // The limit exists only while the run does: the templates and images are written before it,
    // and the assertions come after it. At 1000 bytes the list still fits but a workbook does not.
    const FileSizeLimit limit(1000);
    return run();
  }();
  const std::vector<std::string> logs = events.logs();
  ASSERT_GE(logs.size(), 4u);
  // The first two lines belong to the images, 1.png titled and 2.png failed, so the finishing
  // steps begin at index 2.
  EXPECT_TRUE(starts_with(logs[2], "任务异常：无法保存表格：")) << logs[2];
  EXPECT_TRUE(starts_with(logs[3], "失败清单已保存：")) << logs[3];
  EXPECT_EQ(logs[4], "已剪切 1 张原图到‘高风险图片’文件夹。");
  // 1.png was classified as high risk in the loop, and its move does not depend on the workbooks.
  EXPECT_TRUE(fs::exists(dir / fs::u8path("input/高风险图片/1.png")));
  // _write_excel throws before the counting loop is reached, and without copies nothing else adds
  // to the count, so the titled 1.png is reported among the failures.
  EXPECT_EQ(outcome.successes, 0) << "titled rows count only once the workbooks are written";
}

// Three runs share one output folder and one clock value, so each later run must notice the names
// left by the earlier ones and choose its stamp accordingly.
TEST(TitleRunFiles, RunsInTheSameSecondTakeTheNextFreeNames) {
  TempDir dir;
  testing::write_both_templates(dir / "program");
  TitleRunInputs inputs;
  inputs.output = dir / "out";
  inputs.platform = "TEMU";
  inputs.options = excel_only();
  inputs.options.rename = true;
  WaitRecorder clock;  // the same second for every run
  const std::string stamp = format_time(clock.now(), "%Y%m%d_%H%M%S");
  std::vector<std::string> stamps;
  for (const std::string run : {"1", "2", "3"}) {
    // One good and one bad image make each run leave all the kinds of output that carry the stamp:
    // two workbooks, a failure list and a copies folder. The inputs are kept apart by run.
    inputs.files = {testing::write_png(dir / ("input" + run) / "ok.png"),
                    testing::write_png(dir / ("input" + run) / "bad.png")};
    StopEvent stop;
    testing::RecordingEvents events;
    const TitleRunOutcome outcome =
        _run(inputs, {.title = [&](const fs::path& image) -> TitleResult {
                        if (image.filename() == "bad.png") throw Error("接口错误 HTTP 400：" + run);
                        return Json{{"title", "Title " + run}, {"risk", "风险等级：低"}};
                      },
                      .events = &events,
                      .clock = &clock,
                      .stop = &stop,
                      .program_folder = dir / "program"});
    stamps.push_back(outcome.stamp);
  }
  // The first run takes the plain stamp; numbering starts at 2, as there is no "_1".
  EXPECT_EQ(stamps, (std::vector<std::string>{stamp, stamp + "_2", stamp + "_3"}));
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    const std::string run = std::to_string(i + 1);
    const fs::path out = inputs.output;
    // Each run's own workbooks, failure list and copies, none replaced by a later run.
    for (const char* kind : {"完整结果", "纯低风险"}) {
      // Cell (2, 2) holds the title of the first image in both workbooks. The title contains the
      // run's number, so a workbook replaced by a later run would show the wrong one.
      const XlsxReader book = XlsxReader::from_file(
          out / fs::u8path("TEMU标题_" + std::string(kind) + "_" + stamps[i] + ".xlsx"));
      EXPECT_EQ(book.text(2, 2), "Title " + run) << kind << " " << run;
    }
    const std::string list =
        read_file_bytes(out / fs::u8path("写标题失败清单_" + stamps[i] + ".txt"));
    // The error text carries the run's number as well, which ties the list to its run.
    EXPECT_NE(list.find("接口错误 HTTP 400：" + run), std::string::npos) << list;
    EXPECT_TRUE(fs::exists(out / fs::u8path("AI标题重命名_" + stamps[i]) /
                           fs::u8path("Title " + run + ".png")))
        << run;
  }
}

/// A fake title service that resets one connection in ten.
TEST(TitleRunReliability, TenPercentResetsOverTwoHundredImages) {
  FakeService service;
  // Guards the request counts and the random engine, which the handler calls share.
  std::mutex mutex;
  std::map<std::string, int> requests_per_image;
  // The fixed seed yields the same sequence of draws each time, so the resets do not vary by
  // chance between test runs.
  std::mt19937 random(42);
  service.on("POST", "/title/v1/chat/completions", [&](const FakeRequest& request) {
    // The service learns which image is meant only from the prompt, so the name is cut out between
    // the marker and the end of its line. For img_7.png, the marker takes 12 bytes in UTF-8, and
    // the newline's position less `at` and 12 leaves the name's 9 bytes.
    const std::string prompt =
        request.json()["messages"][0]["content"][0]["text"].get<std::string>();
    const std::size_t at = prompt.find("文件名：");
    const std::string name =
        prompt.substr(at + std::string("文件名：").size(),
                      prompt.find('\n', at) - at - std::string("文件名：").size());
    std::lock_guard lock(mutex);
    // Counted before the draw, so a request that is then reset is included.
    ++requests_per_image[name];
    if (random() % 10 == 0) return FakeReply::connection_reset();
    // The answer is JSON text inside the message's content string, hence the dump() within the
    // outer JSON reply.
    const Json content = Json{{"title", "Title of " + name}, {"risk", "风险等级：低"}};
    return FakeReply::json(
        Json{{"choices", Json::array({Json{{"message", Json{{"content", content.dump()}}}}})}});
  });
  TempDir dir;
  testing::write_both_templates(dir / "program");
  // One small image is generated and then copied, which gives 200 distinct names without drawing
  // 200 pictures.
  const fs::path image = testing::write_png(dir / "source.png", 16, 16);
  TitleRunInputs inputs;
  for (int i = 1; i <= 200; ++i) {
    const fs::path copy = dir / "input" / ("img_" + std::to_string(i) + ".png");
    fs::create_directories(copy.parent_path());
    fs::copy_file(image, copy);
    inputs.files.push_back(copy);
  }
  inputs.output = dir / "out";
  inputs.platform = "TEMU";
  // The address leads to the fake service. The provider is the same name under which the key is
  // passed below, and the local host is given as trusted.
  inputs.config = Json{{"name", "fake"},
                       {"model", "m"},
                       {"provider", "openai"},
                       {"base_url", service.url("/title/v1/chat/completions")}};
  inputs.options = excel_only();
  WaitRecorder clock;
  StopEvent stop;
  testing::RecordingEvents events;
  const TitleRunOutcome outcome =
      _run(inputs, {.title = title_function(inputs, {{"openai", "k"}}, {"127.0.0.1"}),
                    .events = &events,
                    .clock = &clock,
                    .stop = &stop,
                    .program_folder = dir / "program"});
  ASSERT_EQ(outcome.rows.size(), 200u);
  EXPECT_EQ(requests_per_image.size(), 200u);
  int resets_seen = 0;
  for (const auto& [name, count] : requests_per_image) {
    // One attempt and at most three retries for each image.
    EXPECT_LE(count, 4) << name;
    // The first request is not a retry, so count - 1 is the number of repeats. For an image that
    // failed all four times this gives 3, one less than its resets.
    resets_seen += count - 1;
  }
  // Makes sure that the test really met resets. With one request in ten reset, about twenty are to
  // be expected among 200 images, so 5 leaves a wide margin.
  EXPECT_GT(resets_seen, 5);
  for (std::size_t i = 0; i < 200; ++i) {
    // Retries happen in place, so the rows must keep the input order.
    EXPECT_EQ(outcome.rows[i].first, "img_" + std::to_string(i + 1) + ".png");
  }
  const XlsxReader book = XlsxReader::from_file(
      inputs.output / fs::u8path("TEMU标题_完整结果_" + outcome.stamp + ".xlsx"));
  // The titles start in row 2, so 200 images end in row 201, with failed ones keeping their rows.
  EXPECT_EQ(book.last_row(), 201);
  // An image can still lose all four attempts, so the test asks only that each one is counted
  // once, as a success or as a failure.
  EXPECT_EQ(outcome.successes + static_cast<int>(outcome.failed_rows.size()), 200);
}

// A model without an address is handled like a lost connection, not as a refusal, so it goes
// through the full series of waits.
TEST(TitleRunReliability, AnEmptyAddressIsTriedFourTimes) {
  TempDir dir;
  testing::write_both_templates(dir / "program");
  TitleRunInputs inputs;
  inputs.files = {testing::write_png(dir / "input/1.png")};
  inputs.output = dir / "out";
  inputs.config = Json{{"name", "no address"}, {"model", "m"}, {"provider", "openai"}};
  inputs.options = excel_only();
  WaitRecorder clock;
  StopEvent stop;
  testing::RecordingEvents events;
  const TitleRunOutcome outcome =
      _run(inputs, {.title = title_function(inputs, {{"openai", "k"}}, {}),
                    .events = &events,
                    .clock = &clock,
                    .stop = &stop,
                    .program_folder = dir / "program"});
  // Three waits mean four attempts, as the last one is not followed by a wait.
  EXPECT_EQ(clock.waits, (std::vector<double>{2, 5, 10}));
  ASSERT_EQ(outcome.failed_rows.size(), 1u);
  EXPECT_EQ(outcome.failed_rows[0].reason, "接口连接失败");
}

}  // namespace
}  // namespace velmar::titles
