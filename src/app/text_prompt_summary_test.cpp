/*
 * Checks how the summary update turns the prompt box's text into two labels and a run count. Each
 * test sets the main window's variables directly, calls the update through the test support and
 * reads the variables back. A table covers the known modes, and two further tests cover an unknown
 * mode and count text that is not a whole number.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/main_window_test_support.h"

// The paragraph count of the shared prompt box, its labels and the run count.

namespace velmar {
namespace {

using testing::MainWindowFixture;

// Put into both labels before an update; a label still holding it afterwards was not written.
constexpr const char* kUntouched = "（未改）";

TEST(TextPromptSummary, CountsParagraphsPerModeAndKeepsTheRunCount) {
  struct Case {
    const char* mode;
    bool template_on;
    const char* source;
    const char* box;
    std::int64_t count_before;
    const char* detected;  // kUntouched: not written
    const char* summary;   // kUntouched: not written; "": rewritten by the general summary
    std::int64_t count_after;
  };
  // Without a blank line each line counts as a paragraph, so three lines give 3; a line holding
  // only a space separates blocks, so the four lines around it give 2. Only 文生图 moves the run
  // count, and never below 1: an empty box reports 0 but stores 1. The video rows keep their
  // count, as with 5 paragraphs against a stored 2.
  const Case cases[] = {
      {"文生图", false, "手动10条提示词", "", 5, "已识别 0 段\n运行 0 条",
       "文生图模式：已识别 0 段提示词，本次运行前 0 条", 1},
      {"文生图", false, "手动10条提示词", "一\n二\n三", 7, "已识别 3 段\n运行 3 条",
       "文生图模式：已识别 3 段提示词，本次运行前 3 条", 3},
      {"文生图", false, "手动10条提示词", "甲一\n甲二\n \n乙一\n乙二", 1, "已识别 2 段\n运行 2 条",
       "文生图模式：已识别 2 段提示词，本次运行前 2 条", 2},
      {"文生视频", false, "手动10条提示词", "1\n2\n3\n4\n5", 2, "已识别 5 段\n运行 5 条",
       "文生视频模式：已识别 5 段提示词，本次运行前 5 条", 2},
      {"图生视频", true, "手动10条提示词", "不读取", 4, "模板模式\n无需填写",
       "图生视频模板模式：只分析参考图并使用所选模板，不读取提示词框内容", 4},
      {"图生视频", false, "手动10条提示词", "镜头一\n镜头二", 4, "已识别 2 段\n运行 2 条",
       "图生视频模式：已识别 2 段提示词，本次运行前 2 条", 4},
      {"图生图", false, "手动10条提示词", "一\n二", 4, kUntouched, kUntouched, 4},
      {"图生图", false, "  参考图出图  ", "一\n二", 4, kUntouched, "", 4},
  };
  // One window serves all rows, so each row sets every input again, or it would inherit the
  // previous row's values.
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  MainWindowVariables& v = app.main_window().vars();
  tk::Text& box = app.main_window().panels().materials().text_prompt_text();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " / " + c.box);
    v.work_mode_var.set(c.mode);
    v.video_gpt_enabled_var.set(c.template_on);
    v.prompt_source_mode_var.set(c.source);
    // A Tk text widget ignores inserts and deletes while disabled, so it must be made editable
    // before its text is replaced.
    box.configure({{"-state", "normal"}});
    box.erase("1.0", "end");
    box.insert("1.0", c.box);
    v.text_prompt_count_var.set(c.count_before);
    v.text_prompt_detected_var.set(kUntouched);
    v.prompt_summary_var.set(kUntouched);
    testing::update_text_prompt_summary(app);
    EXPECT_EQ(v.text_prompt_detected_var.get(), c.detected);
    if (std::string(c.summary).empty()) {
      // The exact wording is left open here; the check is only that something replaced the marker.
      EXPECT_NE(v.prompt_summary_var.get(), kUntouched);
    } else {
      EXPECT_EQ(v.prompt_summary_var.get(), c.summary);
    }
    EXPECT_EQ(v.text_prompt_count_var.get(), c.count_after);
  }
}

TEST(TextPromptSummary, AnUnknownModeChangesNothing) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  MainWindowVariables& v = app.main_window().vars();
  v.work_mode_var.set("别的模式");
  v.text_prompt_count_var.set(9);
  v.text_prompt_detected_var.set(kUntouched);
  v.prompt_summary_var.set(kUntouched);
  testing::update_text_prompt_summary(app);
  EXPECT_EQ(v.text_prompt_detected_var.get(), kUntouched);
  EXPECT_EQ(v.prompt_summary_var.get(), kUntouched);
  EXPECT_EQ(v.text_prompt_count_var.get(), 9);
}

TEST(TextPromptSummary, ARunCountThatIsNoNumberIsReplacedInTextToImage) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  MainWindowVariables& v = app.main_window().vars();
  v.work_mode_var.set("文生图");
  tk::Text& box = app.main_window().panels().materials().text_prompt_text();
  box.configure({{"-state", "normal"}});
  box.erase("1.0", "end");
  box.insert("1.0", "一\n二");
  for (const char* typed : {"abc", "", "2.5"}) {
    // Set through the interpreter because the typed variable could not hold such text. Each pass
    // overwrites the 2 stored by the pass before, so every value is tested afresh.
    f.interp->call({"set", v.text_prompt_count_var.name(), typed});
    testing::update_text_prompt_summary(app);
    EXPECT_EQ(v.text_prompt_count_var.get(), 2) << typed;
    EXPECT_EQ(v.text_prompt_detected_var.get(), "已识别 2 段\n运行 2 条") << typed;
  }
}

}  // namespace
}  // namespace velmar
