/*
 * Builds the whole main window from a given settings text and checks the state it starts in. Each
 * window test creates a fixture, which holds the running application and its Tcl interpreter, then
 * reads results from window variables, from widget options or by asking the interpreter directly.
 * Messages logged during construction wait in a queue, so a test that reads the log view drains
 * that queue first. The screen size test differs: each of its windows is built in a child process
 * on its own X server and reports back through the exit code alone.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "app/main_window_test_support.h"
#include "base/text.h"
#include "main_window/main_window_header_icon.h"
#include "main_window/video_settings_page_tables.h"
#include "testing/xvfb_fixture.h"
#include "tk/font.h"

namespace velmar {
namespace {

using testing::MainWindowFixture;

TEST(MainWindowConstruction, TheToolkitsQuestionsAnswerInChinese) {
  MainWindowFixture f;
  // The buttons of the continue question and of the other message boxes, as the
  // toolkit's message box looks their texts up.
  const auto text = [&f](const char* english) {
    // msgcat searches the catalogue of the calling namespace and returns the text unchanged when
    // it finds no translation, so the lookup has to run inside ::tk. Building the command as a
    // list keeps the text a single word.
    return f.interp->call({"namespace", "eval", "::tk", tk::Value::list({"::msgcat::mc", english})})
        .str();
  };
  EXPECT_EQ(text("&Yes"), "是");
  EXPECT_EQ(text("&No"), "否");
  EXPECT_EQ(text("&OK"), "&确定");
  EXPECT_EQ(text("&Cancel"), "&取消");
}

TEST(MainWindowConstruction, NoSettingsFile) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  EXPECT_EQ(app.current_theme(), "dark");
  // Ten empty strings: the list has its full length even when nothing was stored.
  EXPECT_EQ(app.manual_prompts(), std::vector<std::string>(10));
  for (const auto& [mode, text] : app.main_window().mode_prompts()) EXPECT_EQ(text, "") << mode;
  // The loop above would also pass on an empty map, so the number of modes is checked separately.
  EXPECT_EQ(app.main_window().mode_prompts().size(), 4U);
  EXPECT_EQ(app.providers().current_api_key_provider, "中转站");
  EXPECT_TRUE(app.main_window().header_highlight().home);
  EXPECT_FALSE(app.main_window().header_highlight().other);
  EXPECT_EQ(app.main_window().vars().work_mode_var.get(), "图生图");

  // The run bar after construction: start and resume usable, pause ("暂停"), stop and
  // the result query not yet.
  RunBar& bar = app.main_window().panels().run_bar();
  EXPECT_EQ(bar.start_btn().cget("-text").str(), "开始图生图");
  EXPECT_EQ(bar.pause_btn().cget("-text").str(), "暂停");
  const std::pair<tk::Widget*, const char*> states[] = {{&bar.start_btn(), "normal"},
                                                        {&bar.resume_btn(), "normal"},
                                                        {&bar.pause_btn(), "disabled"},
                                                        {&bar.stop_btn(), "disabled"},
                                                        {&bar.batch_query_btn(), "disabled"}};
  for (const auto& [button, state] : states) EXPECT_EQ(f.state(button), state) << button->path();
  // An empty manager name means that the button exists but no geometry manager places it, so it
  // takes no room in the bar.
  EXPECT_EQ(f.manager(&app.main_window().panels().run_bar().batch_query_btn()), "");
  // Left to right: the progress bar, the waiting count and the four run buttons, nothing else.
  EXPECT_EQ(f.interp->call({"grid", "slaves", bar.run_bar().path()}).as_strings().size(), 6U);
  EXPECT_EQ(app.main_window().vars().background_waiting_var.get(), "后台等待：0");
  EXPECT_TRUE(app.main_window().preview_grid()->cards().empty());
  EXPECT_EQ(app.main_window().preview_grid()->limit(), 100);
  EXPECT_EQ(f.manager(&app.main_window().panels().update_status().update_status_frame()), "");

  // The prompt editor starts disabled with its caption; the reference row too.
  EXPECT_EQ(f.state(&app.main_window().panels().materials().text_prompt_text()), "disabled");
  EXPECT_EQ(app.main_window().vars().main_prompt_label_var.get(), "提示词\n（每段一条）");
  EXPECT_EQ(app.main_window().vars().text_prompt_detected_var.get(), "已识别 0 段");
  EXPECT_EQ(f.state(&app.main_window().panels().materials().reference_dir_entry()), "disabled");
  EXPECT_EQ(f.manager(&app.main_window().panels().video().video_left_frame()), "");
  EXPECT_EQ(f.manager(&app.main_window().panels().video().video_page()), "");
  for (tk::Widget* widget : app.main_window().panels().prompt_source().image_right_widgets())
    EXPECT_EQ(f.manager(widget), "grid");
  EXPECT_EQ(app.main_window().vars().prompt_summary_var.get(),
            "当前使用：English / 一键出图 / 标准商品模式 / 亚马逊风格 / 常用极简风格 / 单参考图 / "
            "轮播图提示词 / 共 6 条");
  EXPECT_EQ(app.main_window().vars().size_var.get(), "1024x1024");
  EXPECT_EQ(app.main_window().vars().video_model_var.get(), "seedance-2.0-fast");
  EXPECT_EQ(app.main_window().vars().video_template_var.get(), VIDEO_PROMPT_TEMPLATE_NAMES[0]);
  EXPECT_TRUE(app.main_window().image_video_template_on());
  EXPECT_EQ(f.manager(&app.main_window().panels().header().header_bar()), "grid");
  // grid info returns one flat list of options and values, so the row is found by a text search.
  // The blank after "-row" keeps "-rowspan 1" from matching.
  EXPECT_TRUE(contains(
      f.interp->call({"grid", "info", app.main_window().panels().header().header_bar().path()})
          .str(),
      "-row 1"));
  // The workspace lies in the row below the header and shows its home page; the editor
  // page is one of its pages.
  EXPECT_TRUE(
      contains(f.interp->call({"grid", "info", app.workspace().shell().path()}).str(), "-row 2"));
  EXPECT_EQ(app.workspace().shown_page(), VisualWorkspace::kHome);
  app.workspace().show_editor();
  // "-in" names the container whose grid places the editor, which can differ from the parent in
  // its widget path. It is read after the switch to the editor page, when the workspace body must
  // be that container.
  EXPECT_TRUE(
      contains(f.interp->call({"grid", "info", app.main_window().panels().editor().path()}).str(),
               "-in " + app.workspace().body().path()));
}

// Letter case is ignored, so "Light" gives light, but blanks are not trimmed: " light" counts as
// unknown and falls back to dark, as the empty text and "blue" do.
TEST(MainWindowConstruction, ThemeVariants) {
  struct Case {
    const char* settings;
    const char* theme;
  };
  for (const Case& c :
       {Case{R"({"ui_theme": "Light"})", "light"}, Case{R"({"ui_theme": ""})", "dark"},
        Case{R"({"ui_theme": "blue"})", "dark"}, Case{R"({"ui_theme": " light"})", "dark"},
        Case{R"({"ui_theme": "light"})", "light"}}) {
    MainWindowFixture f(std::string(c.settings));
    EXPECT_EQ(f.app->current_theme(), c.theme) << c.settings;
    // The editor colours follow the applied theme.
    EXPECT_EQ(
        f.app->main_window().panels().materials().text_prompt_text().cget("-background").str(),
        f.app->_theme_palette().button)
        << c.settings;
  }
}

// The single old address, stripped of its outer blanks, wins over the entry for the same provider
// in the per-provider table. Likewise the single old prompt "b" goes to the stored work mode 图生图,
// while 文生图 keeps its own "a".
TEST(MainWindowConstruction, LegacyBaseUrlAndModePrompts) {
  MainWindowFixture f(std::string(
      R"({"provider": "OpenAI", "base_url": " https://legacy.example/v1 ",
          "base_urls_by_provider": {"OpenAI": "https://other", "Gemini": "  "},
          "mode_prompts": {"文生图": "a"}, "work_mode": "图生图", "main_text_prompts": "b"})"));
  ProductImageApp& app = *f.app;
  EXPECT_EQ(app.providers().base_urls_by_provider["OpenAI"], "https://legacy.example/v1");
  // The restore makes the built-in relay the current key provider again.
  EXPECT_EQ(app.providers().current_api_key_provider, "中转站");
  EXPECT_EQ(app.main_window().mode_prompts().at("图生图"), "b");
  EXPECT_EQ(app.main_window().mode_prompts().at("文生图"), "a");
  // The box shows the buffer of the current mode, so a mode change keeps it.
  EXPECT_EQ(app.main_window().panels().materials().text_prompt_text().get(), "b");
  // The click switches to 文生图, so the box must now show "a"; the "b" it showed before must still
  // be stored under 图生图.
  f.click_mode(200);
  EXPECT_EQ(app.main_window().panels().materials().text_prompt_text().get(), "a");
  EXPECT_EQ(app.main_window().mode_prompts().at("图生图"), "b");
}

TEST(MainWindowConstruction, UnusableValuesFallBackAndAreLogged) {
  struct Case {
    const char* name;
    std::string settings;
    std::string logged;
    // Only the leading prompts are listed here; the loop pads them before comparing.
    std::vector<std::string> first_prompts;  // the rest of the ten are empty
  };
  // In the mixed list the number 7 becomes the text "7" and null becomes an empty text that keeps
  // its place, so "d" stays fourth. Logged positions count from 1, which makes the 7 at index 1
  // entry 2.
  const std::vector<Case> cases = {
      {"not a record", "[1, 2, 3]", "设置文件的内容不是设置记录", {}},
      {"text prompts", R"({"user_prompts": "only one"})", "user_prompts", {}},
      {"mixed prompts keep their texts",
       R"({"user_prompts": ["a", 7, null, "d"]})",
       "“user_prompts”第 2 条不是文本",
       {"a", "7", "", "d"}},
      {"duration", R"({"video_generation": {"duration": "long"}})", "视频时长", {}},
  };
  for (const Case& c : cases) {
    MainWindowFixture f(c.settings);
    std::vector<std::string> prompts = c.first_prompts;
    prompts.resize(10);
    EXPECT_EQ(f.app->manual_prompts(), prompts) << c.name;
    // 8 is expected in every case, whether the stored duration is unusable or absent.
    EXPECT_EQ(f.app->main_window().vars().video_duration_var.get(), 8) << c.name;
    // Without this pass the messages would still be in the queue and the log view would not show
    // them.
    f.app->_drain_log_queue();
    EXPECT_TRUE(contains(f.app->main_window().panels().prompt_source().log_text().get(), c.logged))
        << c.name << ": " << f.app->main_window().panels().prompt_source().log_text().get();
  }
  // Only the entries that were no text are logged.
  MainWindowFixture f(std::string(R"({"user_prompts": ["a", 7, null, "d"]})"));
  f.app->_drain_log_queue();
  const std::string log = f.app->main_window().panels().prompt_source().log_text().get();
  // The null at index 2 is reported too, although it ends up as an empty prompt.
  EXPECT_TRUE(contains(log, "第 3 条")) << log;
  EXPECT_FALSE(contains(log, "第 1 条")) << log;
  EXPECT_FALSE(contains(log, "第 4 条")) << log;
}

// Tk draws a text widget's focus ring and border as rectangles, which would stand out against the
// rounded panel around it.
TEST(MainWindowConstruction, TextViewsOnRoundedPanelsHaveNoFocusRing) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  for (tk::Widget* view : std::initializer_list<tk::Widget*>{
           &app.main_window().panels().materials().text_prompt_text(),
           &app.main_window().panels().prompt_source().log_text(),
           &app.main_window().panels().video().video_log_text()}) {
    EXPECT_EQ(view->cget("-highlightthickness").as_int(), 0) << view->path();
    EXPECT_EQ(view->cget("-borderwidth").as_int(), 0) << view->path();
  }
}

TEST(MainWindowConstruction, TextViewsTakeTheSmallTextFont) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  // The face as the program's font creation resolves it on this machine.
  const std::string family = tk::font_actual_family(
      *f.interp, tk::map_font_spec(tk::Value::list({"Microsoft YaHei UI", 8})));
  for (tk::Widget* view : std::initializer_list<tk::Widget*>{
           &app.main_window().panels().materials().text_prompt_text(),
           &app.main_window().panels().prompt_source().log_text(),
           &app.main_window().panels().video().video_log_text()}) {
    // The option may hold a font name or a description; "font actual" resolves either into the
    // attributes really used.
    const std::string font = view->cget("-font").str();
    EXPECT_EQ(f.interp->call({"font", "actual", font, "-size"}).as_int(), 8) << view->path();
    // The expected family went through the same resolution, so the check also holds where the
    // named face is not installed and another replaces it.
    EXPECT_EQ(f.interp->call({"font", "actual", font, "-family"}).str(), family) << view->path();
    EXPECT_EQ(f.interp->call({"font", "actual", font, "-weight"}).str(), "normal") << view->path();
  }
}

TEST(MainWindowConstruction, DimensionRowLabels) {
  MainWindowFixture f;
  std::vector<std::string> labels;
  for (const std::string& child :
       f.interp
           ->call({"winfo", "children",
                   f.app->main_window().panels().prompt_source().dimensions_frame().path()})
           .as_strings()) {
    // The frame's other children are skipped by their class, leaving just the themed labels, in
    // the order winfo lists them.
    if (f.interp->call({"winfo", "class", child}).str() != "TLabel") continue;
    labels.push_back(f.interp->call({child, "cget", "-text"}).str());
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"长 ×", "宽 ×", "高 (cm)"}));
}

TEST(MainWindowConstruction, HeaderIcon) {
  // The icon is scaled, up or down, to fit a box of 36 x 30 with its proportions kept. 72 x 72 is
  // limited by the height (30/72), 18 x 10 doubles to reach the width, and 360 x 30 shrinks to a
  // tenth.
  EXPECT_EQ(fit_header_icon(72, 72), std::make_pair(30, 30));
  EXPECT_EQ(fit_header_icon(18, 10), std::make_pair(36, 20));
  EXPECT_EQ(fit_header_icon(360, 30), std::make_pair(36, 3));

  {
    MainWindowFixture f;
    EXPECT_FALSE(f.app->main_window().panels().header().header_icon_label().has_value());
  }
  {
    // The callback puts a file in place that exists but cannot be decoded. The window must still
    // come up, without an icon label, with a log message and with its brand text intact.
    MainWindowFixture f(std::nullopt, [](const std::filesystem::path& dir) {
      std::filesystem::create_directories(dir / "ui_assets");
      std::ofstream(dir / "ui_assets" / "header_icon.png") << "not a png at all";
    });
    EXPECT_FALSE(f.app->main_window().panels().header().header_icon_label().has_value());
    f.app->_drain_log_queue();
    EXPECT_TRUE(contains(f.app->main_window().panels().prompt_source().log_text().get(),
                         "页眉图标无法读取"));
    EXPECT_EQ(f.app->main_window().panels().header().header_brand_label().cget("-text").str(),
              "VelmarAI");
  }
}

// Builds the window on a screen of its own X server and ends the process with 0 when
// the window manager's geometry of the shown window is `expected`. The toolkit keeps its
// display connection to the end of the process, so each screen runs in a process of its
// own.
[[noreturn]] void build_on_screen(const char* screen, const char* expected) {
  // Declared outside the blocks because _Exit runs no destructors: the blocks must end first, so
  // that the window, then the environment variable, then the server are cleaned up.
  int code = 1;
  {
    XvfbServer server(screen);
    {
      // Set before the fixture, since the toolkit picks its screen from DISPLAY when it starts.
      platform::ScopedEnv display("DISPLAY", server.display_name());
      MainWindowFixture f;
      ProductImageApp& app = *f.app;
      // The start-up up to the window being shown, without the maximising that follows.
      app.cancel_timers();
      app._ensure_taskbar_window();
      const bool shown = wait_until([&] {
        // The window becomes viewable only once its events are processed, so each poll has to run
        // the event loop.
        f.interp->update();
        return app.winfo_viewable();
      });
      const std::string geometry = app.geometry();
      const std::string minimum = app.wm("minsize").str();
      // The parent process sees nothing but the exit code, so the measured values are printed to
      // explain a mismatch.
      std::fprintf(stderr, "shown %d geometry %s minsize %s\n", shown, geometry.c_str(),
                   minimum.c_str());
      code = shown && geometry == expected && minimum == "1100 700" &&
                     app.main_window().panels().run_bar().start_btn().cget("-text").str() ==
                         "开始图生图"
                 ? 0
                 : 1;
    }
  }
  // Leaves without exit handlers or static destructors, which could otherwise use the toolkit's
  // connection to a server that has already ended.
  std::_Exit(code);
}

TEST(MainWindowConstructionDeathTest, ScreenSizes) {
  // In this style the child starts the test program afresh instead of continuing from a fork, so
  // it inherits no threads or toolkit state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Centred on the screen: (1920 - 1600) / 2 = 160 and (1080 - 980) / 2 = 50. On the larger screen
  // below, (2560 - 1600) / 2 = 480 and (1440 - 1000) / 2 = 220.
  EXPECT_EXIT(build_on_screen("1920x1080x24", "1600x980+160+50"), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(build_on_screen("2560x1440x24", "1600x1000+480+220"), ::testing::ExitedWithCode(0),
              "");
  // 1286 x 668 centred, made 700 high by the minimum size.
  EXPECT_EXIT(build_on_screen("1366x768x24", "1286x700+40+50"), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmar
