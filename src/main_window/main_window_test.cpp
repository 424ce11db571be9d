/*
 * Checks the window's rules and the run bar on real Tk controls. Each test builds its own window,
 * sets variables or button states, calls the rule and reads the outcome back from the variables
 * and from the controls' options. Many tests first put a control into the opposite state, so that
 * an expected value cannot be a leftover.
 */
#include "main_window/main_window.h"

#include <gtest/gtest.h>

#include <string>

#include "main_window/test_support.h"

namespace velmar {
namespace {

using testing::MainWindowOnItsOwn;

// Both "透明背景" and "透明" count as transparent. " PNG " keeps its blanks and capitals, since a format
// that already reads as png is not rewritten, while jpg becomes png.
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
  // Locked and unlocked cases alternate, starting from a readonly box, so each case has to change
  // the state the one before it left.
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

// The inner scope destroys the task page's box while the window still has it registered. The
// update must skip it and still lock the window's own box.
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

// At 16:9 the level gives the width: 2048 * 9 / 16 = 1152 and 1024 * 9 / 16 = 576. A square at 4K
// is 2880 on each side, not 4096, which is as many pixels as 3840x2160.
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

TEST(MainWindowRules, LeavingAWorkModeKeepsItsPromptTextAndTheImageToVideoTemplateChoice) {
  MainWindowOnItsOwn w;
  MainWindow& window = w.window;
  // "文生视频" has no entry on purpose; the check further down relies on that.
  window.mode_prompts() = {{"图生图", ""}, {"文生图", "文生图的提示词"}, {"图生视频", ""}};
  tk::Text& box = window.panels().materials().text_prompt_text();
  const auto box_text = [&box] { return box.get("1.0", "end-1c"); };

  // Staying in the mode changes nothing, not even the box.
  window.load_mode_prompt("图生图");
  // Typed text lives in the box alone until the mode is left, so the stored text is still empty
  // after the switch to the same mode.
  box.insert("1.0", "未保存");
  window.switch_work_mode("图生图");
  EXPECT_EQ(box_text(), "未保存");
  EXPECT_EQ(window.mode_prompts().at("图生图"), "");

  window.switch_work_mode("文生图");
  EXPECT_EQ(window.mode_prompts().at("图生图"), "未保存");
  EXPECT_EQ(box_text(), "文生图的提示词");
  EXPECT_EQ(box.cget("-state").str(), "normal");

  // The template switch of "图生视频" is what that mode left, whatever another mode set.
  window.switch_work_mode("图生视频");
  // Leaving "图生视频" must store this false; the true set later in "文生视频" must not replace it, so
  // coming back shows false again.
  window.vars().video_gpt_enabled_var.set(false);
  window.switch_work_mode("文生视频");
  EXPECT_FALSE(window.vars().video_gpt_enabled_var.get());
  EXPECT_FALSE(window.image_video_template_on());
  // Showing a mode without an entry must not create one, as a lookup with operator[] would.
  EXPECT_EQ(window.mode_prompts().count("文生视频"), 0u);
  EXPECT_EQ(box_text(), "");
  window.vars().video_gpt_enabled_var.set(true);
  window.switch_work_mode("图生视频");
  EXPECT_FALSE(window.vars().video_gpt_enabled_var.get());
  // Now the switch is on when the mode is left, so the remembered choice has to turn true.
  window.vars().video_gpt_enabled_var.set(true);
  window.switch_work_mode("图生图");
  EXPECT_TRUE(window.image_video_template_on());
}

/// Gives the run bar's start, resume, pause and stop buttons a no-op action.
void give_actions(RunBar& bar) {
  for (ActionButton* button :
       {&bar.start_btn(), &bar.resume_btn(), &bar.pause_btn(), &bar.stop_btn()})
    button->set_action([] {});
}

/// The states of start, resume, pause and stop, then the pause button's text.
std::string button_states(RunBar& bar) {
  std::string text;
  for (ActionButton* button :
       {&bar.start_btn(), &bar.resume_btn(), &bar.pause_btn(), &bar.stop_btn()})
    text += button->cget("-state").str() + " ";
  return text + bar.pause_btn().cget("-text").str();
}

TEST(RunBarStates, ARunningAndAStoppedBarWithAndWithoutTheResumeButton) {
  MainWindowOnItsOwn w;
  RunBar& bar = w.window.panels().run_bar();
  give_actions(bar);
  const auto states = [&bar] { return button_states(bar); };
  // The text is set to "继续" first, so the "暂停" expected next proves that show_running resets it.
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

  // Pausing and resuming a run changes the pause button's text alone.
  bar.show_running(true);
  bar.show_paused(true);
  EXPECT_EQ(states(), "disabled disabled normal normal 继续");
  bar.show_paused(false);
  EXPECT_EQ(states(), "disabled disabled normal normal 暂停");

  // Without a total the maximum is left alone: after 12 and 3, a call with no total and 5 moves
  // the value to 5.0 and keeps 12.0.
  bar.show_progress(std::nullopt, 4);
  bar.show_progress(12, 3);
  EXPECT_EQ(bar.progress().cget("-maximum").str(), "12.0");
  EXPECT_EQ(bar.progress().cget("-value").str(), "3.0");
  bar.show_progress(std::nullopt, 5);
  EXPECT_EQ(bar.progress().cget("-maximum").str(), "12.0");
  EXPECT_EQ(bar.progress().cget("-value").str(), "5.0");
}

TEST(RunBarStates, AVideoRunGivesStartAndStopAndLeavesResumeAsItIs) {
  MainWindowOnItsOwn w;
  RunBar& bar = w.window.panels().run_bar();
  give_actions(bar);
  const auto states = [&bar] { return button_states(bar); };
  bar.pause_btn().set_state("normal");
  bar.pause_btn().configure({{"-text", "继续"}});
  // Leaves 12 and 7 in the bar, so the 4 and 0 below show that a video run resets both.
  bar.show_progress(12, 7);
  bar.show_video_running();
  EXPECT_EQ(states(), "disabled normal disabled normal 暂停");
  EXPECT_EQ(bar.progress().cget("-maximum").str(), "4");
  EXPECT_EQ(bar.progress().cget("-value").str(), "0");

  // The end gives back start and stop only: a video run has no pause, and resume is the
  // image run's.
  bar.resume_btn().set_state("disabled");
  // Resume and pause now hold the opposite of what show_video_running left, so a stop that touched
  // either would be noticed.
  bar.pause_btn().set_state("normal");
  bar.show_video_stopped();
  EXPECT_EQ(states(), "normal disabled normal disabled 暂停");
}

}  // namespace
}  // namespace velmar
