// The road a user takes through the real main window under Xvfb, against the fake image
// service on loopback, with clicks as generated events: home, a category, a playbook, the
// task page's folders, style and start, the results in every view that shows them, the
// task page's pause, stop and continue, and the editor road of a card without a category.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/run_window_test_support.h"
#include "base/atomic_file.h"
#include "base/json.h"
#include "images/test_support.h"
#include "records/settings_file.h"
#include "runs/resume_records.h"
#include "runs/round_scheduler.h"
#include "runs/run_control.h"

namespace velmar::testing {
namespace {

namespace fs = std::filesystem;
using Page = VisualWorkspace::Page;

/// The run clock of a test that acts between two submissions: a wait of `held_wait` seconds
/// or more (the interval after a submission; the scheduler's polls are shorter) is held until
/// open() or the run's stop; every wait then goes to a fast clock.
class IntervalGateClock : public Clock {
 public:
  explicit IntervalGateClock(double held_wait) : held_wait_(held_wait) {}
  double now() override { return fast_.now(); }
  double monotonic() override { return fast_.monotonic(); }
  bool sleep(double seconds, StopEvent* stop) override {
    if (seconds >= held_wait_) {
      std::unique_lock lock(mutex_);
      ++waiting_;
      while (!open_ && !(stop != nullptr && stop->is_set())) {
        changed_.wait_for(lock, std::chrono::milliseconds(10));
      }
      --waiting_;
    }
    return fast_.sleep(seconds, stop);
  }
  /// Lets every interval go, now and later.
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  /// Intervals held now.
  int waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  const double held_wait_;
  runs::test::FastClock fast_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int waiting_ = 0;
};

/// The bytes of every resume record of `output` (the batch records, the index) and of its
/// progress file, by path.
std::map<fs::path, std::string> record_bytes(const fs::path& output) {
  const runs::ResumePaths paths = runs::resume_paths(output);
  std::map<fs::path, std::string> files;
  for (const auto& entry : fs::directory_iterator(paths.folder))
    files[entry.path()] = read_file_bytes(entry.path());
  files[paths.status_file] = read_file_bytes(paths.status_file);
  return files;
}

/// The main window of a run test, driven as a user drives it.
class Road {
 public:
  explicit Road(FakeImageServiceOptions options = {.polls_until_done = 1}) : w(options) {
    w.app().main_window().vars().output_dir_var.set("");
    w.app().main_window().vars().input_dir_var.set("");
    EXPECT_TRUE(w.window->show_window());
  }

  VisualWorkspace& space() { return w.app().workspace(); }
  TaskPage& task() { return *space().task_page; }
  tk::Interp& interp() { return *w.window->interp; }

  /// A press of button 1 on `widget`, as a click gives it.
  void click(const std::string& path) {
    interp().call({"event", "generate", path, "<Button-1>"});
    settle();
  }
  void click(tk::Widget& widget) { click(widget.path()); }
  /// Adds a wider product photo (24 px) whose every send the service answers 503, without
  /// the route's failure limit ever ending the run.
  void never_accept_the_wider_photo() {
    w.app().seams().failure_threshold = [] { return 1000LL; };
    w.window->dir_.write("in/cup.png", fake_png_bytes(24, 24));
    w.service.decide_creations([](FakeImageEndpoint, const FakeRequest& request) {
      if (!sends_photo(request, 24)) return std::optional<FakeReply>();
      return std::optional<FakeReply>(
          FakeReply::json(Json{{"error", Json{{"message", "busy"}}}}, 503));
    });
  }
  void settle() {
    for (int i = 0; i < 3; ++i) w.pump_once();
  }
  Page shown() {
    settle();
    return space().shown_page();
  }

  /// The first widget below `root` that is a canvas showing the text `label`.
  std::string canvas_with_text(const std::string& root, const std::string& label) {
    for (const std::string& child : interp().call({"winfo", "children", root}).as_strings()) {
      if (interp().call({"winfo", "class", child}).str() == "Canvas") {
        for (const std::string& item : interp().call({child, "find", "all"}).as_strings())
          if (interp().call({child, "type", item}).str() == "text" &&
              interp().call({child, "itemcget", item, "-text"}).str() == label)
            return child;
      }
      const std::string below = canvas_with_text(child, label);
      if (!below.empty()) return below;
    }
    return "";
  }

  /// A catalog whose second home entry names no category, so that it opens the editor;
  /// the home page shown with it.
  void use_an_editor_card() {
    w.window->dir_.write("entry_catalog.json",
                         R"({"home": [{"name": "网页图片采集", "id": "collect"},
                                      {"name": "手动出图", "id": "manual"}]})");
    ASSERT_TRUE(w.app().entry_catalog()->_reload_entry_catalog_if_changed(true));
    space().show_home();
    settle();
  }

  /// Home → the first home card of a category → back → the image-to-image home → that
  /// category's card → its first named playbook → the task page.
  void open_task_page() {
    space().show_home();
    ASSERT_EQ(shown(), Page::kHome);
    click(*space().cards[1]);  // "图案裂变"
    ASSERT_EQ(shown(), Page::kImg2imgCategory);
    click(*space().playbook_page->category_back_btn);
    ASSERT_EQ(shown(), Page::kImg2imgHome);
    click(*space().img2img_home_page->cards[0]);
    ASSERT_EQ(shown(), Page::kImg2imgCategory);
    ASSERT_GE(space().playbook_page->playbook_cards.size(), 2U);
    click(*space().playbook_page->playbook_cards[1]->canvas);
    ASSERT_EQ(shown(), Page::kImg2imgTask);
    EXPECT_EQ(task().task_title().cget("-text").str(), "铁艺画裂变");
  }

  /// Chooses both folders through the task page's "浏览" buttons, the first style and its prompt.
  void fill_task_page() {
    w.dialogs().directory_answers = {w.input().string(), w.output().string()};
    const std::string browse_in = canvas_with_text(task().folder_card(0).path(), "浏览");
    const std::string browse_out = canvas_with_text(task().folder_card(1).path(), "浏览");
    ASSERT_FALSE(browse_in.empty());
    ASSERT_FALSE(browse_out.empty());
    click(browse_in);
    click(browse_out);
    EXPECT_EQ(task().folder_entry(0).entry().get(), w.input().string());
    EXPECT_EQ(task().folder_entry(1).entry().get(), w.output().string());
    EXPECT_EQ(w.app().main_window().vars().output_dir_var.get(), w.output().string());
    ASSERT_FALSE(task().task_style_cards().empty());
    click(*task().task_style_cards()[0]);
    EXPECT_EQ(task().task_selected_style_indices, std::vector<int>{0});
    // The custom style takes the prompt the user types in the first row.
    ASSERT_FALSE(task().task_prompt_texts().empty());
    task().task_prompt_texts()[0]->insert("1.0", "铁艺花纹，暖色");
  }

  /// The main preview grid's files.
  std::set<fs::path> previews() {
    return {w.app().main_window().preview_grid()->paths().begin(),
            w.app().main_window().preview_grid()->paths().end()};
  }
  std::set<fs::path> images() {
    const auto found = w.images();
    return {found.begin(), found.end()};
  }
  /// The toplevels of the media preview now open.
  std::vector<std::string> media_previews() {
    std::vector<std::string> found;
    for (const std::string& child : interp().call({"winfo", "children", "."}).as_strings())
      if (interp().call({"winfo", "class", child}).str() == "MediaPreview") found.push_back(child);
    return found;
  }

  RunWindow w;
};

TEST(MainRoad, ATaskPageRunSavesTheImagesAndEveryViewShowsThem) {
  Road r;
  ASSERT_NO_FATAL_FAILURE(r.open_task_page());
  ASSERT_NO_FATAL_FAILURE(r.fill_task_page());
  r.click(r.task().task_start_btn());
  EXPECT_TRUE(r.w.dialogs().calls.size() == 2U)
      << r.w.dialogs().calls.back().title << "|" << r.w.dialogs().calls.back().text;
  EXPECT_TRUE(r.w.app().run_worker_slot().alive());
  ASSERT_TRUE(r.w.wait_run_ended()) << r.w.run_log();

  // Two product photos were turned into images in the chosen output folder.
  const std::set<fs::path> made = r.images();
  ASSERT_GE(made.size(), 2U) << r.w.run_log();
  EXPECT_EQ(r.previews(), made);
  EXPECT_EQ(r.w.app().main_window().preview_grid()->cards().size(), made.size());

  // The task page's bar and preview follow the run once the mirror passed.
  ASSERT_TRUE(r.w.pump_until(
      [&] {
        tk::Progressbar& bar = r.task().task_progress();
        return std::stod(bar.cget("-maximum").str()) > 0 &&
               bar.cget("-value").str() == bar.cget("-maximum").str() &&
               r.task().task_preview_photos().size() == made.size();
      },
      20));
  EXPECT_EQ(r.task().task_status_var.get(), kEndedStatusText);

  // Home's recent works and the works page show them; a click opens the media preview.
  r.space().show_home();
  ASSERT_TRUE(r.w.pump_until([&] { return r.space().home_photos.size() == made.size(); }));
  r.space().show_all_works();
  r.settle();
  const std::vector<std::string> tiles = r.space().all_works_inner().winfo_children();
  ASSERT_EQ(tiles.size(), made.size());
  const auto parts = r.interp().call({"winfo", "children", tiles[0]}).as_strings();
  ASSERT_FALSE(parts.empty());
  EXPECT_TRUE(r.media_previews().empty());
  r.click(parts[0]);
  EXPECT_EQ(r.media_previews().size(), 1U);
}

TEST(MainRoad, ATaskPageRunWhoseTasksNeverCameDoesNotReadAsASuccess) {
  Road r;
  // The task of the wider of the two product photos fails its first send and its five
  // retries; the other succeeds.
  r.never_accept_the_wider_photo();
  ASSERT_NO_FATAL_FAILURE(r.open_task_page());
  ASSERT_NO_FATAL_FAILURE(r.fill_task_page());
  r.click(r.task().task_start_btn());
  ASSERT_TRUE(r.w.wait_run_ended()) << r.w.run_log();
  EXPECT_FALSE(r.images().empty()) << r.w.run_log();
  const long long unfinished = r.w.app().run_slot()->unfinished_at_end();
  EXPECT_EQ(unfinished, 1) << r.w.run_log();
  // The status line keeps the ended text and says how many tasks gave no image.
  ASSERT_TRUE(r.w.pump_until(
      [&] { return r.task().task_status_var.get() != std::string(kRunningStatusText); }, 20));
  EXPECT_EQ(r.task().task_status_var.get(), ended_status_with_unfinished(unfinished));
  EXPECT_TRUE(r.w.logged(runs::unfinished_tasks_log(unfinished)));
}

/// The run's image service as a full disk meets it: the first image that comes back fills
/// every folder under `output` that images are saved in (a file stands in its place), so that
/// its save and every later one fail; the records folder stays writable.
class FullDiskGenerator : public runs::ImageGenerator {
 public:
  FullDiskGenerator(std::unique_ptr<runs::ImageGenerator> real, fs::path output)
      : real_(std::move(real)), output_(std::move(output)) {}
  std::string generate_from_images(const std::vector<fs::path>& image_paths,
                                   const std::string& prompt,
                                   const ImageCallHooks& hooks) override {
    std::string bytes = real_->generate_from_images(image_paths, prompt, hooks);
    fill();
    return bytes;
  }
  std::string continue_task(const StoredTask& stored, const ImageCallHooks& hooks) override {
    return real_->continue_task(stored, hooks);
  }
  std::string generate_from_text(const std::string& prompt) override {
    return real_->generate_from_text(prompt);
  }
  std::string generate_from_text(const std::string& prompt, const ImageCallHooks& hooks) override {
    return real_->generate_from_text(prompt, hooks);
  }
  std::string size() const override { return real_->size(); }

 private:
  void fill() {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::vector<fs::path> folders;
    for (const fs::directory_entry& entry : fs::directory_iterator(output_)) {
      if (entry.is_directory() && entry.path().filename() != "VelmarAI任务记录") {
        folders.push_back(entry.path());
      }
    }
    for (const fs::path& folder : folders) {
      fs::rename(folder, fs::path(folder).concat(".aside"));
      write_file_bytes(folder, "no room");
    }
  }
  std::unique_ptr<runs::ImageGenerator> real_;
  fs::path output_;
};

TEST(MainRoad, ATaskPageRunWhoseImagesMeetAFullDiskPointsToTheImagesWaitingAtTheService) {
  Road r;
  // The wider photo's task is never accepted; the other's image comes back to a full disk.
  r.never_accept_the_wider_photo();
  runs::ImageGeneratorFactory real = r.w.app().seams().make_generator;
  r.w.app().seams().make_generator = [real, output = r.w.output()](const ImageClientSettings& c) {
    return std::make_unique<FullDiskGenerator>(real(c), output);
  };
  ASSERT_NO_FATAL_FAILURE(r.open_task_page());
  ASSERT_NO_FATAL_FAILURE(r.fill_task_page());
  r.click(r.task().task_start_btn());
  ASSERT_TRUE(r.w.wait_run_ended()) << r.w.run_log();
  EXPECT_TRUE(r.images().empty()) << r.w.run_log();
  EXPECT_EQ(r.w.app().run_slot()->unfinished_at_end(), 2) << r.w.run_log();
  EXPECT_EQ(r.w.app().run_slot()->at_service_at_end(), 1) << r.w.run_log();
  // Both the task page and the window log say that one paid image waits, and the way back.
  const std::string line =
      "生成任务已结束：2 个任务未能出图，其中 1 个已付费、在服务端等待，可点“继续未完成”取回。";
  ASSERT_TRUE(r.w.pump_until([&] { return r.task().task_status_var.get() == line; }, 20))
      << r.task().task_status_var.get() << "\n"
      << r.w.run_log();
  EXPECT_TRUE(
      r.w.logged("图生图任务结束：2 个任务未能出图，原因见运行日志。有 1 个已付费任务在"
                 "服务端等待取回，可点“继续未完成”取回，不会重新提交。"));
  EXPECT_TRUE(r.w.logged("本地保存失败：mug 第 1 张的图片已在服务端生成，task_id="))
      << r.w.app().main_window().panels().prompt_source().log_text().get();
}

TEST(MainRoad, TheTaskPageLineFollowsAPauseAStopAndTheRealEndOfTheRun) {
  // The run's waits pass at once while its time runs at the real rate: the held task stays
  // far below the 180 s to background waiting, which would free its slot for the next.
  runs::test::FastClock clock(1000, 1);
  Road r;
  r.w.app().seams().clock = &clock;
  ASSERT_NO_FATAL_FAILURE(r.open_task_page());
  ASSERT_NO_FATAL_FAILURE(r.fill_task_page());
  TaskPage& t = r.task();
  // Five products, one task at a time: the stop finds one sent and held, four not yet sent.
  for (const char* name : {"bag.png", "hat.png", "pen.png"})
    r.w.window->dir_.write(fs::path("in") / name, fake_png_bytes(16, 16));
  r.interp().call({t.param_control("并发数").path(), "set", "1"});
  r.w.service.hold_creations();
  r.click(t.task_start_btn());
  ASSERT_TRUE(r.w.app().run_worker_slot().alive());
  ASSERT_TRUE(r.w.pump_until([&] { return r.w.service.creations_held() == 1; })) << r.w.run_log();
  ASSERT_TRUE(r.w.pump_until([&] { return t.task_pause_btn().enabled(); }, 20));
  r.click(t.task_pause_btn());
  ASSERT_TRUE(r.w.pump_until(
      [&] { return t.task_status_var.get() == std::string(kPausedStatusText); }, 20));

  // A stopped run that still awaits its sent tasks says so, not that it has ended.
  r.click(t.task_stop_btn());
  ASSERT_TRUE(r.w.pump_until(
      [&] { return t.task_status_var.get() == std::string(kStoppingStatusText); }, 20));
  // "否" beside it: the close is refused through the message box, the record stays open.
  ASSERT_TRUE(r.w.pump_until([&] { return t.task_resume_btn().enabled(); }, 20));
  r.w.dialogs().message_answers.push_back(tk::MessageAnswer::no);
  r.click(t.task_resume_btn());
  ASSERT_FALSE(r.w.dialogs().calls.empty());
  EXPECT_EQ(r.w.dialogs().calls.back().title, "关闭任务");
  EXPECT_EQ(r.w.dialogs().calls.back().text, std::string(runs::CLOSE_WHILE_RUNNING_TEXT));
  EXPECT_NE(r.w.app().run_slot()->active_resume_batch_id(), std::optional<std::string>(""));

  // The held tasks report after the stop: their images move the bar and the previews, and at
  // the thread's end the line says how the run ended and how many tasks have no image.
  r.w.service.release_creations();
  ASSERT_TRUE(r.w.wait_run_ended()) << r.w.run_log();
  const std::set<fs::path> made = r.images();
  ASSERT_FALSE(made.empty()) << r.w.run_log();
  const long long left = r.w.app().run_slot()->unfinished_at_end();
  EXPECT_EQ(made.size(), 1u) << r.w.run_log();
  EXPECT_EQ(left, 4) << r.w.run_log();
  ASSERT_TRUE(r.w.pump_until(
      [&] {
        return t.task_status_var.get() != std::string(kStoppingStatusText) &&
               t.task_preview_photos().size() == made.size();
      },
      20));
  EXPECT_EQ(t.task_status_var.get(), ended_status(RunEndKind::stopped_by_user, left));
  tk::Progressbar& bar = t.task_progress();
  EXPECT_EQ(std::stod(bar.cget("-value").str()), static_cast<double>(made.size()));
  EXPECT_EQ(std::stod(bar.cget("-maximum").str()), static_cast<double>(made.size()) + left);
  EXPECT_EQ(r.previews(), made);
}

TEST(MainRoad, ABatchWithAPhotoNamedInGbkRunsAndContinuesFromTheStartButton) {
  // "杯子.png" with its name in GBK, as a zip archive unpacks it: not UTF-8.
  const std::string gbk_cup = "\xB1\xAD\xD7\xD3";
  runs::test::FastClock clock(1000, 1);
  Road r;
  r.w.app().seams().clock = &clock;
  r.w.window->dir_.write(fs::path("in") / (gbk_cup + ".png"), fake_png_bytes(20, 20));
  ASSERT_NO_FATAL_FAILURE(r.open_task_page());
  ASSERT_NO_FATAL_FAILURE(r.fill_task_page());
  TaskPage& t = r.task();
  // Three products, one task at a time: the stop finds one sent and held.
  r.interp().call({t.param_control("并发数").path(), "set", "1"});
  r.w.service.hold_creations();
  r.click(t.task_start_btn());
  ASSERT_TRUE(r.w.pump_until([&] { return r.w.service.creations_held() == 1; })) << r.w.run_log();
  ASSERT_TRUE(r.w.pump_until([&] { return t.task_stop_btn().enabled(); }, 20));
  r.click(t.task_stop_btn());
  r.w.service.release_creations();
  ASSERT_TRUE(r.w.wait_run_ended()) << r.w.run_log();
  const std::set<fs::path> first = r.images();
  ASSERT_EQ(first.size(), 1U) << r.w.run_log();
  EXPECT_EQ(r.w.app().run_slot()->unfinished_at_end(), 2) << r.w.run_log();

  // "继续未完成" → "是": the two tasks left are made, the photo named in GBK among them.
  r.w.dialogs().message_answers.push_back(tk::MessageAnswer::yes);
  ASSERT_TRUE(r.w.pump_until([&] { return t.task_resume_btn().enabled(); }, 20));
  r.click(t.task_resume_btn());
  ASSERT_TRUE(r.w.wait_run_ended()) << r.w.run_log();
  const std::set<fs::path> all = r.images();
  EXPECT_EQ(all.size(), 3U) << r.w.run_log();
  EXPECT_TRUE(std::includes(all.begin(), all.end(), first.begin(), first.end()));
  EXPECT_EQ(std::count_if(all.begin(), all.end(),
                          [&](const fs::path& p) {
                            return p.filename().string().starts_with(gbk_cup + "_");
                          }),
            1)
      << r.w.run_log();
  // The window log names the photo by its characters, never by escaped bytes.
  EXPECT_TRUE(r.w.logged("发送任务：杯子 第 "))
      << r.w.app().main_window().panels().prompt_source().log_text().get();
  EXPECT_EQ(r.w.service.tasks_created(), 3) << "an image was bought twice\n" << r.w.run_log();
  EXPECT_EQ(r.w.app().run_slot()->unfinished_at_end(), 0) << r.w.run_log();
  ASSERT_TRUE(
      r.w.pump_until([&] { return t.task_status_var.get() == std::string(kEndedStatusText); }, 20))
      << t.task_status_var.get() << "\n"
      << r.w.run_log();
  EXPECT_FALSE(r.w.logged("批量任务异常")) << r.w.run_log();
}

TEST(MainRoad, TheTaskPageLineSaysHowARunEndedAndWhatIsLeft) {
  struct Case {
    const char* name;
    std::function<void(Road&)> arrange;
    RunEndKind how;
    long long left;
    long long tasks;
    /// A window-log line the end must have written.
    std::string logged;
  };
  const Case cases[] = {
      {"the primary route's failure limit",
       [](Road& r) {
         test_client::ServicesGuard::set_threshold(2);
         r.w.app().seams().failure_threshold = [] { return 2LL; };
         r.w.service.decide_creations([](FakeImageEndpoint, const FakeRequest&) {
           return std::optional<FakeReply>(
               FakeReply::json(Json{{"error", Json{{"message", "busy"}}}}, 503));
         });
       },
       RunEndKind::stopped_by_program, 2, 2, "1K主线路已连续失败 2 次，已停止本批后续测试"},
      {"a cut-off photo whose header reads",
       [](Road& r) {
         r.w.window->dir_.write(
             "in/截断_1.jpg",
             test_images::encode(test_images::noise_rgb(200, 200), ".jpg").substr(0, 3000));
       },
       RunEndKind::finished, 1, 3,
       "未能出图：截断_1 第 1 张，参考图无法读取，未发送请求：截断_1.jpg"},
  };
  for (const Case& c : cases) {
    Road r;
    c.arrange(r);
    ASSERT_NO_FATAL_FAILURE(r.open_task_page()) << c.name;
    ASSERT_NO_FATAL_FAILURE(r.fill_task_page()) << c.name;
    TaskPage& t = r.task();
    r.click(t.task_start_btn());
    ASSERT_TRUE(r.w.wait_run_ended()) << c.name << "\n" << r.w.run_log();
    const std::string line = ended_status(c.how, c.left);
    ASSERT_TRUE(r.w.pump_until([&] { return t.task_status_var.get() == line; }, 20))
        << c.name << ": " << t.task_status_var.get() << "\n"
        << r.w.run_log();
    tk::Progressbar& bar = t.task_progress();
    EXPECT_EQ(std::stod(bar.cget("-value").str()), static_cast<double>(c.tasks - c.left)) << c.name;
    EXPECT_EQ(std::stod(bar.cget("-maximum").str()), static_cast<double>(c.tasks)) << c.name;
    EXPECT_TRUE(r.w.logged(c.logged)) << c.name;
  }
}

// The window's one button that saves the settings on demand is the task page's.
TEST(MainRoad, TheTaskPagesSaveButtonWritesTheChosenFoldersToTheSettingsFile) {
  Road r;
  ASSERT_NO_FATAL_FAILURE(r.open_task_page());
  ASSERT_NO_FATAL_FAILURE(r.fill_task_page());
  const std::string save = r.canvas_with_text(r.task().task_params_panel().path(), "保存设置");
  ASSERT_FALSE(save.empty());
  const std::size_t boxes = r.w.dialogs().calls.size();
  r.click(save);
  ASSERT_EQ(r.w.dialogs().calls.size(), boxes + 1);
  EXPECT_EQ(r.w.dialogs().calls.back().title, "已保存");
  const Json saved = parse_json(read_file_bytes(_settings_file()));
  EXPECT_EQ(saved["output_dir"], r.w.output().string());
  EXPECT_EQ(saved["input_dir"], r.w.input().string());
}

TEST(MainRoad, BackToTheCurrentTaskReopensTheTaskPageOfTheLastRunInItsMode) {
  Road r;
  ASSERT_NO_FATAL_FAILURE(r.open_task_page());
  ASSERT_NO_FATAL_FAILURE(r.fill_task_page());
  r.click(r.task().task_start_btn());
  ASSERT_TRUE(r.w.wait_run_ended());
  r.space().show_home();
  r.w.app().main_window().vars().work_mode_var.set("文生图");
  r.click(*r.space().nav_buttons[6]);  // "返回当前任务"
  EXPECT_EQ(r.shown(), Page::kImg2imgTask);
  EXPECT_EQ(r.w.app().main_window().vars().work_mode_var.get(), "图生图");
  EXPECT_EQ(r.task().task_title().cget("-text").str(), "铁艺画裂变");

  // The header's mode switch shows the editor without making it the current task.
  r.interp().call({"event", "generate",
                   r.w.app().main_window().panels().header().mode_switch().path(), "<Button-1>",
                   "-x", "200", "-y", "10"});  // "文生图"
  ASSERT_EQ(r.shown(), Page::kEditor);
  EXPECT_EQ(r.w.app().main_window().vars().work_mode_var.get(), "文生图");
  r.click(*r.space().nav_buttons[6]);
  EXPECT_EQ(r.shown(), Page::kImg2imgTask);
  EXPECT_EQ(r.w.app().main_window().vars().work_mode_var.get(), "图生图");

  // A task chosen from a home entry that opens the editor goes back to the editor.
  ASSERT_NO_FATAL_FAILURE(r.use_an_editor_card());
  r.click(*r.space().cards[1]);
  ASSERT_EQ(r.shown(), Page::kEditor);
  r.space().show_home();
  r.click(*r.space().nav_buttons[6]);
  EXPECT_EQ(r.shown(), Page::kEditor);
}

TEST(MainRoad, TheTaskPageButtonsPauseStopAndContinueWithoutSendingDoneImagesAgain) {
  // The interval after the first submission (the cost mode's second) is held until the
  // pause has been pressed.
  IntervalGateClock clock(1.0);
  Road r;
  r.w.app().seams().clock = &clock;
  ASSERT_NO_FATAL_FAILURE(r.open_task_page());
  ASSERT_NO_FATAL_FAILURE(r.fill_task_page());
  TaskPage& t = r.task();
  // Five products, sent one at a time.
  for (const char* name : {"bag.png", "hat.png", "pen.png"})
    r.w.window->dir_.write(fs::path("in") / name, fake_png_bytes(16, 16));
  r.interp().call({t.param_control("并发数").path(), "set", "1"});
  r.click(t.task_start_btn());
  ASSERT_TRUE(r.w.app().run_worker_slot().alive());
  ASSERT_TRUE(r.w.pump_until([&] { return clock.waiting() == 1; })) << r.w.run_log();
  ASSERT_TRUE(r.w.pump_until([&] { return t.task_pause_btn().enabled(); }));
  r.click(t.task_pause_btn());
  EXPECT_TRUE(r.w.app().run_slot()->pause_flag());
  ASSERT_TRUE(r.w.pump_until([&] { return t.task_pause_btn().label() == "继续"; }));
  clock.open();
  // While paused nothing more is submitted (what was under way may still finish).
  const auto submissions = [&] {
    const std::string log = r.w.run_log();
    std::size_t count = 0;
    for (std::size_t at = log.find("提交任务："); at != std::string::npos;
         at = log.find("提交任务：", at + 1))
      ++count;
    return count;
  };
  const std::size_t held = submissions();
  EXPECT_EQ(held, 1U) << r.w.run_log();
  r.w.pump_until([] { return false; }, 1.0);
  EXPECT_EQ(submissions(), held);

  // A stop while paused ends the run; what was submitted is still saved.
  r.click(t.task_stop_btn());
  EXPECT_TRUE(r.w.app().run_slot()->stop_flag());
  ASSERT_TRUE(r.w.wait_run_ended());
  const std::set<fs::path> first = r.images();
  EXPECT_LE(first.size(), held);
  const int created = r.w.service.tasks_created();

  // The page's buttons follow the run state on the mirror's next pass.
  ASSERT_TRUE(r.w.pump_until([&] { return t.task_resume_btn().enabled(); }));
  EXPECT_FALSE(t.task_stop_btn().enabled());
  // The continue question closed without a choice: nothing starts, nothing is written.
  const std::map<fs::path, std::string> records = record_bytes(r.w.output());
  const std::optional<std::string> batch = r.w.app().run_slot()->active_resume_batch_id();
  const std::size_t boxes = r.w.dialogs().calls.size();
  r.w.dialogs().message_answers.push_back(tk::MessageAnswer::dismissed);
  r.click(t.task_resume_btn());
  ASSERT_EQ(r.w.dialogs().calls.size(), boxes + 1);
  EXPECT_EQ(r.w.dialogs().calls.back().dialog, "ask_yes_no");
  EXPECT_EQ(r.w.dialogs().calls.back().title, std::string(runs::RESUME_QUESTION_TITLE));
  EXPECT_FALSE(r.w.app().run_worker_slot().alive());
  EXPECT_EQ(record_bytes(r.w.output()), records);
  EXPECT_EQ(r.w.app().run_slot()->active_resume_batch_id(), batch);

  // Continue: the question is answered yes; only the images not yet made are asked for.
  r.w.dialogs().message_answers.push_back(tk::MessageAnswer::yes);
  r.click(t.task_resume_btn());
  ASSERT_TRUE(r.w.app().run_worker_slot().alive());
  EXPECT_EQ(r.w.dialogs().calls.back().dialog, "ask_yes_no");
  ASSERT_TRUE(r.w.wait_run_ended()) << r.w.run_log();
  const std::set<fs::path> all = r.images();
  EXPECT_TRUE(std::includes(all.begin(), all.end(), first.begin(), first.end()));
  EXPECT_EQ(all.size(), 5U) << r.w.run_log();
  EXPECT_EQ(static_cast<std::size_t>(r.w.service.tasks_created() - created),
            all.size() - first.size())
      << "finished images were sent again";
}

TEST(MainRoad, ACardWithoutACategoryOpensTheEditorWhoseStartSavesTheImages) {
  Road r;
  ASSERT_NO_FATAL_FAILURE(r.use_an_editor_card());
  r.w.app().main_window().vars().prompt_source_mode_var.set("参考图出图");
  r.click(*r.space().cards[1]);
  ASSERT_EQ(r.shown(), Page::kEditor);
  EXPECT_EQ(r.w.app().main_window().vars().prompt_source_mode_var.get(), "手动10条提示词");
  EXPECT_EQ(r.w.app().main_window().vars().work_mode_var.get(), "图生图");

  r.w.app().main_window().vars().input_dir_var.set(r.w.input().string());
  r.w.app().main_window().vars().output_dir_var.set(r.w.output().string());
  r.w.press(r.w.bar().start_btn());
  ASSERT_TRUE(r.w.app().run_worker_slot().alive())
      << (r.w.dialogs().calls.empty() ? std::string() : r.w.dialogs().calls.back().text);
  ASSERT_TRUE(r.w.wait_run_ended());
  EXPECT_EQ(r.images().size(), 4U) << r.w.run_log();
  EXPECT_EQ(r.previews(), r.images());
}

/// The creation requests the fake has seen: their paths, without repeats.
std::set<std::string> creation_paths(RunWindow& w) {
  std::set<std::string> paths;
  for (const FakeRequest& request : w.service.api().requests())
    if (request.method == "POST" && request.path.starts_with("/v1/images/"))
      paths.insert(request.path);
  return paths;
}

// Every way into the image-to-image pages changes the work mode only as the header's switch
// does, so that the start runs the mode the screen shows; while a run goes on the pages open
// and the mode stays. The task page's start during a run writes nothing.
TEST(MainRoad, EveryWayIntoTheImagePagesStartsTheModeTheScreenShows) {
  const std::string edits = "/v1/images/edits";
  const std::string generations = "/v1/images/generations";
  struct WayIn {
    const char* name;
    /// Done before the user goes to "文生图": a task page run, for "返回当前任务".
    bool earlier_task_run;
    std::function<void(Road&)> go;
    /// The start is the task page's "开始生成"; else the editor's, reached by "返回当前任务".
    bool task_page_start;
    /// During the editor's run the way leads to the page of that run, the editor.
    bool to_the_live_run = false;
  };
  const WayIn ways[] = {
      {"category page", false, [](Road& r) { r.space().show_img2img_home(); }, false},
      {"playbook page", false, [](Road& r) { r.click(*r.space().cards[1]); }, false},
      {"task page", false, [](Road& r) { r.open_task_page(); }, true},
      {"返回当前任务", true, [](Road& r) { r.click(*r.space().nav_buttons[6]); }, true, true},
  };
  for (const WayIn& way : ways) {
    for (const bool during_run : {false, true}) {
      SCOPED_TRACE(std::string(way.name) + (during_run ? " during a run" : " idle"));
      Road r;
      ProductImageApp& app = r.w.app();
      MainWindowVariables& v = app.main_window().vars();
      tk::Text& box = app.main_window().panels().materials().text_prompt_text();
      if (way.earlier_task_run) {
        ASSERT_NO_FATAL_FAILURE(r.open_task_page());
        ASSERT_NO_FATAL_FAILURE(r.fill_task_page());
        r.click(r.task().task_start_btn());
        ASSERT_TRUE(r.w.wait_run_ended());
      }
      v.input_dir_var.set(r.w.input().string());
      v.output_dir_var.set(r.w.output().string());
      // The header's "文生图" and a prompt typed in the editor.
      r.interp().call({"event", "generate",
                       app.main_window().panels().header().mode_switch().path(), "<Button-1>", "-x",
                       "200", "-y", "10"});
      r.settle();
      ASSERT_EQ(v.work_mode_var.get(), "文生图");
      box.insert("1.0", "一只猫");
      if (during_run) {
        r.w.service.hold_creations();
        r.w.press(r.w.bar().start_btn());
        ASSERT_TRUE(r.w.pump_until([&] { return r.w.service.creations_held() > 0; }));
      }

      ASSERT_NO_FATAL_FAILURE(way.go(r));
      r.settle();
      const std::string mode = during_run ? "文生图" : "图生图";
      EXPECT_EQ(v.work_mode_var.get(), mode);
      EXPECT_EQ(r.w.text(r.w.bar().start_btn()), "开始" + v.work_mode_var.get());
      if (during_run && way.to_the_live_run) {
        // The editor's run lives: its page, not the task page of the earlier run.
        ASSERT_EQ(r.shown(), Page::kEditor);
      } else if (way.task_page_start) {
        ASSERT_EQ(r.shown(), Page::kImg2imgTask);
        if (during_run) {
          // The page's start is disabled while the run goes; a click that came before its
          // buttons were written reaches the bridge, which writes nothing.
          EXPECT_FALSE(r.task().task_start_btn().enabled());
          EXPECT_TRUE(r.task().task_stop_btn().enabled());
          r.task()._start_tertiary_generation();
          EXPECT_EQ(v.work_mode_var.get(), "文生图");
          EXPECT_EQ(box.get("1.0", "end-1c"), "一只猫");
          EXPECT_EQ(r.w.text(r.w.bar().start_btn()), "开始文生图");
        }
      }
      if (during_run) {
        r.w.service.release_creations();
        ASSERT_TRUE(r.w.wait_run_ended());
        if (way.to_the_live_run) {
          // With the run ended the same way leads back to the task page last used.
          ASSERT_NO_FATAL_FAILURE(way.go(r));
          r.settle();
          ASSERT_EQ(r.shown(), Page::kImg2imgTask);
        }
        if (way.task_page_start) {
          // The page's "继续未完成" continues an image run: it takes the mode first.
          ASSERT_TRUE(r.w.pump_until([&] { return r.task().task_resume_btn().enabled(); }, 20));
          r.w.dialogs().message_answers.push_back(tk::MessageAnswer::yes);
          r.click(r.task().task_resume_btn());
          ASSERT_TRUE(r.w.wait_run_ended());
          EXPECT_EQ(v.work_mode_var.get(), "图生图");
          for (const auto& call : r.w.dialogs().calls)
            EXPECT_NE(call.text, "‘继续未完成’只用于图生图批量任务。");
        }
      }
      r.w.service.api().clear_requests();
      if (way.task_page_start) {
        if (way.earlier_task_run) {
          ASSERT_TRUE(r.w.pump_until([&] { return r.task().task_start_btn().enabled(); }, 20));
        } else {
          ASSERT_NO_FATAL_FAILURE(r.fill_task_page());
        }
        r.task()._start_tertiary_generation();
        ASSERT_TRUE(r.w.wait_run_ended()) << r.w.run_log();
        EXPECT_EQ(creation_paths(r.w), std::set<std::string>{edits}) << r.w.run_log();
        EXPECT_EQ(v.work_mode_var.get(), "图生图");
        EXPECT_EQ(r.w.text(r.w.bar().start_btn()), "开始图生图");
        // The text of the mode left stays under that mode.
        EXPECT_EQ(app.main_window().mode_prompts()["文生图"], "一只猫");
      } else {
        r.click(*r.space().nav_buttons[6]);  // "返回当前任务"
        ASSERT_EQ(r.shown(), Page::kEditor);
        EXPECT_EQ(r.w.text(r.w.bar().start_btn()), "开始" + mode);
        r.w.press(r.w.bar().start_btn());
        ASSERT_TRUE(r.w.wait_run_ended()) << r.w.run_log();
        EXPECT_EQ(creation_paths(r.w),
                  std::set<std::string>{mode == "文生图" ? generations : edits})
            << r.w.run_log();
      }
    }
  }
}

}  // namespace
}  // namespace velmar::testing
