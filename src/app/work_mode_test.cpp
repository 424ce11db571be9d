/*
 * Drives the main window through its mode switch and checks which mode, header highlight, prompt
 * text and control states result. Clicks are given as x positions, and the outcome is read back
 * from Tk variables and widget states. Tests that need a live run either hold a bare liveness
 * object or start a real run against HeldTextService, which blocks the requests until the test
 * releases them. screen() flattens the window into a list of strings, so that a whole mode can be
 * compared with a table at once. The closing tests write the parameter variables directly and
 * check how background, format and size depend on each other.
 */
#include "main_window/work_mode.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "app/main_window_test_support.h"
#include "app/run_window_test_support.h"
#include "base/text.h"
#include "images/size_presets.h"
#include "rounded_widgets/rounded_panel.h"

namespace velmar {
namespace {

using testing::MainWindowFixture;

// x of a click in the middle of each segment of the mode switch.
constexpr int HOME_X = 40, IMAGE_X = 100, TEXT_X = 200, IMAGE_VIDEO_X = 300, TEXT_VIDEO_X = 400,
              OTHER_X = 500;

/// The boxes shown so far: `count` of them, each the switch's refusal while a run goes on.
void expect_refusals(const tk::RecordingDialogs& dialogs, std::size_t count) {
  // A failed ASSERT leaves just this helper, not the test that called it. Callers therefore wrap
  // the call in ASSERT_NO_FATAL_FAILURE to stop there as well.
  ASSERT_EQ(dialogs.calls.size(), count);
  for (const auto& call : dialogs.calls) {
    EXPECT_EQ(call.title, "任务运行中");
    EXPECT_EQ(call.text, "请先停止当前任务，再切换生成模式。");
  }
}

// The cases share one window and run in order, so the expected mode carries over from case to
// case. Home and the last segment change the highlight alone: after x=459 has chosen "文生视频", the
// four clicks that follow must leave that mode in place.
TEST(WorkModeSwitch, SegmentsAndHeaderFlags) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  struct Case {
    int x;
    bool home;
    bool other;
    const char* mode;
  };
  // The x values sit on the segment edges. Segments are 92 pixels wide: 91 is still home and 92 is
  // the first mode, 184 = 2 * 92 starts the second, 459 is the last pixel of the fourth, and 460 =
  // 5 * 92 starts the last segment. Positions outside the switch count as the nearest end, so -5
  // is home and 10000 is the last segment.
  for (const Case& c :
       {Case{91, true, false, "图生图"}, Case{184, false, false, "文生图"},
        Case{92, false, false, "图生图"}, Case{459, false, false, "文生视频"},
        Case{460, false, true, "文生视频"}, Case{-5, true, false, "文生视频"},
        Case{OTHER_X, false, true, "文生视频"}, Case{HOME_X, true, false, "文生视频"},
        Case{10000, false, true, "文生视频"}}) {
    f.click_mode(c.x);
    EXPECT_EQ(app.main_window().header_highlight().home, c.home) << c.x;
    EXPECT_EQ(app.main_window().header_highlight().other, c.other) << c.x;
    EXPECT_EQ(app.main_window().vars().work_mode_var.get(), c.mode) << c.x;
  }
}

// Follows one shared text box through several modes. The box shows the text of the current mode,
// while mode_prompts() holds what was filed when a mode was last left, so the two may differ as
// long as the mode stays the same.
TEST(WorkModeSwitch, EachModeKeepsItsPromptText) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  f.click_mode(TEXT_X);
  app.main_window().panels().materials().text_prompt_text().insert("end", "文生图的提示词");
  f.click_mode(IMAGE_VIDEO_X);
  // Nothing has been filed for "图生视频" yet, so the box must come up empty rather than keep the text
  // of the mode just left.
  EXPECT_EQ(app.main_window().panels().materials().text_prompt_text().get(), "");
  // Image-to-video starts with its template on, which disables the editor. A disabled Tk text
  // widget ignores inserts without an error, so the box has to be enabled before the test can type
  // into it.
  app.main_window().panels().materials().text_prompt_text().configure({{"-state", "normal"}});
  app.main_window().panels().materials().text_prompt_text().insert("end", "视频的提示词");
  f.click_mode(TEXT_X);
  EXPECT_EQ(app.main_window().panels().materials().text_prompt_text().get(), "文生图的提示词");
  EXPECT_EQ(app.main_window().mode_prompts().at("图生视频"), "视频的提示词");
  // Clicking the current mode stores and loads nothing.
  app.main_window().panels().materials().text_prompt_text().insert("end", "，追加");
  f.click_mode(TEXT_X);
  EXPECT_EQ(app.main_window().panels().materials().text_prompt_text().get(),
            "文生图的提示词，追加");
  // The filed copy still lacks the addition, which shows that the click on the current mode did
  // not store the box. Had it loaded instead, the addition would have vanished from the box.
  EXPECT_EQ(app.main_window().mode_prompts().at("文生图"), "文生图的提示词");
  // "图生图" keeps its own text too.
  f.click_mode(IMAGE_X);
  EXPECT_EQ(app.main_window().panels().materials().text_prompt_text().get(), "");
  // Leaving the mode is what files the addition that the earlier click on the same segment did not
  // store.
  EXPECT_EQ(app.main_window().mode_prompts().at("文生图"), "文生图的提示词，追加");
  f.click_mode(TEXT_X);
  EXPECT_EQ(app.main_window().panels().materials().text_prompt_text().get(),
            "文生图的提示词，追加");
  // The empty box of "图生图" was filed under its own name on leaving, and did not overwrite the text
  // of "文生图".
  EXPECT_EQ(app.main_window().mode_prompts().at("图生图"), "");
}

// The template belongs to image-to-video. Text-to-video forces the variable off, and this forced
// value must not be taken for the user's choice when image-to-video is entered again.
TEST(WorkModeSwitch, TemplateChoiceOfImageToVideo) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  f.click_mode(IMAGE_VIDEO_X);
  EXPECT_TRUE(app.main_window().vars().video_gpt_enabled_var.get());
  EXPECT_EQ(app.main_window().vars().main_prompt_label_var.get(), "模板模式\n（无需填写）");
  EXPECT_EQ(f.state(&app.main_window().panels().materials().text_prompt_text()), "disabled");
  EXPECT_EQ(app.main_window().vars().text_prompt_detected_var.get(), "模板模式\n无需填写");
  f.click_mode(TEXT_VIDEO_X);
  EXPECT_FALSE(app.main_window().vars().video_gpt_enabled_var.get());
  EXPECT_EQ(f.state(&app.main_window().panels().video().video_gpt_check()), "disabled");
  EXPECT_EQ(f.state(&app.main_window().panels().video().video_template_box()), "disabled");
  EXPECT_EQ(f.state(&app.main_window().panels().materials().text_prompt_text()), "normal");
  EXPECT_EQ(app.main_window().vars().main_prompt_label_var.get(), "视频提示词\n（每段一条）");
  f.click_mode(IMAGE_VIDEO_X);
  // The variable was false a moment ago in text-to-video, so the true found here is the choice
  // remembered for image-to-video.
  EXPECT_TRUE(app.main_window().vars().video_gpt_enabled_var.get());
  EXPECT_EQ(f.state(&app.main_window().panels().video().video_template_box()), "readonly");
  // Switching the template off in image-to-video is remembered over a visit elsewhere.
  app.main_window().vars().video_gpt_enabled_var.set(false);
  // No click comes between the change of the variable and this check: writing the variable must by
  // itself unlock the editor and change the caption.
  EXPECT_EQ(f.state(&app.main_window().panels().materials().text_prompt_text()), "normal");
  EXPECT_EQ(app.main_window().vars().main_prompt_label_var.get(), "视频提示词\n（每段一条）");
  f.click_mode(TEXT_X);
  f.click_mode(IMAGE_VIDEO_X);
  EXPECT_FALSE(app.main_window().vars().video_gpt_enabled_var.get());
}

TEST(WorkModeSwitch, RefusedWhileARunsThreadIsAlive) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  auto run = std::make_shared<runs::WorkerLiveness>();
  // No thread is started. The switch asks the worker slot whether a run is alive, and the held
  // object answers yes until end() is called on it.
  app.run_worker_slot().hold(run);
  f.click_mode(TEXT_X);
  ASSERT_NO_FATAL_FAILURE(expect_refusals(f.dialogs, 1));
  EXPECT_EQ(app.main_window().vars().work_mode_var.get(), "图生图");
  // The home highlight from the start is still lit, because a refusal returns before the highlight
  // is cleared.
  EXPECT_TRUE(app.main_window().header_highlight().home);
  // Home and other still work.
  f.click_mode(OTHER_X);
  // The home and last segments are handled before the switch looks at the worker, so they open
  // during a run without adding a message box.
  EXPECT_TRUE(app.main_window().header_highlight().other);
  EXPECT_EQ(f.dialogs.calls.size(), 1U);
  run->end();
  f.click_mode(TEXT_X);
  EXPECT_EQ(app.main_window().vars().work_mode_var.get(), "文生图");
}

/// A text-to-image service whose requests wait until the test releases them.
struct HeldTextService {
  // Guards `sent` and `released`, which are shared between the threads that make the requests and
  // the test that watches and releases them.
  std::mutex mutex;
  std::condition_variable changed;
  int sent = 0;
  // Stays true once set, so a single release() also lets through requests that arrive later, such
  // as the second prompt of a run.
  bool released = false;

  /// Makes generators whose requests hold on this service.
  runs::ImageGeneratorFactory factory() {
    // The generators refer back to this service, so the run has to end before the service goes out
    // of scope. The tests wait for the end of the run for that reason too.
    return [this](const ImageClientSettings&) -> std::unique_ptr<runs::ImageGenerator> {
      return std::make_unique<Generator>(*this);
    };
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    // Wakes the whole set of waiting requests, since a run with several prompts may have more than
    // one held here.
    changed.notify_all();
  }
  int requests() {
    std::lock_guard lock(mutex);
    return sent;
  }

  struct Generator : runs::ImageGenerator {
    explicit Generator(HeldTextService& service) : service(service) {}
    std::string generate_from_images(const std::vector<std::filesystem::path>&, const std::string&,
                                     const ImageCallHooks&) override {
      // A text-to-image run has no source images, so a call that lands here means the run took the
      // wrong path, and it fails instead of hanging.
      throw Error("not used");
    }
    std::string generate_from_text(const std::string&) override {
      // A unique_lock is needed because the wait gives the mutex back while it sleeps. With the
      // mutex kept, requests() and release() would block and the run could not be let go.
      std::unique_lock lock(service.mutex);
      // Counted before the wait, so a request that is being held is already visible to requests().
      ++service.sent;
      // The predicate covers both a release that came before this request and a wake-up without a
      // release.
      service.changed.wait(lock, [&] { return service.released; });
      return fake_png_bytes(8, 8);
    }
    std::string size() const override { return "1024x1024"; }
    HeldTextService& service;
  };
};

/// Starts a text-to-image run of `prompts` in `w` whose requests hold on `service`, and
/// waits until the first request is there.
void start_held_text_run(testing::RunWindow& w, HeldTextService& service,
                         const std::string& prompts) {
  // Has to be in place before the start button is pressed, so that the run builds its generators
  // from the held service.
  w.app().seams().make_generator = service.factory();
  w.window->click_mode(TEXT_X);
  tk::Text& box = w.app().main_window().panels().materials().text_prompt_text();
  // Inserting has no effect on a disabled text widget, so the box is enabled first, whatever state
  // the mode left it in.
  box.configure({{"-state", "normal"}});
  box.insert("1.0", prompts);
  w.press(w.bar().start_btn());
  // At least one rather than exactly one, since a run of several prompts may have sent more by the
  // time the count is read. From here on the run cannot finish until the service is released.
  ASSERT_TRUE(w.pump_until([&] { return service.requests() >= 1; }, 60)) << w.run_log();
}

TEST(WorkModeSwitch, RefusedWhileARunIsPaused) {
  testing::RunWindow w;
  ProductImageApp& app = w.app();
  HeldTextService service;
  // The blank line separates two prompts, as paragraphs count as separate prompts.
  ASSERT_NO_FATAL_FAILURE(start_held_text_run(w, service, "一只猫\n\n一只狗"));
  w.press(w.bar().pause_btn());
  ASSERT_EQ(w.text(w.bar().pause_btn()), "继续");
  ASSERT_TRUE(app.run_slot()->paused());

  // These are the modes other than the running one, so three clicks must give three refusals. The
  // segment of "文生图" is left out because it opens the page of the run instead.
  for (const int x : {IMAGE_X, IMAGE_VIDEO_X, TEXT_VIDEO_X}) {
    w.window->click_mode(x);
    EXPECT_EQ(app.main_window().vars().work_mode_var.get(), "文生图") << x;
  }
  ASSERT_NO_FATAL_FAILURE(expect_refusals(w.dialogs(), 3));
  EXPECT_EQ(w.text(w.bar().pause_btn()), "继续") << "the refusal leaves the pause alone";
  EXPECT_TRUE(app.run_slot()->paused());
  // The home page still opens while paused.
  w.window->click_mode(HOME_X);
  EXPECT_TRUE(app.main_window().header_highlight().home);
  EXPECT_EQ(w.dialogs().calls.size(), 3U);

  // Continued and ended: the switch works again.
  w.press(w.bar().pause_btn());
  // The pause is lifted before the requests are released, so the run can go on to its end. The
  // mode click has to wait for that end, because the switch refuses for as long as the worker is
  // alive.
  service.release();
  ASSERT_TRUE(w.wait_run_ended(60)) << w.run_log();
  w.window->click_mode(IMAGE_X);
  EXPECT_EQ(app.main_window().vars().work_mode_var.get(), "图生图");
  EXPECT_EQ(w.dialogs().calls.size(), 3U);
}

TEST(WorkModeSwitch, TheRunningModesOwnSegmentShowsThePageOfTheRun) {
  testing::RunWindow w;
  ProductImageApp& app = w.app();
  HeldTextService service;
  ASSERT_NO_FATAL_FAILURE(start_held_text_run(w, service, "一只猫"));
  tk::Text& box = app.main_window().panels().materials().text_prompt_text();
  // Leaves the page of the run first, so that the next click has a page change to show.
  w.window->click_mode(HOME_X);
  ASSERT_EQ(app.workspace().shown_page(), VisualWorkspace::kHome);

  w.window->click_mode(TEXT_X);
  EXPECT_TRUE(w.dialogs().calls.empty()) << "no refusal for the mode that runs";
  EXPECT_EQ(app.workspace().shown_page(), VisualWorkspace::kEditor);
  EXPECT_FALSE(app.main_window().header_highlight().home);
  EXPECT_FALSE(app.main_window().header_highlight().other);
  EXPECT_EQ(app.main_window().vars().work_mode_var.get(), "文生图");
  // The running mode's own segment takes a path that neither files nor loads prompts, so the text
  // of the run stays in the box.
  EXPECT_EQ(box.get("1.0", "end-1c"), "一只猫");
  // Another mode's segment is still refused.
  w.window->click_mode(TEXT_VIDEO_X);
  ASSERT_NO_FATAL_FAILURE(expect_refusals(w.dialogs(), 1));
  // The refused click must not move the user off the page of the run either.
  EXPECT_EQ(app.workspace().shown_page(), VisualWorkspace::kEditor);

  service.release();
  // The held generator still refers to `service`, so the run has to be over before the test
  // returns.
  ASSERT_TRUE(w.wait_run_ended(60)) << w.run_log();
}

// The states and layout the screen of a mode gives, as one comparable record.
std::vector<std::string> screen(MainWindowFixture& f) {
  ProductImageApp& app = *f.app;
  std::vector<std::string> out;
  // Entries with "=" give a widget's state. Those with ":" give its geometry manager, which is
  // empty while the widget is taken off the grid: "video_page:grid" is on screen, "video_page:" is
  // hidden. The order of the entries must match the expected tables below.
  const auto add = [&](const char* name, tk::Widget* w) {
    out.push_back(std::string(name) + "=" + f.state(w));
  };
  const auto shown = [&](const char* name, tk::Widget* w) {
    out.push_back(std::string(name) + ":" + f.manager(w));
  };
  shown("collector", &app.main_window().panels().materials().collector_quick_btn());
  add("prompt", &app.main_window().panels().materials().text_prompt_text());
  // The background is recorded as well as the state, because a locked editor takes the palette's
  // button colour and an editable one its field colour.
  out.push_back(
      "prompt bg " +
      app.main_window().panels().materials().text_prompt_text().cget("-background").str());
  add("count", &app.main_window().panels().materials().text_prompt_count_spin());
  add("input", &app.main_window().panels().materials().input_dir_entry());
  add("input_btn", &app.main_window().panels().materials().input_dir_btn());
  add("group", &app.main_window().panels().parameters().group_mode_box());
  add("prompt_mode", &app.main_window().panels().parameters().prompt_mode_box());
  add("ref_mode", &app.main_window().panels().parameters().ref_mode_box());
  add("max_refs", &app.main_window().panels().parameters().max_refs_spin());
  add("products", &app.main_window().panels().prompt_source().view_products_btn());
  add("source", &app.main_window().panels().prompt_source().prompt_source_box());
  add("reference", &app.main_window().panels().materials().reference_dir_entry());
  add("kind", &app.main_window().panels().prompt_source().builtin_prompt_kind_box());
  add("ratio", &app.main_window().panels().parameters().image_ratio_box());
  add("concurrency", &app.main_window().panels().parameters().concurrency_spin());
  add("video_model", &app.main_window().panels().video().video_model_box());
  add("video_duration", &app.main_window().panels().video().video_duration_spin());
  shown("video_left", &app.main_window().panels().video().video_left_frame());
  shown("video_page", &app.main_window().panels().video().video_page());
  // These entries share one name, so a mismatch is told apart by its position in the list. The
  // tables expect four of them.
  for (tk::Widget* w : app.main_window().panels().prompt_source().image_right_widgets())
    shown("right", w);
  out.push_back("label " + app.main_window().vars().main_prompt_label_var.get());
  out.push_back("start " + app.main_window().panels().run_bar().start_btn().cget("-text").str());
  add("resume", &app.main_window().panels().run_bar().resume_btn());
  return out;
}

TEST(WorkModeScreen, EachModeAndIdempotence) {
  MainWindowFixture f;
  f.provide_all_actions();
  ProductImageApp& app = *f.app;
  // A manual prompt source keeps the reference folder and the built-in kind box disabled even in
  // "图生图", which is why the first table lists both as disabled.
  app.main_window().vars().prompt_source_mode_var.set("手动10条提示词");
  app.main_window().vars().ref_mode_var.set("多参考图");
  const Palette p = app._theme_palette();
  struct Expected {
    const char* mode;
    std::vector<std::string> screen;
  };
  // The video controls keep their enabled states in the image modes, where their frames are merely
  // hidden. The image parameters, in contrast, are disabled in the video modes as well as hidden.
  const std::vector<Expected> table = {
      {"图生图",
       {"collector:grid",
        "prompt=disabled",
        "prompt bg " + p.button,
        "count=disabled",
        "input=normal",
        "input_btn=normal",
        "group=readonly",
        "prompt_mode=readonly",
        "ref_mode=readonly",
        "max_refs=normal",
        "products=normal",
        "source=readonly",
        "reference=disabled",
        "kind=disabled",
        "ratio=readonly",
        "concurrency=normal",
        "video_model=readonly",
        "video_duration=normal",
        "video_left:",
        "video_page:",
        "right:grid",
        "right:grid",
        "right:grid",
        "right:grid",
        "label 提示词\n（每段一条）",
        "start 开始图生图",
        "resume=normal"}},
      {"文生图",
       {"collector:",
        "prompt=normal",
        "prompt bg " + p.field,
        "count=normal",
        "input=disabled",
        "input_btn=disabled",
        "group=disabled",
        "prompt_mode=disabled",
        "ref_mode=disabled",
        "max_refs=disabled",
        "products=disabled",
        "source=disabled",
        "reference=disabled",
        "kind=disabled",
        "ratio=readonly",
        "concurrency=normal",
        "video_model=readonly",
        "video_duration=normal",
        "video_left:",
        "video_page:",
        "right:grid",
        "right:grid",
        "right:grid",
        "right:grid",
        "label 提示词\n（每段一条）",
        "start 开始文生图",
        "resume=disabled"}},
      {"图生视频",
       {"collector:",
        "prompt=disabled",
        "prompt bg " + p.button,
        "count=disabled",
        "input=normal",
        "input_btn=normal",
        "group=disabled",
        "prompt_mode=disabled",
        "ref_mode=disabled",
        "max_refs=disabled",
        "products=disabled",
        "source=disabled",
        "reference=disabled",
        "kind=disabled",
        "ratio=disabled",
        "concurrency=disabled",
        "video_model=readonly",
        "video_duration=normal",
        "video_left:grid",
        "video_page:grid",
        "right:",
        "right:",
        "right:",
        "right:",
        "label 模板模式\n（无需填写）",
        "start 开始图生视频",
        "resume=disabled"}},
      {"文生视频",
       {"collector:",
        "prompt=normal",
        "prompt bg " + p.field,
        "count=normal",
        "input=disabled",
        "input_btn=disabled",
        "group=disabled",
        "prompt_mode=disabled",
        "ref_mode=disabled",
        "max_refs=disabled",
        "products=disabled",
        "source=disabled",
        "reference=disabled",
        "kind=disabled",
        "ratio=disabled",
        "concurrency=disabled",
        "video_model=readonly",
        "video_duration=normal",
        "video_left:grid",
        "video_page:grid",
        "right:",
        "right:",
        "right:",
        "right:",
        "label 视频提示词\n（每段一条）",
        "start 开始文生视频",
        "resume=disabled"}},
  };
  // The second pass enters "图生图" from "文生视频" instead of from the fresh window, which catches
  // states that a video mode leaves behind.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Expected& e : table) {
      app.main_window().vars().work_mode_var.set(e.mode);
      // Writing the mode variable directly bypasses the click that would recall the template
      // choice, so the test sets the choice to what a click would give by default.
      app.main_window().vars().video_gpt_enabled_var.set(std::string(e.mode) == "图生视频");
      testing::apply_work_mode_ui(app);
      const std::vector<std::string> first = screen(f);
      EXPECT_EQ(first, e.screen) << e.mode;
      testing::apply_work_mode_ui(app);
      // A second application without any change must leave the same screen, so that a refresh may
      // run at any time.
      EXPECT_EQ(screen(f), first) << e.mode << " applied twice";
    }
  }
  // Back in "图生图" the image items return to their old places.
  app.main_window().vars().work_mode_var.set("图生图");
  testing::apply_work_mode_ui(app);
  // grid_remove keeps a widget's grid options, so showing it again must bring back the same row
  // and column, although the video modes hid it in between.
  EXPECT_TRUE(contains(
      f.interp
          ->call({"grid", "info", app.main_window().panels().prompt_source().log_panel().path()})
          .str(),
      "-row 3"));
  EXPECT_TRUE(
      contains(f.interp
                   ->call({"grid", "info",
                           app.main_window().panels().materials().collector_quick_btn().path()})
                   .str(),
               "-column 5"));
}

TEST(WorkModeScreen, ResumeButtonFollowsTheRun) {
  MainWindowFixture f;
  f.provide_all_actions();
  ProductImageApp& app = *f.app;
  EXPECT_EQ(f.state(&app.main_window().panels().run_bar().resume_btn()), "normal");
  // The button depends on both parts of a run: a live worker in the slot and a begun run that has
  // not been asked to stop.
  app.run_worker_slot().hold(std::make_shared<runs::WorkerLiveness>());
  app.run_slot()->begin_run();
  testing::apply_work_mode_ui(app);
  EXPECT_EQ(f.state(&app.main_window().panels().run_bar().resume_btn()), "disabled");
  app.run_slot()->stop();  // stop requested, last tasks still finishing
  testing::apply_work_mode_ui(app);
  // The worker held above is still alive, so it is the stop request, not the end of the thread,
  // that gives the button back.
  EXPECT_EQ(f.state(&app.main_window().panels().run_bar().resume_btn()), "normal");
  app.run_slot()->begin_run();  // a newer run's event is not set
  testing::apply_work_mode_ui(app);
  EXPECT_EQ(f.state(&app.main_window().panels().run_bar().resume_btn()), "disabled");
}

TEST(WorkModeScreen, RunBarFollowsTheModeWhenTheSummaryFails) {
  MainWindowFixture f;
  f.provide_all_actions();
  ProductImageApp& app = *f.app;
  // Starts in another mode, so that the click below really enters "图生图" and runs its summary.
  f.click_mode(TEXT_X);
  // A blank "多条提示词数量": the summary of "图生图" cannot read the count.
  f.interp->call({"set", app.main_window().vars().builtin_prompt_count_var.name(), ""});
  std::vector<std::string> reported;
  // An exception thrown inside a Tk event callback ends up in this handler rather than in the code
  // that generated the event, so it is collected here to be counted.
  f.interp->set_callback_error_handler([&reported](std::exception_ptr error) {
    try {
      // An exception_ptr cannot be read directly; rethrowing it is the way to reach its message.
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      reported.emplace_back(e.what());
    }
  });
  // A real click on the "图生图" segment of the header's mode switch.
  ASSERT_TRUE(f.show_window());
  f.interp->call({"event", "generate", app.main_window().panels().header().mode_switch().path(),
                  "<Button-1>", "-x", IMAGE_X, "-y", 10});
  // The failure must surface exactly once, while the checks that follow show that the mode, the
  // start caption and the resume button were updated in spite of it.
  EXPECT_EQ(reported.size(), 1U);
  EXPECT_EQ(app.main_window().vars().work_mode_var.get(), "图生图");
  EXPECT_EQ(app.main_window().panels().run_bar().start_btn().cget("-text").str(), "开始图生图");
  EXPECT_EQ(f.state(&app.main_window().panels().run_bar().resume_btn()), "normal");

  // The same through the operation itself: the failure still reaches the caller.
  f.click_mode(TEXT_X);
  EXPECT_EQ(app.main_window().panels().run_bar().start_btn().cget("-text").str(), "开始文生图");
  // The count is still blank, so the summary fails again. Here click_mode runs the operation
  // without a Tk callback in between, and the exception comes straight through.
  EXPECT_THROW(f.click_mode(IMAGE_X), tk::TclError);
  EXPECT_EQ(app.main_window().panels().run_bar().start_btn().cget("-text").str(), "开始图生图");
  EXPECT_EQ(f.state(&app.main_window().panels().run_bar().resume_btn()), "normal");
}

TEST(WorkModeScreen, TextPromptSummaryInTextToImage) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  f.click_mode(TEXT_X);
  app.main_window().panels().materials().text_prompt_text().insert("end",
                                                                   "第一段\n\n第二段\n\n第三段");
  // Checks only that typing is wired to something. The summary itself is then called directly, so
  // the result does not depend on keyboard focus.
  EXPECT_FALSE(f.interp
                   ->call({"bind", app.main_window().panels().materials().text_prompt_text().path(),
                           "<KeyRelease>"})
                   .str()
                   .empty());
  EXPECT_FALSE(
      f.interp
          ->call({"bind", app.main_window().panels().materials().text_prompt_count_spin().path(),
                  "<KeyRelease>"})
          .str()
          .empty());
  testing::update_text_prompt_summary(app);
  EXPECT_EQ(app.main_window().vars().text_prompt_detected_var.get(), "已识别 3 段\n运行 3 条");
  EXPECT_EQ(app.main_window().vars().prompt_summary_var.get(),
            "文生图模式：已识别 3 段提示词，本次运行前 3 条");
  // The count follows the three detected paragraphs, although the test did not type a number.
  EXPECT_EQ(app.main_window().vars().text_prompt_count_var.get(), 3);
  app.main_window().panels().materials().text_prompt_text().erase("1.0", "end");
  app.main_window().panels().materials().text_prompt_count_spin().set_text("abc");
  testing::update_text_prompt_summary(app);
  // A count that is not a number falls back to 1. With the text erased there are 0 paragraphs, so
  // the run line still says 0: the count cannot exceed what was detected.
  EXPECT_EQ(app.main_window().vars().text_prompt_count_var.get(), 1);
  EXPECT_EQ(app.main_window().vars().text_prompt_detected_var.get(), "已识别 0 段\n运行 0 条");
}

TEST(GenerationParameters, BackgroundLocksFormatAndLinkedSize) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  EXPECT_EQ(f.state(&app.main_window().panels().parameters().image_format_box()), "readonly");
  app.main_window().vars().image_background_var.set("透明背景");
  EXPECT_EQ(app.main_window().vars().format_var.get(), "png");
  EXPECT_EQ(f.state(&app.main_window().panels().parameters().image_format_box()), "disabled");
  app.main_window().vars().image_background_var.set("自动");
  EXPECT_EQ(f.state(&app.main_window().panels().parameters().image_format_box()), "readonly");
  // Going back to another background unlocks the box but does not bring back an earlier format.
  EXPECT_EQ(app.main_window().vars().format_var.get(), "png");
  app.main_window().vars().format_var.set(" PNG ");
  app.main_window().vars().image_background_var.set("transparent");
  // " PNG " already means png once spaces and case are ignored, so the lock leaves the user's
  // spelling as it is.
  EXPECT_EQ(app.main_window().vars().format_var.get(), " PNG ");
  EXPECT_EQ(f.state(&app.main_window().panels().parameters().image_format_box()), "disabled");
  // Only a transparent background forces the format: another choice keeps the user's.
  app.main_window().vars().image_background_var.set("正常");
  app.main_window().vars().format_var.set("webp");
  for (const char* background : {"自动", "正常", " opaque "}) {
    app.main_window().vars().image_background_var.set(background);
    EXPECT_EQ(app.main_window().vars().format_var.get(), "webp") << background;
    EXPECT_EQ(f.state(&app.main_window().panels().parameters().image_format_box()), "readonly")
        << background;
  }

  // The task page's format box follows once it exists, and is left alone once it is gone.
  {
    // Lives only within this block, so that the background is later changed after the registered
    // box has been destroyed.
    tk::Combobox task_box(app, {{"-state", "readonly"}});
    app.main_window().set_task_format_box(task_box);
    app.main_window().vars().image_background_var.set("透明");
    EXPECT_EQ(task_box.cget("-state").str(), "disabled");
    app.main_window().vars().image_background_var.set("正常");
    EXPECT_EQ(task_box.cget("-state").str(), "readonly");
  }
  // The registered task box no longer exists, so the update must skip it and still lock the format
  // box of the main window.
  EXPECT_NO_THROW(app.main_window().vars().image_background_var.set("透明背景"));
  EXPECT_EQ(f.state(&app.main_window().panels().parameters().image_format_box()), "disabled");

  app.main_window().vars().image_ratio_var.set("16:9 · 横");
  app.main_window().vars().image_size_level_var.set("2K");
  // Setting a variable does not send this event; the test generates it to stand for a pick by the
  // user. The width of 2048 at 16:9 gives 2048 * 9 / 16 = 1152.
  app.main_window().panels().parameters().image_size_level_box().event_generate(
      "<<ComboboxSelected>>");
  EXPECT_EQ(app.main_window().vars().size_var.get(), "2048x1152");
  app.main_window().vars().image_ratio_var.set("  ");
  app.main_window().vars().image_size_level_var.set("4K");
  app.main_window().panels().parameters().image_ratio_box().event_generate("<<ComboboxSelected>>");
  // A blank ratio is treated as the square one, so the size must equal that of "1:1 · 方" at the
  // same level.
  EXPECT_EQ(app.main_window().vars().size_var.get(), selected_image_pixel_size("1:1 · 方", "4K"));
}

TEST(WorkModeScreen, TransparentBackgroundKeepsTheFormatLocked) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  tk::Combobox task_box(app, {{"-state", "readonly"}});
  app.main_window().set_task_format_box(task_box);
  // Settings restore of a transparent background, mode changes through the video modes
  // and back: the format boxes stay locked to png while the background is transparent.
  app.settings_in_memory()["background"] = "透明背景";
  // Contradicts the transparent background on purpose: after loading, the background wins and the
  // format becomes png.
  app.settings_in_memory()["format"] = "jpg";
  app._load_settings_to_ui();
  EXPECT_EQ(app.main_window().vars().image_background_var.get(), "透明背景");
  EXPECT_EQ(app.main_window().vars().format_var.get(), "png");
  EXPECT_EQ(f.state(&app.main_window().panels().parameters().image_format_box()), "disabled");
  // Enabling the parameter panel for an image mode would unlock the format box with the rest, so
  // the lock has to be applied again after each such change. The order goes in and out of the
  // video modes twice to exercise this.
  for (int x : {IMAGE_VIDEO_X, TEXT_X, TEXT_VIDEO_X, IMAGE_X}) {
    f.click_mode(x);
    EXPECT_EQ(f.state(&app.main_window().panels().parameters().image_format_box()), "disabled")
        << x;
    EXPECT_EQ(task_box.cget("-state").str(), "disabled") << x;
  }
  app.main_window().vars().image_background_var.set("正常");
  f.click_mode(TEXT_X);
  // The counterpart: without transparency the same mode change must leave the box usable, so the
  // lock does not outlast its cause.
  EXPECT_EQ(f.state(&app.main_window().panels().parameters().image_format_box()), "readonly");
  f.click_mode(IMAGE_VIDEO_X);
  // In a video mode the box is disabled with the rest of the image parameters, whatever the
  // background.
  EXPECT_EQ(f.state(&app.main_window().panels().parameters().image_format_box()), "disabled");
}

}  // namespace
}  // namespace velmar
