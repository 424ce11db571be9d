/*
 * Checks how prompts are trimmed, edited, saved and scrolled, mostly by driving a real dialog
 * opened through the application. The fixture supplies the application, the Tk interpreter and the
 * log; tests change the editors, invoke the buttons and then compare manual_prompts(), the log and
 * whether the window still exists. The scrolling test also needs the window shown and laid out.
 * The last test leaves the dialog and covers the main window's prompt buffers, one per work mode,
 * whose text is kept untrimmed.
 */
#include "app/prompt_editor_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_window_test_support.h"
#include "prompts/library.h"

namespace velmar {
namespace {

using testing::MainWindowFixture;

TEST(PromptEditorSave, TrimsUnicodeSpaceKeepsInnerBreaksAndCutsToTen) {
  // The ideographic space (U+3000) and no-break space (U+00A0) lie outside ASCII, so trimming
  // ASCII white space alone would fail here.
  std::vector<std::string> texts = {"\u3000\u3000 第一条\n第二行\t\n\n", "\n",
                                    "\u00a0无换行\u3000"};
  // Makes 3 + 9 = 12 inputs. Index 9 is then "多余 6", and "多余 7" and "多余 8" are cut off.
  for (int i = 0; i < 9; ++i) texts.push_back("多余 " + std::to_string(i) + "\n");
  const std::vector<std::string> saved = saved_prompt_texts(texts);
  ASSERT_EQ(saved.size(), 10u);
  EXPECT_EQ(saved[0], "第一条\n第二行");
  EXPECT_EQ(saved[1], "");
  EXPECT_EQ(saved[2], "无换行");
  EXPECT_EQ(saved[9], "多余 6");
  const std::vector<std::string> few = saved_prompt_texts({" a "});
  EXPECT_EQ(few, (std::vector<std::string>{"a", "", "", "", "", "", "", "", "", ""}));
}

TEST(PromptEditorDialog, OpensWithTheFirstTenPromptsAndSavesTheEditedOnes) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  app.manual_prompts().clear();
  for (int i = 1; i <= 12; ++i) app.manual_prompts().push_back("提示 " + std::to_string(i));
  PromptEditorDialog& win = app.edit_prompt_dialog();
  EXPECT_EQ(win.title(), "编辑10个图片提示词");
  EXPECT_EQ(f.interp->call({"wm", "minsize", win.path()}).str(), "720 560");
  ASSERT_EQ(win.editors.size(), 10u);
  EXPECT_EQ(win.boxes[9]->cget("-text").str(), "第 10 张图片提示词");
  EXPECT_EQ(win.editors[9]->get(), "提示 10");
  // Inserting at "1.0" puts text before what is there, so the old prompt has to be erased first.
  win.editors[0]->erase("1.0", "end");
  win.editors[0]->insert("1.0", "\u3000新的第一条\n保留换行\n\n");
  // Left empty on purpose: the blank must be saved in place, without moving later prompts up.
  win.editors[1]->erase("1.0", "end");
  // Copied while the window exists, for the query made after saving has destroyed it.
  const std::string window = win.path();
  win.save_btn->invoke();
  ASSERT_EQ(app.manual_prompts().size(), 10u);  // the eleventh and twelfth are gone
  EXPECT_EQ(app.manual_prompts()[0], "新的第一条\n保留换行");
  EXPECT_EQ(app.manual_prompts()[1], "");
  EXPECT_EQ(app.manual_prompts()[9], "提示 10");
  EXPECT_NE(f.logged().find("已更新 10 个图片提示词。"), std::string::npos);
  EXPECT_EQ(f.interp->call({"winfo", "exists", window}).str(), "0");
}

TEST(PromptEditorDialog, ClosingChangesNothingAndFewPromptsLeaveEmptyEditors) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  app.manual_prompts() = {"只有一条"};
  PromptEditorDialog& win = app.edit_prompt_dialog();
  EXPECT_EQ(win.editors[0]->get(), "只有一条");
  EXPECT_EQ(win.editors[1]->get(), "");
  win.editors[0]->insert("end", "，改了");
  const std::string window = win.path();
  win.close_btn->invoke();
  // Still one entry: opening the dialog does not pad the application's list, only saving does.
  EXPECT_EQ(app.manual_prompts(), std::vector<std::string>{"只有一条"});
  EXPECT_EQ(f.interp->call({"winfo", "exists", window}).str(), "0");
  EXPECT_EQ(f.logged().find("已更新"), std::string::npos);
}

TEST(PromptEditorDialog, TheLastSavedOfTwoDialogsWins) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  PromptEditorDialog& first = app.edit_prompt_dialog();
  PromptEditorDialog& second = app.edit_prompt_dialog();
  first.editors[0]->insert("1.0", "第一个窗口");
  second.editors[0]->insert("1.0", "第二个窗口");
  // Each save replaces all ten prompts, so saving the first dialog afterwards discards what the
  // second one stored.
  second.save_btn->invoke();
  first.save_btn->invoke();
  EXPECT_EQ(app.manual_prompts()[0], "第一个窗口");
}

TEST(PromptEditorDialog, EachWheelEventScrollsOneUnitAndEndsThere) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  PromptEditorDialog& win = app.edit_prompt_dialog();
  ASSERT_TRUE(f.show_window());
  // Tk reports a height of 1 until a widget is laid out, so events are processed for at most 50
  // rounds until the canvas has its real height.
  for (int i = 0; i < 50 && win.canvas->winfo_height() <= 1; ++i) f.interp->update();
  f.interp->update();
  // The first number of yview is the fraction of the content above the visible part; it grows when
  // scrolling down.
  auto top = [&] { return win.canvas->call({"yview"}).as_list()[0].as_double(); };
  // Starting away from the top leaves room to scroll up as well. If the whole list fitted in the
  // view, the fraction would stay 0 and the assertion below would stop the test.
  win.canvas->call({"yview", "moveto", 0.1});
  const double middle = top();
  ASSERT_GT(middle, 0.0);
  // Zero belongs with the downward cases, since only a delta above 0 scrolls up.
  for (int delta : {-120, -240, 0}) {
    const double before = top();
    tk::Event event;
    event.delta = delta;
    EXPECT_EQ(win.scroll_prompt_editor(event), tk::EventResult::stop);
    EXPECT_GT(top(), before) << delta;
  }
  // One unit whatever the size of the delta: three downs, then three ups of 120 and 360.
  tk::Event up;
  up.delta = 120;
  win.scroll_prompt_editor(up);
  up.delta = 360;
  win.scroll_prompt_editor(up);
  win.scroll_prompt_editor(up);
  // Three units down and three up cancel out; the tolerance allows for rounding in the fractions.
  EXPECT_NEAR(top(), middle, 1e-6);
  // The wheel buttons of a text view inside reach the dialog's binding.
  const double before = top();
  // On X11 a wheel turn upward arrives as button 4, so the fraction must shrink.
  win.editors[9]->event_generate("<Button-4>");
  EXPECT_LT(top(), before);
}

TEST(PromptEditorDialog, ExamplePromptsFillFourOfTen) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  app.load_default_prompts();
  ASSERT_EQ(app.manual_prompts().size(), 10u);
  EXPECT_EQ(app.manual_prompts()[0], DEFAULT_USER_PROMPTS[0]);
  EXPECT_EQ(app.manual_prompts()[3], DEFAULT_USER_PROMPTS[3]);
  // The first padded entry: the examples fill indices 0 to 3.
  EXPECT_EQ(app.manual_prompts()[4], "");
  EXPECT_NE(f.logged().find("已载入示例提示词。"), std::string::npos);
}

TEST(ModePromptBuffers, TrailingBreaksAreKeptAndAMissingModeGivesAnEmptyEditableBox) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  tk::Text& box = app.main_window().panels().materials().text_prompt_text();
  app.main_window().vars().work_mode_var.set("文生图");
  // A disabled Tk text widget ignores insertions and deletions, so it must be normal while the
  // test fills it.
  box.configure({{"-state", "normal"}});
  box.erase("1.0", "end");
  box.insert("1.0", "  第一段\n\n");
  box.configure({{"-state", "disabled"}});  // read whatever its state
  app.main_window().save_current_mode_prompt();
  // The buffer keeps the leading spaces and both line breaks, unlike prompts saved from the
  // dialog.
  EXPECT_EQ(app.main_window().mode_prompts().at("文生图"), "  第一段\n\n");
  app.main_window().load_mode_prompt("没有这个模式");
  EXPECT_EQ(box.cget("-state").str(), "normal");
  EXPECT_EQ(box.get(), "");
  // The box was just emptied, so the text that returns can only come from the stored buffer.
  app.main_window().load_mode_prompt("文生图");
  EXPECT_EQ(box.get(), "  第一段\n\n");
  // A mode without a buffer stores nothing.
  app.main_window().vars().work_mode_var.set("别的模式");
  app.main_window().save_current_mode_prompt();
  EXPECT_EQ(app.main_window().mode_prompts().count("别的模式"), 0u);
}

}  // namespace
}  // namespace velmar
