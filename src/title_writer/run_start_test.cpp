/*
 * Runs the page's start and stop against a fake title service, with a real worker thread and real
 * files in a temporary folder. A test fills the page, calls start(), and then plays the event loop
 * itself: the worker's posts wait in the application's queue until finish_run() drains them. What
 * a run did is then read from the page's log, status and buttons, from the requests the service
 * recorded and from the files in the output folder. The clock and the thread starter are copied
 * into a page as it is made, so a test that replaces them does so before make_page().
 */
#include <gtest/gtest.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "base/atomic_file.h"
#include "base/text.h"
#include "records/file_names.h"
#include "testing/fake_service.h"
#include "testing/held_gate.h"
#include "title_writer/test_support.h"
#include "titles/tables.h"
#include "titles/test_support.h"
#include "titles/xlsx_reader.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using title_writer_testing::PageFixture;

constexpr const char* kPath = "/title/v1/chat/completions";

/// A page with a fake title service named by the program folder's model file, both
/// templates and an input folder of three images.
class RunStart : public PageFixture {
 protected:
  FakeService service;

  // The reply is made from the request: the file name is cut out of the prompt and comes back in
  // the title, so "b2.png" yields "Title b2.png" and each title can be traced to its image.
  void SetUp() override {
    service.on("POST", kPath, [](const FakeRequest& request) {
      const std::string prompt =
          request.json()["messages"][0]["content"][0]["text"].get<std::string>();
      // The marker's length is taken in bytes, as find() counts them: four characters of three
      // bytes each in UTF-8, so the name starts 12 bytes after the marker does.
      const std::size_t at = prompt.find("文件名：") + std::string("文件名：").size();
      const std::string name = prompt.substr(at, prompt.find('\n', at) - at);
      // The answer is JSON within JSON: this object is dumped to a string and travels as the
      // message's content.
      const Json content = Json{{"title", "Title " + name}, {"risk", "风险等级：低"}};
      return FakeReply::json(
          Json{{"choices", Json::array({Json{{"message", Json{{"content", content.dump()}}}}})}});
    });
    dir.write("program/title_models.json",
              R"({"models": [{"name": "假模型", "model": "m", "base_url": ")" + service.url(kPath) +
                  R"("}], "builtin_prompts": {"TEMU": "文件里的TEMU提示"}})");
    titles::testing::write_both_templates(dir / "program");
    // The names tell the orders apart: plain byte order gives B1, b10, b2, while natural order
    // without regard to case gives B1, b2, b10.
    for (const char* name : {"b10.png", "b2.png", "B1.png"}) {
      titles::testing::write_png(dir / "input" / name);
    }
    // A file that is no image, which a run has to leave out: the progress maximum is expected to
    // be 3, not 4.
    dir.write("input/notes.txt", "x");
  }
  void fill_folders(TitleWriterPage& p) {
    // The blanks around the input path are there for start() to strip.
    p.input_var().set(" " + path_text(dir / "input") + " ");
    p.output_var().set(path_text(dir / "out"));
  }
  /// Pumps the posts until the run's thread has ended and every post has run.
  void finish_run(TitleWriterPage& p) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Both conditions are needed: the thread may have ended with its last posts still queued, and
    // an empty queue says nothing while the thread goes on. The deadline turns a run that hangs
    // into a failed assertion.
    while ((p.worker_alive() || app.queue.size() > 0) &&
           std::chrono::steady_clock::now() < deadline) {
      drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    drain();
    ASSERT_FALSE(p.worker_alive());
  }
  // Cuts the names out as the fake service does, in the order in which the requests were recorded.
  std::vector<std::string> names_requested() {
    std::vector<std::string> names;
    for (const FakeRequest& request : service.requests()) {
      const std::string prompt =
          request.json()["messages"][0]["content"][0]["text"].get<std::string>();
      const std::size_t at = prompt.find("文件名：") + std::string("文件名：").size();
      names.push_back(prompt.substr(at, prompt.find('\n', at) - at));
    }
    return names;
  }
};

TEST_F(RunStart, RefusalsComeOneAtATimeAndLeaveThePageAsItWas) {
  // The five flags in a row are excel, rename, remove_models, remove_template and only_subfolder.
  // So "true, false, false, true, false" in the last case means workbooks on, renaming off and the
  // template folder moved away.
  struct Case {
    const char* name;
    std::string input, output;
    bool excel = true, rename = false;
    bool remove_models = false, remove_template = false, only_subfolder = false;
    std::string message;
  };
  const std::string input = path_text(dir / "input");
  // The cases follow the order of the checks in start(). The first one breaks two rules at once
  // and still expects a single message, the one about the input. The relative "out" is never
  // written to, since each case ends in a refusal.
  const Case cases[] = {
      {"both empty", "", "", true, false, false, false, false, "请选择有效的图片文件夹。"},
      {"input is no folder", path_text(dir / "input/b2.png"), "out", true, false, false, false,
       false, "请选择有效的图片文件夹。"},
      {"output empty", input, "  ", true, false, false, false, false, "请选择保存文件夹。"},
      {"images only in sub-folders", path_text(dir / "nested"), "out", true, false, false, false,
       true, "所选文件夹没有支持的图片。"},
      {"no models", input, "out", true, false, true, false, false,
       "没有可用的标题模型，请先在管理端添加。"},
      {"no output kind", input, "out", false, false, false, false, false,
       "请至少勾选一种结果输出方式。"},
      {"missing template with workbooks on", input, "out", true, false, false, true, false,
       "缺少标题模板：TEMU标题格式.xlsx"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir / "program_saved");
    if (c.only_subfolder) titles::testing::write_png(dir / "nested/sub/x.png");
    // Files are moved away before the page is made and put back at the end of the round, so that
    // the next case finds a complete program folder.
    if (c.remove_models) fs::rename(dir / "program/title_models.json", dir / "models_saved.json");
    if (c.remove_template) fs::rename(dir / "program/title_templates", dir / "templates_saved");
    // The fixture's application serves all the rounds, so without this the count below would
    // include earlier refusals.
    app.recorded.calls.clear();
    TitleWriterPage& p = make_page();
    p.input_var().set(c.input);
    p.output_var().set(c.output);
    p.excel_var().set(c.excel);
    p.rename_var().set(c.rename);
    p.start();
    ASSERT_EQ(app.recorded.calls.size(), 1u) << c.name;
    EXPECT_EQ(app.recorded.calls[0].title, "提示") << c.name;
    EXPECT_EQ(app.recorded.calls[0].text, c.message) << c.name;
    EXPECT_EQ(app.recorded.calls[0].kind, tk::MessageKind::warning) << c.name;
    EXPECT_EQ(app.recorded.calls[0].parent, p.path()) << c.name;
    EXPECT_TRUE(p.start_btn().enabled()) << c.name;
    EXPECT_EQ(p.progress().cget("-value").as_double(), 0.0) << c.name;
    EXPECT_FALSE(p.worker_alive()) << c.name;
    if (c.remove_models) fs::rename(dir / "models_saved.json", dir / "program/title_models.json");
    if (c.remove_template) fs::rename(dir / "templates_saved", dir / "program/title_templates");
  }
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(RunStart, ARunTitlesTheFolderInNaturalOrderAndPostsItsProgress) {
  TitleWriterPage& p = make_page();
  fill_folders(p);
  p.rename_var().set(true);
  // The blanks are stripped and the prefix is joined to the title with one space: "Title B1.png"
  // becomes "New Title B1.png".
  p.prefix_var().set("  New  ");
  p.stop();  // a stop while no run goes is cleared by the next start
  p.start();
  // These states hold even if the worker is already done, because its finished() call stays queued
  // until finish_run() drains it.
  EXPECT_FALSE(p.start_btn().enabled());
  EXPECT_TRUE(p.stop_btn().enabled()) << "the stop goes with the run";
  EXPECT_EQ(p.progress().cget("-maximum").as_double(), 3.0);
  finish_run(p);
  EXPECT_FALSE(p.stop_btn().enabled()) << "nothing left to stop";

  EXPECT_EQ(names_requested(), (std::vector<std::string>{"B1.png", "b2.png", "b10.png"}));
  EXPECT_EQ(service.requests().at(0).header("Authorization"), "Bearer key-openai");
  EXPECT_TRUE(starts_with(
      service.requests().at(0).json()["messages"][0]["content"][0]["text"].get<std::string>(),
      titles::DEFAULT_INSTRUCTION));
  const std::string log = p.log().get();
  EXPECT_NE(log.find("已分析：B1.png → New Title B1.png"), std::string::npos) << log;
  EXPECT_NE(log.find("完成：b10.png → New Title b10.png"), std::string::npos) << log;
  EXPECT_NE(log.find("完整表格已保存："), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with("任务结束：成功 3 条，失败/未处理 0 条。\n")) << log;
  EXPECT_EQ(p.status_var().get(), "任务结束：成功 3 条，失败/未处理 0 条。");
  EXPECT_TRUE(p.start_btn().enabled());
  EXPECT_EQ(p.progress().cget("-value").as_double(), 3.0);
  bool found_book = false;
  // The rest of the workbook's name varies from run to run, so the folder is searched for the
  // fixed beginning.
  for (const auto& entry : fs::directory_iterator(dir / "out")) {
    if (path_text(entry.path().filename()).starts_with("TEMU标题_完整结果_")) {
      found_book = true;
      EXPECT_EQ(titles::XlsxReader::from_file(entry.path()).text(2, 1), "B1.png");
    }
  }
  EXPECT_TRUE(found_book);
}

TEST_F(RunStart, KeysAreReadAtEachStartAndABuiltinPromptComesFromTheModelFile) {
  TitleWriterPage& p = make_page();
  fill_folders(p);
  p.system_prompt_var().set("TEMU");
  p.system_prompt_box().event_generate("<<ComboboxSelected>>");
  p.start();
  finish_run(p);
  // The text from the model file comes first, then a blank line and the file name; the default
  // instruction does not appear before it.
  EXPECT_TRUE(starts_with(
      service.requests().at(0).json()["messages"][0]["content"][0]["text"].get<std::string>(),
      "文件里的TEMU提示\n\n文件名："));
  // The same page is used for the second run, so the new key can only arrive if start() asks the
  // application again. Clearing the requests makes at(0) the first one of that run.
  app.keys["openai"] = "rotated-key";
  service.clear_requests();
  p.start();
  finish_run(p);
  ASSERT_FALSE(service.requests().empty());
  EXPECT_EQ(service.requests().at(0).header("Authorization"), "Bearer rotated-key");
}

TEST_F(RunStart, AStartDuringARunOnlyTellsThatARunIsGoing) {
  service.on("POST", kPath, [](const FakeRequest&) {
    FakeReply slow = FakeReply::json(Json{
        {"choices", Json::array({Json{{"message", Json{{"content", "{\"title\": \"T\"}"}}}}})}});
    // The delay keeps the first run alive while the second start and the stop are tried.
    slow.delay = 0.3;
    return slow;
  });
  TitleWriterPage& p = make_page();
  fill_folders(p);
  p.start();
  ASSERT_TRUE(p.worker_alive());
  // This call returns at the first check, before the stop event is cleared or a button changes, so
  // it does not disturb the run.
  p.start();
  ASSERT_EQ(app.recorded.calls.size(), 1u);
  EXPECT_EQ(app.recorded.calls[0].text, "标题任务正在运行。");
  EXPECT_EQ(app.recorded.calls[0].kind, tk::MessageKind::info);
  p.stop_btn().event_generate("<Button-1>");  // the stop button acts during the run
  EXPECT_TRUE(p.stop_requested());
  EXPECT_EQ(p.status_var().get(), "正在停止，已提交的当前图片处理完后结束。");
  // The run's summary must replace the text that stop() put in the status, which the prefix check
  // on the status below confirms.
  finish_run(p);
  EXPECT_TRUE(p.log().get().find("失败/未处理") != std::string::npos);
  EXPECT_EQ(p.status_var().get().rfind("任务结束：", 0), 0u);
}

TEST_F(RunStart, ANameInAnotherEncodingReachesTheLogStatusAndFailureListInItsCharacters) {
  // Every request fails, so the name has to pass through the failure line of the log and the
  // failure list file.
  service.on("POST", kPath, FakeReply::json(Json{{"error", Json{{"message", "bad"}}}}, 400));
  // "杯子_1.png" in GBK, as an archive unpacked on Linux leaves it.
  titles::testing::write_png(dir / "gbk" / fs::path("\xB1\xAD\xD7\xD3_1.png"));
  TitleWriterPage& p = make_page();
  p.input_var().set(path_text(dir / "gbk"));
  p.output_var().set(path_text(dir / "out"));
  p.start();
  finish_run(p);
  EXPECT_TRUE(p.start_btn().enabled());
  EXPECT_FALSE(p.stop_btn().enabled());
  const std::string shown = "杯子_1.png";
  const std::string log = p.log().get();
  // The raw bytes of the name are not UTF-8. If they reached the log unconverted, this check would
  // fail.
  EXPECT_TRUE(is_valid_utf8(log));
  EXPECT_NE(log.find("失败（已保留第 1 行）：" + shown + " · "), std::string::npos) << log;
  EXPECT_EQ(p.status_var().get(), "任务结束：成功 0 条，失败/未处理 1 条。");
  // The lists are counted so that a missing file fails the test too; the checks inside the loop
  // alone would pass on an empty folder.
  int lists = 0;
  for (const auto& entry : fs::directory_iterator(dir / "out")) {
    if (!path_text(entry.path().filename()).starts_with("写标题失败清单_")) continue;
    ++lists;
    const std::string list = read_file_bytes(entry.path());
    EXPECT_TRUE(is_valid_utf8(list));
    EXPECT_NE(list.find("1. " + shown + " | "), std::string::npos) << list;
  }
  EXPECT_EQ(lists, 1);
}

TEST_F(RunStart, ARunWhoseStampCannotBeTakenEndsWithItsSummaryAndTheButtonsBack) {
  /// A clock that cannot tell the time of day.
  class BrokenClock : public FakeClock {
   public:
    double now() override { throw Error("时钟不可用"); }
  } broken;
  // Set before make_page(), since settings() copies the pointer into the page.
  clock = &broken;
  TitleWriterPage& p = make_page();
  fill_folders(p);
  p.start();
  finish_run(p);
  const std::string log = p.log().get();
  // The error ends the work but not the reporting: the log gets the reason, then the summary
  // counts all three images as not processed, and finished() still restores the buttons.
  EXPECT_NE(log.find("任务异常：时钟不可用\n"), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with("任务结束：成功 0 条，失败/未处理 3 条。\n")) << log;
  EXPECT_EQ(p.status_var().get(), "任务结束：成功 0 条，失败/未处理 3 条。");
  EXPECT_TRUE(p.start_btn().enabled());
  EXPECT_FALSE(p.stop_btn().enabled());
  // The stamp is taken before the first request, so a clock that fails costs none.
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(RunStart, AThreadTheSystemCannotStartLeavesThePageReadyForTheNextStart) {
  int starts = 0;
  // The first call throws what a system out of threads would throw; later calls start a real
  // thread. The counter lives in the test and is captured by reference.
  start_thread = [&starts](std::string name, std::function<void()> body) {
    if (++starts == 1)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    start_program_thread(std::move(name), std::move(body));
  };
  TitleWriterPage& p = make_page();
  fill_folders(p);
  p.start();
  drain();
  EXPECT_TRUE(p.start_btn().enabled());
  EXPECT_FALSE(p.stop_btn().enabled());
  EXPECT_FALSE(p.worker_alive());
  // A Tk text widget ends with a newline of its own, which "end-1c" leaves out, so the one message
  // gives one line.
  const std::vector<std::string> lines = splitlines(p.log().get("1.0", "end-1c"));
  ASSERT_EQ(lines.size(), 1u) << p.log().get();
  EXPECT_TRUE(lines[0].starts_with("标题任务无法启动：")) << lines[0];
  EXPECT_TRUE(service.requests().empty());
  // The next start runs.
  p.start();
  // A start that failed must not leave the worker slot counted as busy, or this second start would
  // be refused with the message about a running task.
  EXPECT_TRUE(app.recorded.calls.empty()) << "no run is said to be going";
  finish_run(p);
  EXPECT_EQ(service.requests().size(), 3u);
  EXPECT_EQ(p.status_var().get(), "任务结束：成功 3 条，失败/未处理 0 条。");
  EXPECT_TRUE(p.start_btn().enabled());
}

TEST_F(RunStart, ARunOutlivingItsPageNoLongerPostsToTheApplicationsQueue) {
  // The title requests are held until the page is gone.
  HeldGate requests;
  service.on("POST", kPath, [&requests](const FakeRequest&) {
    // Blocks the service's answer until release(), which keeps the worker inside its first
    // request.
    requests.pass();
    return FakeReply::json(Json{
        {"choices", Json::array({Json{{"message", Json{{"content", "{\"title\": \"T\"}"}}}}})}});
  });
  TitleWriterPage& p = make_page();
  fill_folders(p);
  p.start();
  // Without this wait the page could be gone before the run sent anything, and the count of one
  // request below would not hold.
  ASSERT_TRUE(requests.wait_arrivals(1));
  // The handle is taken while the page exists, since p dangles after the reset and the end of the
  // run still has to be awaited.
  const std::shared_ptr<runs::WorkerLiveness> run = p.worker_handle();
  ASSERT_NE(run, nullptr);
  // The window closes while the request is in flight; the run ends after it, and the
  // application's queue (which may end with the window) receives nothing more.
  page.reset();
  // Drops the calls queued before the page ended without running them, because they point at the
  // page. What the queue holds after this can only have been posted later.
  app.queue.take_all();
  requests.release();
  ASSERT_TRUE(run->wait_ended(std::chrono::seconds(30)));
  // Three images were listed but only the held request was sent: the run saw the stop before it
  // came to the second.
  EXPECT_EQ(service.requests().size(), 1u) << "the page's end stopped the run";
  EXPECT_EQ(app.queue.size(), 0u);
}

}  // namespace
}  // namespace velmar
