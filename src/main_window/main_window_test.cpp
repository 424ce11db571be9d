#include "main_window/main_window.h"

#include <gtest/gtest.h>

#include <string>

#include "main_window/test_support.h"

namespace velmar {
namespace {

using testing::MainWindowOnItsOwn;

TEST(MainWindowRules, TheBackgroundLocksTheFormatBoxesAndATransparentOneForcesPng) {
  MainWindowOnItsOwn w;
  MainWindowVariables& v = w.window.vars();
  tk::Combobox task_box(w.root, {{"-state", "readonly"}});
  w.window.set_task_format_box(task_box);

  struct Case {
    const char* background;
    const char* format_before;
    const char* format_after;
    const char* box_state;
  };
  const Case cases[] = {{"透明背景", "jpg", "png", "disabled"},
                        {"正常", "webp", "webp", "readonly"},
                        {"透明", " PNG ", " PNG ", "disabled"},
                        {"自动", "jpg", "jpg", "readonly"}};
  for (const Case& c : cases) {
    v.format_var.set(c.format_before);
    v.image_background_var.set(c.background);
    w.window.update_image_background_controls();
    EXPECT_EQ(v.format_var.get(), c.format_after) << c.background;
    EXPECT_EQ(w.format_box_state(), c.box_state) << c.background;
    EXPECT_EQ(task_box.cget("-state").str(), c.box_state) << c.background;
  }
}

TEST(MainWindowRules, AGoneTaskFormatBoxIsLeftAlone) {
  MainWindowOnItsOwn w;
  {
    tk::Combobox task_box(w.root, {{"-state", "readonly"}});
    w.window.set_task_format_box(task_box);
  }
  w.window.vars().image_background_var.set("透明背景");
  EXPECT_NO_THROW(w.window.update_image_background_controls());
  EXPECT_EQ(w.format_box_state(), "disabled");
}

TEST(MainWindowRules, ThePixelSizeFollowsRatioAndLevelWithBlanksAsSquareAndOneK) {
  MainWindowOnItsOwn w;
  MainWindowVariables& v = w.window.vars();
  struct Case {
    const char* ratio;
    const char* level;
    const char* size;
  };
  const Case cases[] = {{"16:9 · 横", "2K", "2048x1152"},
                        {"  ", "4K", "2880x2880"},
                        {"16:9 · 横", " ", "1024x576"},
                        {"", "", "1024x1024"}};
  for (const Case& c : cases) {
    v.image_ratio_var.set(c.ratio);
    v.image_size_level_var.set(c.level);
    w.window.update_linked_image_size();
    EXPECT_EQ(v.size_var.get(), c.size) << c.ratio << " / " << c.level;
  }
}

TEST(RunBarStates, ARunningAndAStoppedBarWithAndWithoutTheResumeButton) {
  MainWindowOnItsOwn w;
  RunBar& bar = w.window.panels().run_bar();
  for (ActionButton* button :
       {&bar.start_btn(), &bar.resume_btn(), &bar.pause_btn(), &bar.stop_btn()})
    button->set_action([] {});
  const auto states = [&bar] {
    std::string text;
    for (ActionButton* button :
         {&bar.start_btn(), &bar.resume_btn(), &bar.pause_btn(), &bar.stop_btn()})
      text += button->cget("-state").str() + " ";
    return text + bar.pause_btn().cget("-text").str();
  };
  bar.pause_btn().configure({{"-text", "继续"}});
  bar.show_running(false);
  EXPECT_EQ(states(), "disabled normal normal normal 暂停");
  bar.show_running(true);
  EXPECT_EQ(states(), "disabled disabled normal normal 暂停");
  bar.pause_btn().configure({{"-text", "继续"}});
  bar.show_stopped(false);
  EXPECT_EQ(states(), "normal disabled disabled disabled 暂停");
  bar.show_stopped(true);
  EXPECT_EQ(states(), "normal normal disabled disabled 暂停");

  bar.show_progress(std::nullopt, 4);
  bar.show_progress(12, 3);
  EXPECT_EQ(bar.progress().cget("-maximum").str(), "12.0");
  EXPECT_EQ(bar.progress().cget("-value").str(), "3.0");
  bar.show_progress(std::nullopt, 5);
  EXPECT_EQ(bar.progress().cget("-maximum").str(), "12.0");
  EXPECT_EQ(bar.progress().cget("-value").str(), "5.0");
}

}  // namespace
}  // namespace velmar
