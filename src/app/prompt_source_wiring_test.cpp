/*
 * Window tests that change the variables first and then run the refresh, either directly or
 * through a generated <<ComboboxSelected>> event, and read the outcome back from widget options,
 * widget states and the summary text.
 */
#include <gtest/gtest.h>

#include "app/main_window_test_support.h"
#include "base/text.h"

// The application's side of the prompt-source rules: the look it hands them and the
// choices of the panels that run them.

namespace velmar {
namespace {

using testing::MainWindowFixture;

// Takes the editor from its editable look to its locked one: the background moves from the
// palette's field colour to its button colour, and the text must survive.
TEST(PromptSourceStates, LightThemeCursorAndUntouchedEditorText) {
  MainWindowFixture f(std::string(R"({"ui_theme": "light"})"));
  ProductImageApp& app = *f.app;
  app.main_window().vars().prompt_source_mode_var.set("参考图出图");
  testing::update_prompt_source_ui(app);
  EXPECT_EQ(
      app.main_window().panels().materials().text_prompt_text().cget("-insertbackground").str(),
      "#20252b");
  EXPECT_EQ(app.main_window().panels().materials().text_prompt_text().cget("-background").str(),
            app._theme_palette().field);
  // Inserted while the editor is still editable, because a disabled Tk text widget ignores
  // inserts.
  app.main_window().panels().materials().text_prompt_text().insert("end", "保留的文字");
  app.main_window().vars().prompt_source_mode_var.set("一键出图");
  testing::update_prompt_source_ui(app);
  EXPECT_EQ(f.state(&app.main_window().panels().materials().text_prompt_text()), "disabled");
  EXPECT_EQ(app.main_window().panels().materials().text_prompt_text().cget("-background").str(),
            app._theme_palette().button);
  EXPECT_EQ(app.main_window().panels().materials().text_prompt_text().get(), "保留的文字");
}

// Setting a variable raises no selection event, so the test generates it by hand. Without the
// binding the summary would keep its previous text.
TEST(PromptSourceStates, ChoiceEventsRefreshTheSummary) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  app.main_window().vars().builtin_prompt_kind_var.set("Amazon A+ 提示词");
  app.main_window().panels().prompt_source().builtin_prompt_kind_box().event_generate(
      "<<ComboboxSelected>>");
  EXPECT_TRUE(
      ends_with(app.main_window().vars().prompt_summary_var.get(), "Amazon A+ 提示词 / 共 1 条"));
  // This prompt kind counts as one prompt, and the refresh locks the count box to match.
  EXPECT_EQ(f.state(&app.main_window().panels().prompt_source().builtin_prompt_count_spin()),
            "disabled");
  app.main_window().vars().prompt_source_mode_var.set("手动10条提示词");
  app.main_window().panels().prompt_source().prompt_source_box().event_generate(
      "<<ComboboxSelected>>");
  EXPECT_EQ(app.main_window().vars().prompt_summary_var.get(),
            "当前使用：English / 手动提示词 0 / 0 条，最多运行 6 条");
}

}  // namespace
}  // namespace velmar
