// The main window's other run modes under Xvfb: the half-price branch of the start against
// a fake batch service, the worker slot shared with the image runs, the start of a video
// run against the fake video relay, and the video controls fitted to the chosen model.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/run_window_test_support.h"
#include "base/atomic_file.h"
#include "logs/callback_guard.h"
#include "main_window/widget_state.h"
#include "testing/fake_video_service.h"
#include "testing/temp_dir.h"
#include "video/test_support.h"

namespace velmar::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(HalfPriceWindow, TheStartSubmitsOneJobAndGivesTheButtonsBack) {
  RunWindow w;
  FakeService& api = w.service.api();
  api.on("POST", "/v1/files", FakeReply::json({{"id", "file-in"}, {"object", "file"}}));
  api.on("POST", "/v1/batches", FakeReply::json({{"id", "batch_1"}, {"status", "validating"}}));
  w.app().seams().batch.send = send_stable_request;
  w.app().main_window().vars().generation_mode_var.set("半价省钱模式");

  w.press(w.bar().start_btn());
  EXPECT_EQ(w.state(w.bar().start_btn()), "disabled");
  EXPECT_EQ(w.state(w.bar().batch_query_btn()), "normal");
  EXPECT_EQ(w.state(w.bar().stop_btn()), "normal");
  // The job is no image run: the run slot's id stays.
  EXPECT_EQ(w.app().run_slot()->active_generation_run_id(), 0);
  ASSERT_TRUE(w.wait_run_ended());

  EXPECT_EQ(api.count("POST", "/v1/files"), 1U);
  EXPECT_EQ(api.count("POST", "/v1/batches"), 1U);
  EXPECT_EQ(api.count("POST", "/v1/images/edits"), 0U);
  EXPECT_TRUE(w.logged("batch_1"));
  const std::vector<std::string> jobs = names_in(w.output() / "_batch_jobs");
  ASSERT_EQ(jobs.size(), 3U);
  EXPECT_TRUE(jobs[0].ends_with("_input.jsonl")) << jobs[0];
  EXPECT_TRUE(jobs[1].ends_with("_job.json")) << jobs[1];
  EXPECT_TRUE(jobs[2].ends_with("_manifest.json")) << jobs[2];
  EXPECT_TRUE(w.app().batch_job_store().current_batch_job_file.has_value());
  EXPECT_EQ(w.state(w.bar().start_btn()), "normal");
  EXPECT_EQ(w.state(w.bar().stop_btn()), "disabled");
  EXPECT_TRUE(w.images().empty());
}

TEST(HalfPriceWindow, TheQueryWaitsForARunAndTheButtonFollowsTheModeAtARunStart) {
  RunWindow w;
  // The image run holds the worker slot until its creations are let go.
  w.service.hold_creations();
  set_control_state(w.app().interp(), w.bar().batch_query_btn(), "normal");
  w.press(w.bar().start_btn());
  // A real-time run leaves the query button disabled.
  EXPECT_EQ(w.state(w.bar().batch_query_btn()), "disabled");
  // A query while the image run holds the worker slot is refused; it never takes the slot.
  const std::shared_ptr<runs::WorkerLiveness> run = w.app().run_worker_slot().current();
  w.app().main_window().vars().generation_mode_var.set("半价省钱模式");
  w.app().query_batch_result_now();
  EXPECT_TRUE(w.logged("已有任务在运行，暂不能查询半价结果。"));
  EXPECT_EQ(w.app().run_worker_slot().current(), run);
  // Nor does a half-price start take it.
  w.app().start_generation(false);
  EXPECT_EQ(w.app().run_worker_slot().current(), run);
  EXPECT_EQ(w.app().run_slot()->active_generation_run_id(), 1);
  w.service.release_creations();
  ASSERT_TRUE(w.wait_run_ended());
  w.app()._refresh_batch_query_button_state();
  EXPECT_EQ(w.state(w.bar().batch_query_btn()), "normal");
}

TEST(HalfPriceWindow, AQueryHoldsTheQueryButtonUntilItEndsAndLeavesTheRunButtons) {
  RunWindow w;
  FakeService& api = w.service.api();
  api.on("POST", "/v1/files", FakeReply::json({{"id", "file-in"}, {"object", "file"}}));
  api.on("POST", "/v1/batches", FakeReply::json({{"id", "batch_1"}, {"status", "validating"}}));
  FakeReply status = FakeReply::json({{"id", "batch_1"}, {"status", "in_progress"}});
  status.delay = 0.3;
  api.on("GET", "/v1/batches/batch_1", status);
  w.app().seams().batch.send = send_stable_request;
  w.app().main_window().vars().generation_mode_var.set("半价省钱模式");
  w.press(w.bar().start_btn());
  ASSERT_TRUE(w.wait_run_ended());

  w.press(w.bar().batch_query_btn());
  EXPECT_EQ(w.state(w.bar().batch_query_btn()), "disabled");
  EXPECT_TRUE(w.app().run_worker_slot().alive());
  ASSERT_TRUE(w.wait_run_ended());
  EXPECT_EQ(api.count("GET", "/v1/batches/batch_1"), 1U);
  EXPECT_TRUE(w.logged("OpenAI 任务状态：in_progress"));
  // The query's last act gives the button back by the generation mode.
  EXPECT_EQ(w.state(w.bar().batch_query_btn()), "normal");
  EXPECT_EQ(w.state(w.bar().start_btn()), "normal");
  EXPECT_EQ(w.state(w.bar().stop_btn()), "disabled");
}

/// A main window in a video mode on the fake video relay.
struct VideoWindow {
  VideoWindow() {
    ProductImageApp& app = w.app();
    app.seams().video = video_test::seams_for(fake, w.clock);
    app.main_window().vars().work_mode_var.set("文生视频");
    apply_work_mode_ui(app);
    app.main_window().vars().video_model_var.set("seedance-2.0");
    tk::Text& box = app.main_window().panels().materials().text_prompt_text();
    box.configure({{"-state", "normal"}});
    box.insert("1.0", "一只猫在草地上奔跑");
  }
  RunWindow w;
  FakeVideoService fake;
};

TEST(VideoWindow, AStartMakesOneVideoPerParagraphAndGivesTheButtonsBack) {
  VideoWindow v;
  RunWindow& w = v.w;
  w.app().main_window().panels().materials().text_prompt_text().insert("end",
                                                                       "\n\n一只狗在海边散步");
  tk::Text& video_log = w.app().main_window().panels().video().video_log_text();
  video_log.configure({{"-state", "normal"}});
  video_log.insert("end", "上一次的记录\n");
  w.press(w.bar().start_btn());
  EXPECT_EQ(w.state(w.bar().start_btn()), "disabled");
  EXPECT_EQ(w.state(w.bar().pause_btn()), "disabled");
  EXPECT_EQ(w.state(w.bar().stop_btn()), "normal");
  EXPECT_EQ(w.bar().progress().cget("-maximum").str(), "4");
  EXPECT_EQ(w.app().run_slot()->active_generation_run_id(), 1);
  ASSERT_TRUE(w.wait_run_ended());

  const std::vector<FakeVideoTask> tasks = v.fake.tasks();
  ASSERT_EQ(tasks.size(), 2U);
  EXPECT_EQ(tasks[0].body["prompt"], "一只猫在草地上奔跑");
  EXPECT_EQ(tasks[1].body["prompt"], "一只狗在海边散步");
  EXPECT_EQ(names_in(w.output()),
            (std::vector<std::string>{"text_00001-video.mp4", "text_00002-video.mp4"}));
  EXPECT_EQ(w.saved().size(), 2U);
  for (const std::string name : {"text_00001-video.mp4", "text_00002-video.mp4"}) {
    EXPECT_EQ(RunWindow::read_text(w.output() / name), v.fake.video_bytes()) << name;
  }
  EXPECT_EQ(w.state(w.bar().start_btn()), "normal");
  EXPECT_EQ(w.state(w.bar().stop_btn()), "disabled");
  EXPECT_EQ(std::stod(w.bar().progress().cget("-value").str()), 4.0);
  // The start cleared the video log; every line of the run is stamped.
  const std::string lines = video_log.get();
  EXPECT_EQ(lines.find("上一次的记录"), std::string::npos);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), '[');
  EXPECT_EQ(video_log.cget("-state").str(), "disabled");
}

TEST(VideoWindow, AFailedCheckShowsItsBoxAndTouchesNothing) {
  struct Case {
    std::string output;
    std::string box_start;
  };
  TempDir dir;
  const Case cases[] = {
      {"  ", "缺少输出目录|请选择输出文件夹。"},
      // A folder that takes no file would lose every paid video.
      {"/proc", "输出文件夹不可写|无法在输出文件夹中创建文件（文件夹不存在或不接受新文件），"},
      // Nor can a folder below a file be made: the same box, not a callback error.
      {(dir.write("a_file", "x") / "out").string(),
       "输出文件夹不可写|无法创建输出文件夹（文件夹不存在或不接受新文件），"},
  };
  for (const Case& c : cases) {
    VideoWindow v;
    RunWindow& w = v.w;
    w.app().main_window().vars().output_dir_var.set(c.output);
    w.press(w.bar().start_btn());
    ASSERT_EQ(w.dialogs().calls.size(), 1U) << c.output;
    const std::string box = w.dialogs().calls[0].title + "|" + w.dialogs().calls[0].text;
    EXPECT_TRUE(box.starts_with(c.box_start)) << box;
    EXPECT_EQ(w.app().run_slot()->active_generation_run_id(), 0) << c.output;
    EXPECT_EQ(w.state(w.bar().start_btn()), "normal") << c.output;
    EXPECT_TRUE(v.fake.tasks().empty()) << c.output;
  }
}

TEST(VideoWindow, ImageToVideoUploadsBindsTheReferencesAndFollowsTheTemplateSwitch) {
  VideoWindow v;
  RunWindow& w = v.w;
  ProductImageApp& app = w.app();
  app.main_window().vars().work_mode_var.set("图生视频");
  apply_work_mode_ui(app);
  const std::string binding = "参考图绑定（严格按上传顺序和原文件名识别用途，不得互换）：@image1=";
  // Template off: the typed text follows the binding line of the two uploaded images.
  app.main_window().vars().video_gpt_enabled_var.set(false);
  w.press(w.bar().start_btn());
  ASSERT_TRUE(w.wait_run_ended());
  ASSERT_EQ(v.fake.tasks().size(), 1U);
  EXPECT_EQ(v.fake.http().count("POST", "/api/1/upload"), 2U);
  EXPECT_EQ(v.fake.http().count("POST", "/v1/chat/completions"), 0U);
  const Json typed = v.fake.tasks()[0].body;
  const std::string typed_prompt = typed["prompt"].get<std::string>();
  EXPECT_TRUE(typed_prompt.starts_with(binding)) << typed_prompt;
  EXPECT_TRUE(typed_prompt.find("cup.png") != std::string::npos) << typed_prompt;
  EXPECT_TRUE(typed_prompt.find("mug.png") != std::string::npos) << typed_prompt;
  EXPECT_TRUE(typed_prompt.ends_with("。\n一只猫在草地上奔跑")) << typed_prompt;
  EXPECT_EQ(typed["reference_image_urls"].size(), 2U);
  // Template on: the prompt box is locked and the writer's prompt follows the binding line.
  app.main_window().vars().video_gpt_enabled_var.set(true);
  EXPECT_EQ(app.main_window().panels().materials().text_prompt_text().cget("-state").str(),
            "disabled");
  w.press(w.bar().start_btn());
  ASSERT_TRUE(w.wait_run_ended());
  ASSERT_EQ(v.fake.tasks().size(), 2U);
  EXPECT_EQ(v.fake.http().count("POST", "/api/1/upload"), 4U);
  EXPECT_EQ(v.fake.http().count("POST", "/v1/chat/completions"), 1U);
  const std::string written = v.fake.tasks()[1].body["prompt"].get<std::string>();
  EXPECT_TRUE(written.starts_with(binding)) << written;
  EXPECT_TRUE(written.ends_with("。\n写好的视频提示词")) << written;
  EXPECT_EQ(w.saved().size(), 2U);
  EXPECT_EQ(names_in(w.output()), (std::vector<std::string>{"cup-video.mp4", "cup-video_2.mp4"}));
}

TEST(VideoWindow, AStartThatFailsAfterTakingTheSlotGivesTheControlsBack) {
  VideoWindow v;
  RunWindow& w = v.w;
  // A file where the run logs go: the run log of the start cannot be begun.
  const fs::path logs = w.app().run_log_folder();
  fs::remove_all(logs);
  atomic_replace(logs, "not a folder");
  w.press(w.bar().start_btn());
  EXPECT_EQ(w.app().run_slot()->active_generation_run_id(), 1) << "the start took the slot";
  EXPECT_EQ(w.state(w.bar().start_btn()), "normal");
  EXPECT_EQ(w.state(w.bar().pause_btn()), "disabled");
  EXPECT_EQ(w.text(w.bar().pause_btn()), "暂停");
  EXPECT_EQ(w.state(w.bar().stop_btn()), "disabled");
  EXPECT_FALSE(w.app().run_worker_slot().alive()) << "no run thread was started";
  EXPECT_TRUE(w.logged(std::string(logs::CALLBACK_ERROR_LOG))) << "the error reaches the guard";
  EXPECT_TRUE(v.fake.tasks().empty());
  // The run that took the slot says how it ended, so that the task page never reads it as
  // finished.
  EXPECT_EQ(w.app().run_slot()->run_end(), runs::RunEnd::failed);
  EXPECT_FALSE(w.app().run_slot()->run_end_resumable());

  // With the folder usable again the next start runs.
  fs::remove(logs);
  w.press(w.bar().start_btn());
  EXPECT_EQ(w.state(w.bar().start_btn()), "disabled");
  ASSERT_TRUE(w.wait_run_ended());
  EXPECT_EQ(v.fake.tasks().size(), 1U);
  EXPECT_EQ(w.state(w.bar().start_btn()), "normal");
}

TEST(VideoWindow, StopEndsTheRunWithoutANewTaskAndSaysTheJobsLeft) {
  VideoWindow v;
  RunWindow& w = v.w;
  // Three paragraphs, three jobs: the stop finds the first one polling.
  w.app().main_window().panels().materials().text_prompt_text().insert(
      "end", "\n\n一只狗在海边散步\n\n一只鸟在林间飞");
  v.fake.set_polls_until_done(1000000);
  w.press(w.bar().start_btn());
  ASSERT_TRUE(w.pump_until([&] { return !v.fake.tasks().empty(); }));
  w.press(w.bar().stop_btn());
  EXPECT_EQ(w.state(w.bar().start_btn()), "normal");
  EXPECT_EQ(w.state(w.bar().stop_btn()), "disabled");
  ASSERT_TRUE(w.wait_run_ended());
  EXPECT_EQ(v.fake.tasks().size(), 1U);
  // The run said its end before its thread was seen gone: no video of three, nothing to
  // continue them with.
  const std::shared_ptr<runs::RunControl>& slot = w.app().run_slot();
  EXPECT_EQ(slot->run_end(), runs::RunEnd::stopped_by_user);
  EXPECT_EQ(slot->unfinished_at_end(), 3);
  EXPECT_FALSE(slot->run_end_resumable());
}

TEST(VideoControlsWindow, TheControlsFollowTheModelInOnePass) {
  struct Case {
    const char* model;
    std::string resolution, ratio;
    long long duration;
    std::string want_resolution, want_ratio;
    long long want_duration;
    std::string resolution_box, duration_spin, spin_values;
  };
  const Case cases[] = {
      {"seedance2.0-900-3", "480p", "1:1", 8, "720p", "16:9", 10, "disabled", "readonly", "10 15"},
      {"omni-v2v-no-water", "480p", "21:9", 8, "模型固定", "16:9", 8, "disabled", "disabled", ""},
      {"sd8-seedance-2.0-fast", "480p", "16:9", 13, "模型固定", "16:9", 15, "disabled", "readonly",
       "5 10 15"},
      {"苍seedance-2.5-720p", "1080p", "4:3", 30, "720p", "4:3", 29, "disabled", "normal", ""},
      {" MINIMAX-H3-2K ", "1080p", "16:9", 3, "480p", "16:9", 5, "readonly", "normal", ""},
  };
  for (const Case& c : cases) {
    RunWindow w;
    ProductImageApp& app = w.app();
    MainWindowVariables& v = app.main_window().vars();
    v.work_mode_var.set("图生视频");
    apply_work_mode_ui(app);
    v.video_model_var.set("seedance-2.0-fast");
    v.video_resolution_var.set(c.resolution);
    v.video_ratio_var.set(c.ratio);
    v.video_duration_var.set(c.duration);
    v.video_model_var.set(c.model);
    VideoSettingsPage& page = app.main_window().panels().video();
    EXPECT_EQ(v.video_resolution_var.get(), c.want_resolution) << c.model;
    EXPECT_EQ(v.video_ratio_var.get(), c.want_ratio) << c.model;
    EXPECT_EQ(v.video_duration_var.get(), c.want_duration) << c.model;
    EXPECT_EQ(page.video_resolution_box().cget("-state").str(), c.resolution_box) << c.model;
    EXPECT_EQ(page.video_duration_spin().cget("-state").str(), c.duration_spin) << c.model;
    if (std::string(c.model) != "omni-v2v-no-water") {
      EXPECT_EQ(page.video_duration_spin().cget("-values").str(), c.spin_values) << c.model;
    }
    // The work-mode part of the same pass: the template switch is on by default.
    EXPECT_EQ(page.video_gpt_check().cget("-state").str(), "normal") << c.model;
  }
}

TEST(VideoControlsWindow, TheTemplateSwitchLocksThePromptBoxInImageToVideo) {
  RunWindow w;
  ProductImageApp& app = w.app();
  MainWindowVariables& v = app.main_window().vars();
  v.work_mode_var.set("图生视频");
  apply_work_mode_ui(app);
  tk::Text& box = app.main_window().panels().materials().text_prompt_text();
  VideoSettingsPage& page = app.main_window().panels().video();
  v.video_gpt_enabled_var.set(true);
  EXPECT_EQ(box.cget("-state").str(), "disabled");
  EXPECT_EQ(v.main_prompt_label_var.get(), "模板模式\n（无需填写）");
  EXPECT_EQ(page.video_template_box().cget("-state").str(), "readonly");
  EXPECT_TRUE(app.main_window().image_video_template_on());
  v.video_gpt_enabled_var.set(false);
  EXPECT_EQ(box.cget("-state").str(), "normal");
  EXPECT_EQ(v.main_prompt_label_var.get(), "视频提示词\n（每段一条）");
  EXPECT_EQ(page.video_template_box().cget("-state").str(), "disabled");
  EXPECT_FALSE(app.main_window().image_video_template_on());
  EXPECT_EQ(box.cget("-insertbackground").str(),
            app.current_theme() == "light" ? "#20252b" : "#ffffff");
}

}  // namespace
}  // namespace velmar::testing
