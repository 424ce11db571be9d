// A main window destroyed while a run of each kind is mid-request, under Xvfb: the window
// tells the run to stop and lifts its pause, the run winds down on its own thread, and its
// late reports (lines, progress, previews, the end of the run) find no window to touch.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/run_window_test_support.h"
#include "base/errors.h"
#include "testing/fake_video_service.h"
#include "video/test_support.h"

namespace velmar::testing {
namespace {

/// One kind of run: how to start it in `w` and wait until its first request is out.
struct RunKind {
  const char* name;
  std::function<void(RunWindow& w, FakeVideoService& video)> start;
  /// Whether the window's end sets the run's stop event (the half-price job reads the
  /// stop flag of the stop button only and ends with its submission).
  bool stopped_by_window_end;
};

void put_prompts(ProductImageApp& app, const std::string& text) {
  tk::Text& box = app.main_window().panels().materials().text_prompt_text();
  box.configure({{"-state", "normal"}});
  box.insert("1.0", text);
}

TEST(RunWindowTeardown, AWindowDestroyedMidRunLeavesEveryKindOfRunToEndWithoutIt) {
  const RunKind kinds[] = {
      {"a paused text-to-image run",
       [](RunWindow& w, FakeVideoService&) {
         ProductImageApp& app = w.app();
         app.main_window().vars().work_mode_var.set("文生图");
         apply_work_mode_ui(app);
         app.main_window().vars().text_prompt_count_var.set(5);
         put_prompts(app, "一只猫\n\n一只狗\n\n一只鸟");
         w.press(w.bar().start_btn());
         ASSERT_TRUE(w.pump_until([&] { return w.logged("发送任务：文生图第 1 条"); }));
         w.press(w.bar().pause_btn());
         ASSERT_TRUE(w.app().run_slot()->pause_flag());
       },
       true},
      {"a paused image-to-image run",
       [](RunWindow& w, FakeVideoService&) {
         w.press(w.bar().start_btn());
         w.press(w.bar().pause_btn());
         ASSERT_TRUE(w.app().run_slot()->pause_flag());
       },
       true},
      {"a video run while it polls",
       [](RunWindow& w, FakeVideoService& video) {
         ProductImageApp& app = w.app();
         app.seams().video = video_test::seams_for(video, w.clock);
         app.main_window().vars().work_mode_var.set("文生视频");
         apply_work_mode_ui(app);
         app.main_window().vars().video_model_var.set("seedance-2.0");
         put_prompts(app, "一只猫在草地上奔跑");
         video.set_polls_until_done(1000000);
         w.press(w.bar().start_btn());
         ASSERT_TRUE(w.pump_until([&] { return !video.tasks().empty(); }));
       },
       true},
      {"a half-price submission while it uploads",
       [](RunWindow& w, FakeVideoService&) {
         FakeService& api = w.service.api();
         // The upload is held until the window has gone.
         api.on("POST", "/v1/files",
                w.service.held_with_creations(
                    FakeReply::json({{"id", "file-in"}, {"object", "file"}})));
         api.on("POST", "/v1/batches",
                FakeReply::json({{"id", "batch_1"}, {"status", "validating"}}));
         w.app().seams().batch.send = send_stable_request;
         w.app().main_window().vars().generation_mode_var.set("半价省钱模式");
         w.press(w.bar().start_btn());
         ASSERT_TRUE(w.pump_until([&] { return w.service.creations_held() > 0; }));
         ASSERT_TRUE(w.app().run_worker_slot().alive());
       },
       false},
  };
  for (const RunKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    RunWindow w;
    // The image runs cannot end before the window goes: their creations are held until then.
    w.service.hold_creations();
    FakeVideoService video;
    kind.start(w, video);
    if (::testing::Test::HasFatalFailure()) return;
    const std::shared_ptr<runs::RunControl> control = w.app().run_slot();
    const std::shared_ptr<runs::WorkerLiveness> live = w.app().run_worker_slot().current();
    ASSERT_TRUE(live && live->alive());

    w.window.reset();
    w.service.release_creations();
    if (kind.stopped_by_window_end) {
      ASSERT_TRUE(control->generation_stop_event());
      EXPECT_TRUE(control->generation_stop_event()->is_set());
    }
    EXPECT_FALSE(control->pause_flag());
    EXPECT_TRUE(live->wait_ended(std::chrono::seconds(60)));
    // What the program waits for before it exits: the text-to-image requests.
    EXPECT_TRUE(runs::wait_for_text_runs(real_clock(), 60));
    // The fixture's own end must not touch the destroyed window.
    w.window = std::make_unique<MainWindowFixture>();
  }
}

TEST(RunWindowEnds, ARunWhoseBodyFailsGivesTheButtonsBackAndLeavesTheBarAsItWas) {
  struct Case {
    const char* name;
    bool text_to_image;
    std::string buttons_after;
    std::string window_line;
  };
  const Case cases[] = {
      {"image to image", false, "normal/normal/disabled(暂停)/disabled",
       "批量任务异常中断：客户端无法创建"},
      // The end of a text-to-image run leaves "继续未完成" to the work mode.
      {"text to image", true, "normal/disabled/disabled(暂停)/disabled", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunWindow w;
    ProductImageApp& app = w.app();
    app.seams().make_generator =
        [](const ImageClientSettings&) -> std::unique_ptr<runs::ImageGenerator> {
      throw Error("客户端无法创建");
    };
    if (c.text_to_image) {
      app.main_window().vars().work_mode_var.set("文生图");
      apply_work_mode_ui(app);
      put_prompts(app, "一只猫");
    }
    w.press(w.bar().start_btn());
    ASSERT_EQ(w.state(w.bar().stop_btn()), "normal");
    ASSERT_TRUE(w.wait_run_ended());
    RunBar& b = w.bar();
    EXPECT_EQ(w.state(b.start_btn()) + "/" + w.state(b.resume_btn()) + "/" +
                  w.state(b.pause_btn()) + "(" + w.text(b.pause_btn()) + ")/" +
                  w.state(b.stop_btn()),
              c.buttons_after);
    EXPECT_EQ(std::stod(b.progress().cget("-value").str()), 0.0);
    if (!c.window_line.empty()) {
      EXPECT_TRUE(w.logged(c.window_line));
    }
    EXPECT_NE(w.run_log().find("客户端无法创建"), std::string::npos) << w.run_log();
    EXPECT_TRUE(w.images().empty());
    EXPECT_TRUE(w.dialogs().calls.empty());
  }
}

}  // namespace
}  // namespace velmar::testing
