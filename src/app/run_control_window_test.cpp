// The main window's run bar against the fake image service, under Xvfb: a start saves every
// image and hands it to the previews, pause and continue, stop, the continue question, a
// window destroyed while its run goes on, and the text-to-image mode.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "app/run_window_test_support.h"
#include "runs/resume_records.h"
#include "runs/run_control.h"
#include "testing/fake_video_service.h"
#include "video/test_support.h"

namespace velmar::testing {
namespace {

namespace fs = std::filesystem;

std::set<fs::path> as_set(const std::vector<fs::path>& paths) {
  return std::set<fs::path>(paths.begin(), paths.end());
}

/// The run bar's four buttons as "start/resume/pause(text)/stop" states.
std::string buttons(RunWindow& w) {
  RunBar& b = w.bar();
  return w.state(b.start_btn()) + "/" + w.state(b.resume_btn()) + "/" + w.state(b.pause_btn()) +
         "(" + w.text(b.pause_btn()) + ")/" + w.state(b.stop_btn());
}

constexpr const char* RUNNING = "disabled/disabled/normal(暂停)/normal";
constexpr const char* IDLE = "normal/normal/disabled(暂停)/disabled";

TEST(RunControlWindow, StartSavesEveryImageAndHandsItToThePreviews) {
  RunWindow w;
  EXPECT_EQ(buttons(w), IDLE);
  w.press(w.bar().start_btn());
  EXPECT_EQ(buttons(w), RUNNING);
  EXPECT_EQ(w.app().run_slot()->active_generation_run_id(), 1);
  ASSERT_TRUE(w.wait_run_ended());

  // Two products and two prompts: four images, each shown once.
  EXPECT_EQ(w.images().size(), 4U) << w.run_log();
  EXPECT_EQ(as_set(w.saved()), as_set(w.images()));
  EXPECT_EQ(w.saved().size(), 4U);
  EXPECT_EQ(buttons(w), IDLE);
  tk::Progressbar& bar = w.bar().progress();
  EXPECT_EQ(std::stod(bar.cget("-value").str()), std::stod(bar.cget("-maximum").str()));
  EXPECT_EQ(w.state(w.bar().batch_query_btn()), "disabled");
  EXPECT_TRUE(w.dialogs().calls.empty());
}

TEST(RunControlWindow, ARunsSavedImagesFillThePreviewGridOnTheEventLoop) {
  RunWindow w;
  ProductImageApp& app = w.app();
  // Every saved result must reach the grid from the event-loop thread.
  const std::thread::id loop = std::this_thread::get_id();
  std::atomic<int> off_loop{0};
  auto saved = app.seams().result_saved;
  app.seams().result_saved = [&, saved](const fs::path& path) {
    if (std::this_thread::get_id() != loop) ++off_loop;
    saved(path);
  };
  w.press(w.bar().start_btn());
  ASSERT_TRUE(w.wait_run_ended());
  ASSERT_EQ(w.images().size(), 4U) << w.run_log();
  EXPECT_EQ(off_loop.load(), 0);
  EXPECT_EQ(as_set(app.main_window().preview_grid()->paths()), as_set(w.images()));
  EXPECT_EQ(app.main_window().preview_grid()->total(), 4);
  ASSERT_EQ(app.main_window().preview_grid()->cards().size(), 4U);
  EXPECT_EQ(app.main_window().panels().results().main_preview_frame().winfo_children().size(), 4U);
  for (std::size_t i = 0; i < 4; ++i) {
    const PreviewCard& card = *app.main_window().preview_grid()->cards()[i];
    EXPECT_EQ(card.number, static_cast<std::int64_t>(i) + 1);
    EXPECT_EQ(card.path, app.main_window().preview_grid()->paths()[i]);
    EXPECT_EQ(card.sequence->cget("-text").str(), "第 " + std::to_string(i + 1) + " 个");
    EXPECT_EQ(card.name->cget("-text").str(), card.path.filename().string());
    EXPECT_FALSE(card.image->cget("-image").str().empty());
  }
}

TEST(RunControlWindow, AFailedInputCheckShowsItsBoxAndChangesNothing) {
  RunWindow w;
  w.app().main_window().vars().input_dir_var.set((w.input() / "missing").string());
  w.press(w.bar().start_btn());
  ASSERT_EQ(w.dialogs().calls.size(), 1U);
  EXPECT_EQ(w.dialogs().calls[0].kind, tk::MessageKind::warning);
  EXPECT_EQ(w.dialogs().calls[0].title + "|" + w.dialogs().calls[0].text,
            "输入错误|输入文件夹不存在。");
  EXPECT_EQ(buttons(w), IDLE);
  EXPECT_EQ(w.app().run_slot()->active_generation_run_id(), 0);
  EXPECT_FALSE(fs::exists(w.output()));
}

TEST(RunControlWindow, PauseHoldsTheRunAndAStartOnlyLiftsThePause) {
  RunWindow w;
  // No image is made until the pause has been pressed and lifted.
  w.service.hold_creations();
  w.press(w.bar().start_btn());
  ASSERT_TRUE(w.pump_until([&] { return w.service.creations_held() > 0; })) << w.run_log();
  w.press(w.bar().pause_btn());
  EXPECT_TRUE(w.app().run_slot()->pause_flag());
  EXPECT_EQ(w.text(w.bar().pause_btn()), "继续");
  EXPECT_TRUE(w.logged(std::string(runs::PAUSED_LOG)));

  // A start while paused (the task page's start; the run bar's is disabled) starts
  // nothing: it continues the same run.
  w.app().start_generation(false);
  EXPECT_FALSE(w.app().run_slot()->pause_flag());
  EXPECT_EQ(w.text(w.bar().pause_btn()), "暂停");
  EXPECT_TRUE(w.logged(std::string(runs::RESUMED_FROM_PAUSE_LOG)));
  EXPECT_EQ(w.app().run_slot()->active_generation_run_id(), 1);

  w.press(w.bar().pause_btn());
  w.press(w.bar().pause_btn());
  EXPECT_TRUE(w.logged(std::string(runs::CONTINUED_LOG)));
  EXPECT_FALSE(w.app().run_slot()->pause_flag());
  w.service.release_creations();
  ASSERT_TRUE(w.wait_run_ended());
  EXPECT_EQ(w.images().size(), 4U);
  EXPECT_EQ(buttons(w), IDLE);
}

TEST(RunControlWindow, ImagesSavedDuringAPauseMoveTheBar) {
  // The run's time at the real rate: the two held tasks stay far from the move to background
  // waiting (180 s), which would free their places.
  RunWindow w;
  w.run_time_at_real_rate();
  w.app().main_window().vars().concurrency_var.set(2);
  // Two of the four tasks are with the service when the pause comes: their replies are held
  // until the pause holds.
  w.service.hold_creations();
  w.press(w.bar().start_btn());
  const auto sent = [&] {
    int count = 0;
    for (const FakeRequest& request : w.service.api().requests())
      if (request.method == "POST") ++count;
    return count;
  };
  ASSERT_TRUE(w.pump_until([&] { return w.service.creations_held() == 2; }, 60)) << w.run_log();
  w.press(w.bar().pause_btn());
  w.service.release_creations();
  ASSERT_TRUE(w.pump_until([&] { return w.images().size() == 2u; }, 60)) << w.run_log();
  // Still paused, nothing more sent: the bar follows the saved images.
  EXPECT_TRUE(
      w.pump_until([&] { return w.bar().progress().cget("-value").as_double() == 2.0; }, 30));
  EXPECT_TRUE(w.app().run_slot()->pause_flag());
  EXPECT_EQ(w.text(w.bar().pause_btn()), "继续");
  EXPECT_EQ(sent(), 2);
  w.press(w.bar().pause_btn());
  ASSERT_TRUE(w.wait_run_ended());
  EXPECT_EQ(w.images().size(), 4u);
}

TEST(RunControlWindow, StopResetsTheButtonsAtOnceAndAnOlderRunsEndLeavesTheNewerOne) {
  RunWindow w;
  // The first run's creations are held until the second run has started; the second's
  // until the first has ended.
  w.service.hold_creations();
  w.press(w.bar().start_btn());
  const std::shared_ptr<runs::WorkerLiveness> first = w.app().run_slot()->worker();
  ASSERT_TRUE(w.pump_until([&] { return w.app().current_run_log_file().has_value(); }));
  // Every creation of the first run (two photos, two prompts) is held before the stop: one
  // sent after the release below would be held again and keep the first run alive.
  ASSERT_TRUE(w.pump_until([&] { return w.service.creations_held() == 4; })) << w.run_log();
  w.press(w.bar().stop_btn());
  EXPECT_EQ(buttons(w), IDLE);
  EXPECT_TRUE(w.app().run_slot()->stop_flag());
  EXPECT_NE(w.run_log().find(std::string(runs::STOPPED_RUN_LOG)), std::string::npos);

  // A start beside the stopping run goes on at once with the next run id.
  w.press(w.bar().start_btn());
  EXPECT_EQ(w.app().run_slot()->active_generation_run_id(), 2);
  EXPECT_EQ(buttons(w), RUNNING);
  w.service.release_held_creations();
  ASSERT_TRUE(w.pump_until([&] { return !first->alive(); }));
  w.pump_once();
  // The newer run waits for the older one's records, then sends its own requests.
  ASSERT_TRUE(w.app().run_worker_slot().alive());
  EXPECT_EQ(buttons(w), RUNNING);
  w.service.release_creations();
  ASSERT_TRUE(w.wait_run_ended());
  EXPECT_EQ(buttons(w), IDLE);
}

TEST(RunControlWindow, TheContinueQuestionContinuesOrCloses) {
  RunWindow w;
  w.press(w.bar().start_btn());
  ASSERT_TRUE(w.wait_run_ended());
  const std::size_t creations = w.service.api().requests().size();

  // Yes: the latest batch goes on; everything in it is done, so nothing is sent again.
  w.dialogs().message_answers.push_back(tk::MessageAnswer::yes);
  w.press(w.bar().resume_btn());
  ASSERT_GE(w.dialogs().calls.size(), 1U);
  EXPECT_EQ(w.dialogs().calls[0].kind, tk::MessageKind::yesno);
  EXPECT_EQ(w.dialogs().calls[0].title, std::string(runs::RESUME_QUESTION_TITLE));
  EXPECT_EQ(w.dialogs().calls[0].text, std::string(runs::RESUME_QUESTION_TEXT));
  EXPECT_EQ(w.app().run_slot()->active_generation_run_id(), 2);
  ASSERT_TRUE(w.wait_run_ended());
  EXPECT_EQ(w.service.api().requests().size(), creations);
  EXPECT_EQ(w.images().size(), 4U);
  // The run's notice reaches the window as a box shown on the event loop.
  ASSERT_EQ(w.dialogs().calls.size(), 2U);
  EXPECT_EQ(w.dialogs().calls[1].kind, tk::MessageKind::info);
  EXPECT_EQ(w.dialogs().calls[1].title + "|" + w.dialogs().calls[1].text,
            "任务已结束|上次任务已经全部完成，没有未完成项。");

  // No: the batch is closed with its own box; no run starts.
  w.dialogs().calls.clear();
  w.dialogs().message_answers.push_back(tk::MessageAnswer::no);
  w.press(w.bar().resume_btn());
  ASSERT_EQ(w.dialogs().calls.size(), 2U);
  EXPECT_EQ(w.dialogs().calls[1].kind, tk::MessageKind::info);
  EXPECT_EQ(w.app().run_slot()->active_generation_run_id(), 2);
  EXPECT_EQ(w.app().run_slot()->active_resume_batch_id(), std::optional<std::string>(""));
}

/// Stops an image-to-image batch of the two photos and two prompts, one task at a time,
/// after its first creation and lets the run end: its records stay open with tasks left.
void interrupt_image_batch(RunWindow& w) {
  w.app().main_window().vars().concurrency_var.set(1);
  w.service.hold_creations();
  w.press(w.bar().start_btn());
  ASSERT_TRUE(w.pump_until([&] { return w.service.creations_held() > 0; })) << w.run_log();
  w.press(w.bar().stop_btn());
  w.service.release_creations();
  ASSERT_TRUE(w.wait_run_ended());
  ASSERT_LT(w.images().size(), 4U) << w.run_log();
}

/// The bytes of every resume record of the output folder (the batch records, the index)
/// and of its progress file, by path.
std::map<fs::path, std::string> resume_files(RunWindow& w) {
  const runs::ResumePaths paths = runs::resume_paths(w.output());
  std::map<fs::path, std::string> files;
  for (const auto& entry : fs::directory_iterator(paths.folder))
    files[entry.path()] = RunWindow::read_text(entry.path());
  files[paths.status_file] = RunWindow::read_text(paths.status_file);
  return files;
}

// Header segments of the work modes.
constexpr int IMAGE_TO_IMAGE = 100;
constexpr int TEXT_TO_IMAGE = 200;
constexpr int IMAGE_TO_VIDEO = 300;
constexpr int TEXT_TO_VIDEO = 400;

TEST(RunControlWindow, AfterAStopContinuingIsOfferedOnlyInImageToImage) {
  struct Case {
    const char* run;
    int mode;
    // The state of "继续未完成" after the mode switch, after the stop, after the run's end.
    const char* switched;
    const char* stopped;
    const char* ended;
  };
  const Case cases[] = {
      {"a text run", TEXT_TO_IMAGE, "disabled", "disabled", "disabled"},
      {"a video run", TEXT_TO_VIDEO, "disabled", "disabled", "disabled"},
      {"an image run", IMAGE_TO_IMAGE, "normal", "normal", "normal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run);
    FakeVideoService video;
    RunWindow w;
    ProductImageApp& app = w.app();
    app.seams().video = video_test::seams_for(video, w.clock);
    // Beside an interrupted image-to-image batch of the same folders.
    ASSERT_NO_FATAL_FAILURE(interrupt_image_batch(w));
    w.window->click_mode(c.mode);
    EXPECT_EQ(w.state(w.bar().resume_btn()), c.switched);
    app.main_window().vars().video_model_var.set("seedance-2.0");
    tk::Text& box = app.main_window().panels().materials().text_prompt_text();
    box.configure({{"-state", "normal"}});
    box.insert("1.0", "一只猫");
    w.service.hold_creations();
    video.set_polls_until_done(1000000);
    w.press(w.bar().start_btn());
    ASSERT_TRUE(w.pump_until([&] {
      return w.service.creations_held() > 0 || !video.tasks().empty();
    })) << w.run_log();
    w.press(w.bar().stop_btn());
    EXPECT_EQ(w.state(w.bar().start_btn()), "normal");
    EXPECT_EQ(w.state(w.bar().resume_btn()), c.stopped);
    w.service.release_creations();
    ASSERT_TRUE(w.wait_run_ended());
    EXPECT_EQ(w.state(w.bar().resume_btn()), c.ended);
  }
}

TEST(RunControlWindow, ARunsEndShownAfterAModeSwitchLeavesContinuingWithTheNewMode) {
  // The run's thread has ended, so the mode switch is open again, but the window has not yet
  // taken the run's last post: the user switches first, and the post comes after.
  struct Case {
    const char* run;
    int run_mode;
    int next_mode;
    const char* next_label;
    const char* resume;  // "继续未完成" once the post is shown
  };
  const Case cases[] = {
      {"an image run, then 文生图", IMAGE_TO_IMAGE, TEXT_TO_IMAGE, "文生图", "disabled"},
      {"an image run, then 文生视频", IMAGE_TO_IMAGE, TEXT_TO_VIDEO, "文生视频", "disabled"},
      {"a text run, then 图生图", TEXT_TO_IMAGE, IMAGE_TO_IMAGE, "图生图", "normal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run);
    RunWindow w;
    ProductImageApp& app = w.app();
    w.window->click_mode(c.run_mode);
    // The text run's one prompt (the image run takes the manual prompts).
    tk::Text& box = app.main_window().panels().materials().text_prompt_text();
    box.configure({{"-state", "normal"}});
    box.insert("1.0", "一只猫");
    w.press(w.bar().start_btn());
    const std::shared_ptr<runs::WorkerLiveness> live = app.run_worker_slot().current();
    ASSERT_TRUE(live);
    ASSERT_TRUE(live->wait_ended(std::chrono::seconds(60)));
    w.window->click_mode(c.next_mode);
    ASSERT_EQ(app.main_window().vars().work_mode_var.get(), c.next_label);
    ASSERT_TRUE(w.wait_run_ended());
    EXPECT_EQ(w.state(w.bar().resume_btn()), c.resume);
  }
}

TEST(RunControlWindow, ContinuingIsOnlyForImageToImage) {
  // Outside "图生图" the resume path (the task page's, when the mode switch is refused)
  // asks nothing: no answer can close the interrupted batch.
  for (const int mode : {TEXT_TO_IMAGE, IMAGE_TO_VIDEO, TEXT_TO_VIDEO}) {
    SCOPED_TRACE(mode);
    RunWindow w;
    ASSERT_NO_FATAL_FAILURE(interrupt_image_batch(w));
    const std::map<fs::path, std::string> files = resume_files(w);
    const std::optional<std::string> batch = w.app().run_slot()->active_resume_batch_id();
    ASSERT_TRUE(batch && !batch->empty());
    w.window->click_mode(mode);
    w.dialogs().calls.clear();
    // The answer that closed the batch, were it asked.
    w.dialogs().message_answers.push_back(tk::MessageAnswer::no);
    w.app().confirm_resume_generation();
    w.pump_once();
    ASSERT_EQ(w.dialogs().calls.size(), 1U);
    EXPECT_EQ(w.dialogs().calls[0].kind, tk::MessageKind::info);
    EXPECT_EQ(w.dialogs().calls[0].title + "|" + w.dialogs().calls[0].text,
              "继续未完成|‘继续未完成’只用于图生图批量任务。");
    EXPECT_EQ(resume_files(w), files);
    EXPECT_EQ(w.app().run_slot()->active_resume_batch_id(), batch);
    EXPECT_EQ(w.app().run_slot()->active_generation_run_id(), 1);
  }
}

TEST(RunControlWindow, ADismissedContinueQuestionLeavesABatchWithPaidTasksAsItWas) {
  RunWindow w;
  // The service accepts every task and never finishes one: once the polls' time limit has
  // passed on the run's clock, the run ends with its four paid task ids recorded, kept at the
  // service.
  w.service.keep_tasks_unfinished(true);
  const std::string base = w.service.base_url();
  w.app().seams().make_generator = [base, &w](const ImageClientSettings& client) {
    ImageClientSettings local = client;
    local.base_url = base;
    local.send_system = test_client::no_system_route;
    local.clock = &w.clock;
    return runs::make_client_image_generator(local);
  };
  w.press(w.bar().start_btn());
  ASSERT_TRUE(w.wait_run_ended()) << w.run_log();
  ASSERT_EQ(w.service.tasks_created(), 4) << w.run_log();
  const std::map<fs::path, std::string> files = resume_files(w);
  const std::optional<std::string> batch = w.app().run_slot()->active_resume_batch_id();
  ASSERT_TRUE(batch && !batch->empty());
  tk::Text& log = w.app().main_window().panels().prompt_source().log_text();
  const std::string log_before = log.get();
  w.dialogs().calls.clear();

  // Escape or the box's close: nothing written, no second box, no line.
  w.dialogs().message_answers.push_back(tk::MessageAnswer::dismissed);
  w.press(w.bar().resume_btn());
  w.pump_once();
  ASSERT_EQ(w.dialogs().calls.size(), 1U);
  EXPECT_EQ(w.dialogs().calls[0].dialog, "ask_yes_no");
  EXPECT_EQ(w.dialogs().calls[0].title, std::string(runs::RESUME_QUESTION_TITLE));
  EXPECT_EQ(w.dialogs().calls[0].parent, w.app().path());
  EXPECT_EQ(resume_files(w), files);
  EXPECT_EQ(log.get(), log_before);
  EXPECT_EQ(w.app().run_slot()->active_resume_batch_id(), batch);
  EXPECT_EQ(w.app().run_slot()->active_generation_run_id(), 1);

  // "否" closes it, saying what it gives up.
  w.dialogs().message_answers.push_back(tk::MessageAnswer::no);
  w.press(w.bar().resume_btn());
  w.pump_once();
  ASSERT_EQ(w.dialogs().calls.size(), 3U);
  EXPECT_EQ(w.dialogs().calls[2].title, "任务已关闭");
  EXPECT_TRUE(w.logged("已关闭的任务中有 4 个已付费任务尚未取回图片，今后不再查询。")) << log.get();
  EXPECT_EQ(w.app().run_slot()->active_resume_batch_id(), std::optional<std::string>(""));
  EXPECT_NE(resume_files(w), files);
}

TEST(RunControlWindow, DestroyingTheWindowStopsItsRunWhichEndsWithoutIt) {
  RunWindow w;
  // The run cannot end before the window goes: its creations are held until then.
  w.service.hold_creations();
  w.press(w.bar().start_btn());
  w.press(w.bar().pause_btn());
  const std::shared_ptr<runs::RunControl> control = w.app().run_slot();
  const std::shared_ptr<runs::WorkerLiveness> live = w.app().run_worker_slot().current();
  ASSERT_TRUE(live);
  w.window.reset();
  w.service.release_creations();
  // The run is told to stop and is no longer paused, so it winds down and its late
  // reports (lines, progress, previews, the end) find no window.
  EXPECT_TRUE(control->generation_stop_event()->is_set());
  EXPECT_FALSE(control->pause_flag());
  EXPECT_TRUE(live->wait_ended(std::chrono::seconds(60)));
  EXPECT_TRUE(runs::test::RecordingEvents::eventually([&] { return !control->active(); }));
  // The fixture's own end must not touch the window again.
  w.window = std::make_unique<MainWindowFixture>();
}

TEST(RunControlWindow, TasksInBackgroundWaitingAreCountedOnTheLabelAndCountedOff) {
  // The creations are held until a task has moved to background waiting (minutes on the
  // run clock, a fraction of a second of real time).
  RunWindow w;
  tk::StringVar& label = w.app().main_window().vars().background_waiting_var;
  w.service.hold_creations();
  w.press(w.bar().start_btn());
  ASSERT_TRUE(w.pump_until([&] { return label.get() != "后台等待：0"; })) << w.run_log();
  w.service.release_creations();
  ASSERT_TRUE(w.wait_run_ended());
  EXPECT_EQ(label.get(), "后台等待：0");
  EXPECT_EQ(w.images().size(), 4U);
}

TEST(RunControlWindow, ATextToImagePromptThatNeverCameIsCountedInTheWindowLogAndTheRunLog) {
  RunWindow w;
  ProductImageApp& app = w.app();
  app.main_window().vars().work_mode_var.set("文生图");
  apply_work_mode_ui(app);
  // Six ordinary failures: the first send and its five retries.
  w.service.script(
      FakeImageEndpoint::generations,
      std::vector<FakeReply>(6, FakeReply::json(Json{{"error", Json{{"message", "busy"}}}}, 503)));
  tk::Text& box = app.main_window().panels().materials().text_prompt_text();
  box.configure({{"-state", "normal"}});
  box.insert("1.0", "一只猫");
  w.press(w.bar().start_btn());
  ASSERT_TRUE(w.wait_run_ended());
  EXPECT_TRUE(w.images().empty()) << w.run_log();
  EXPECT_NE(w.run_log().find("文生图任务结束：1 条提示词未能出图。"), std::string::npos)
      << w.run_log();
  EXPECT_EQ(w.run_log().find("文生图任务全部完成。"), std::string::npos) << w.run_log();
  EXPECT_TRUE(w.logged("文生图任务结束：1 条提示词未能出图，原因见运行日志。"))
      << app.main_window().panels().prompt_source().log_text().get();
  // The bar is not full beside a prompt without an image; the end says what is left.
  EXPECT_EQ(std::stod(w.bar().progress().cget("-value").str()), 0.0);
  EXPECT_EQ(app.run_slot()->run_end(), runs::RunEnd::finished);
  EXPECT_EQ(app.run_slot()->unfinished_at_end(), 1);
}

TEST(RunControlWindow, AnImageRunWhoseTasksNeverCameSaysSoInTheWindowLog) {
  RunWindow w;
  ProductImageApp& app = w.app();
  // One of the four tasks (the wider photo, the first prompt) fails its first send and its
  // five retries; the others succeed.
  w.window->dir_.write("in/cup.png", fake_png_bytes(24, 24));
  w.service.decide_creations([](FakeImageEndpoint, const FakeRequest& request) {
    if (!sends_photo(request, 24, "主图")) return std::optional<FakeReply>();
    return std::optional<FakeReply>(
        FakeReply::json(Json{{"error", Json{{"message", "busy"}}}}, 503));
  });
  w.press(w.bar().start_btn());
  ASSERT_TRUE(w.wait_run_ended());
  EXPECT_EQ(w.images().size(), 3U) << w.run_log();
  // The run log keeps its end line; the bar ends at the three tasks with an image of four.
  EXPECT_NE(w.run_log().find("批量任务结束。"), std::string::npos) << w.run_log();
  tk::Progressbar& bar = w.bar().progress();
  EXPECT_EQ(std::stod(bar.cget("-value").str()), 3.0);
  EXPECT_EQ(std::stod(bar.cget("-maximum").str()), 4.0);
  EXPECT_TRUE(w.logged("图生图任务结束：1 个任务未能出图，原因见运行日志。"))
      << app.main_window().panels().prompt_source().log_text().get();
  EXPECT_EQ(app.run_slot()->unfinished_at_end(), 1);
}

TEST(RunControlWindow, TextToImageMakesOneImagePerParagraph) {
  RunWindow w;
  ProductImageApp& app = w.app();
  app.main_window().vars().work_mode_var.set("文生图");
  apply_work_mode_ui(app);
  app.main_window().vars().text_prompt_count_var.set(5);
  tk::Text& box = app.main_window().panels().materials().text_prompt_text();
  box.configure({{"-state", "normal"}});
  box.insert("1.0", "一只猫\n\n一只狗");
  w.press(w.bar().start_btn());
  EXPECT_EQ(w.state(w.bar().start_btn()), "disabled");
  EXPECT_EQ(w.state(w.bar().pause_btn()), "normal");
  EXPECT_EQ(w.state(w.bar().stop_btn()), "normal");
  EXPECT_EQ(std::stod(w.bar().progress().cget("-maximum").str()), 2.0);
  ASSERT_TRUE(w.wait_run_ended());

  const std::set<fs::path> expected = {w.output() / "text2image_00001.jpg",
                                       w.output() / "text2image_00002.jpg"};
  EXPECT_EQ(as_set(w.images()), expected) << w.run_log();
  EXPECT_EQ(as_set(w.saved()), expected);
  EXPECT_TRUE(w.logged("完成：text2image_00001.jpg"));
  // The end gives back start, pause and stop; "继续未完成" stays with the work mode.
  EXPECT_EQ(buttons(w), "normal/disabled/disabled(暂停)/disabled");
}

TEST(RunControlWindow, TextToImageRefusals) {
  struct Case {
    const char* name;
    std::string text;
    std::string output;
    std::string box;
  };
  const Case cases[] = {
      {"an empty prompt box", "", "out", "缺少提示词|请在顶部文生图提示词框中输入至少一个段落。"},
      {"no output folder", "一只猫", "", "输出错误|请选择输出文件夹。"},
  };
  for (const Case& c : cases) {
    RunWindow w;
    ProductImageApp& app = w.app();
    app.main_window().vars().work_mode_var.set("文生图");
    app.main_window().vars().output_dir_var.set(c.output.empty() ? "" : w.output().string());
    tk::Text& box = app.main_window().panels().materials().text_prompt_text();
    box.configure({{"-state", "normal"}});
    box.insert("1.0", c.text);
    w.press(w.bar().start_btn());
    ASSERT_EQ(w.dialogs().calls.size(), 1U) << c.name;
    EXPECT_EQ(w.dialogs().calls[0].title + "|" + w.dialogs().calls[0].text, c.box) << c.name;
    EXPECT_EQ(app.run_slot()->active_generation_run_id(), 0) << c.name;
    EXPECT_EQ(buttons(w), IDLE) << c.name;
  }
}

}  // namespace
}  // namespace velmar::testing
