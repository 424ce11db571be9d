/*
 * Drives a main window through its variables and reads the control states back from the widgets.
 * The first test walks every combination of the listed texts: it sets the variables, applies the
 * work-mode layout, runs the prompt source rules and compares the controls with expectations
 * worked out again from literal texts. The second test shows that a button's missing action
 * outranks the state the rules ask for. Each test builds its own window on the shared test
 * interpreter.
 */
#include "main_window/prompt_source_states.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "main_window/test_support.h"
#include "main_window/work_mode.h"

namespace velmar {
namespace {

using testing::MainWindowOnItsOwn;

// The expected states written out from the rules of the prompt sources, checked against
// the real controls of a main window.
TEST(PromptSourceStates, MatrixOfSourcesKindsReferenceModesAndWorkModes) {
  MainWindowOnItsOwn f;
  // A button without an action stays disabled whatever the rules say, so without this the manual
  // button could not be seen as "normal".
  f.provide_all_actions();
  MainWindow& app = f.window;
  // The padded entry must behave like its trimmed form for the controls, and the empty and unknown
  // texts must enable no source control.
  const std::vector<std::string> sources{
      "一键出图", "内置一键出图", "手动10条提示词", "参考图出图", " 参考图出图 ", "", "别的"};
  const std::vector<std::string> kinds{"轮播图提示词", "Amazon A+ 提示词"};
  const std::vector<std::string> ref_modes{"单参考图", "多参考图", ""};
  int checked = 0;
  for (const std::string& mode : WORK_MODES) {
    for (const std::string& source : sources) {
      for (const std::string& kind : kinds) {
        for (const std::string& ref_mode : ref_modes) {
          const std::string where = mode + " | " + source + " | " + kind + " | " + ref_mode;
          app.vars().work_mode_var.set(mode);
          app.vars().prompt_source_mode_var.set(source);
          app.vars().builtin_prompt_kind_var.set(kind);
          app.vars().ref_mode_var.set(ref_mode);
          // The previous pass may have forced this variable and the next one, so both start again
          // from values the rules do not force. A 1 in the reference count afterwards shows that
          // the rule was applied.
          app.vars().prompt_mode_var.set("按顺序分配提示词");
          app.vars().max_refs_var.set(4);
          // The layout must run before the editor's state, colour and caption are captured:
          // outside image-to-image mode the checks below compare the editor with what this call
          // left.
          app.apply_work_mode_ui(f.look);
          const std::string editor_state = f.state(&app.panels().materials().text_prompt_text());
          const std::string editor_bg =
              app.panels().materials().text_prompt_text().cget("-background").str();
          const std::string caption = app.vars().main_prompt_label_var.get();
          // The second round runs the rules on their own result with nothing reset, so it fails if
          // applying them twice differs from applying them once.
          for (int round = 0; round < 2; ++round) {
            app.update_prompt_source_ui(f.look);
            const std::string s = strip(source);
            const bool one_click = s == "一键出图" || s == "内置一键出图";
            const bool manual = s == "手动10条提示词";
            const bool reference = s == "参考图出图";
            const bool image = mode == "图生图";
            // Holds for the three listed modes, where the empty one counts as single. A mode
            // outside the list would be single here but not in `prompt_source_states`.
            const bool single = ref_mode != "多参考图";
            EXPECT_EQ(f.state(&app.panels().prompt_source().manual_prompt_btn()),
                      manual ? "normal" : "disabled")
                << where;
            for (tk::Widget* box : std::initializer_list<tk::Widget*>{
                     &app.panels().prompt_source().builtin_generation_mode_box(),
                     &app.panels().prompt_source().builtin_style_box(),
                     &app.panels().prompt_source().builtin_framework_box(),
                     &app.panels().prompt_source().builtin_prompt_kind_box()}) {
              EXPECT_EQ(f.state(box), one_click ? "readonly" : "disabled") << where;
            }
            for (tk::Widget* entry : std::initializer_list<tk::Widget*>{
                     &app.panels().prompt_source().builtin_product_name_entry(),
                     &app.panels().prompt_source().builtin_product_length_entry(),
                     &app.panels().prompt_source().builtin_product_width_entry(),
                     &app.panels().prompt_source().builtin_product_height_entry()}) {
              EXPECT_EQ(f.state(entry), manual || one_click ? "normal" : "disabled") << where;
            }
            EXPECT_EQ(f.state(&app.panels().prompt_source().builtin_prompt_count_spin()),
                      manual || (one_click && kind == "轮播图提示词") ? "normal" : "disabled")
                << where;
            EXPECT_EQ(f.state(&app.panels().prompt_source().output_language_box()),
                      manual || one_click ? "readonly" : "disabled")
                << where;
            EXPECT_EQ(f.state(&app.panels().parameters().prompt_mode_box()),
                      one_click || reference ? "disabled" : "readonly")
                << where;
            // A source that forces nothing must leave the value set at the top of the pass.
            EXPECT_EQ(app.vars().prompt_mode_var.get(),
                      one_click || reference ? "每组跑全部提示词" : "按顺序分配提示词")
                << where;
            EXPECT_EQ(f.state(&app.panels().parameters().max_refs_spin()),
                      single ? "disabled" : "normal")
                << where;
            // With "多参考图" the 4 set above must survive.
            EXPECT_EQ(app.vars().max_refs_var.get(), single ? 1 : 4) << where;
            EXPECT_EQ(f.state(&app.panels().materials().reference_dir_entry()),
                      reference && image ? "normal" : "disabled")
                << where;
            EXPECT_EQ(f.state(&app.panels().materials().reference_dir_btn()),
                      reference && image ? "normal" : "disabled")
                << where;
            const PromptEditorColors& p = f.look.editor_colors;
            if (image && reference) {
              EXPECT_EQ(f.state(&app.panels().materials().text_prompt_text()), "normal") << where;
              EXPECT_EQ(app.panels().materials().text_prompt_text().cget("-background").str(),
                        p.editable)
                  << where;
              EXPECT_EQ(app.vars().main_prompt_label_var.get(), "参考图提示词") << where;
              EXPECT_EQ(f.state(&app.panels().materials().text_prompt_count_spin()), "disabled")
                  << where;
              // The summary compares the source untrimmed.
              EXPECT_EQ(starts_with(app.vars().prompt_summary_var.get(), "当前使用：参考图出图"),
                        source == "参考图出图")
                  << where;
            } else if (image) {
              EXPECT_EQ(f.state(&app.panels().materials().text_prompt_text()), "disabled") << where;
              EXPECT_EQ(app.panels().materials().text_prompt_text().cget("-background").str(),
                        p.locked)
                  << where;
              EXPECT_EQ(app.vars().main_prompt_label_var.get(), "提示词\n（每段一条）") << where;
            } else {
              // Outside "图生图" the editor stays as the work-mode layout left it.
              EXPECT_EQ(f.state(&app.panels().materials().text_prompt_text()), editor_state)
                  << where;
              EXPECT_EQ(app.panels().materials().text_prompt_text().cget("-background").str(),
                        editor_bg)
                  << where;
              EXPECT_EQ(app.vars().main_prompt_label_var.get(), caption) << where;
            }
            // The cursor colour is the same in all three editor cases, so it is checked outside
            // the branches.
            EXPECT_EQ(app.panels().materials().text_prompt_text().cget("-insertbackground").str(),
                      "#ffffff")
                << where;
            ++checked;
          }
        }
      }
    }
  }
  // Guards against a loop that silently runs short: 4 work modes, 7 sources, 2 kinds, 3 reference
  // modes and 2 rounds make 336. Adding a work mode breaks this line until the factor is raised.
  EXPECT_EQ(checked, 4 * 7 * 2 * 3 * 2);
}

// Follows one button through having no action, getting one and losing it, while the source asks
// for it to be enabled throughout.
TEST(PromptSourceStates, UnprovidedActionsStayDisabled) {
  MainWindowOnItsOwn f;
  MainWindow& app = f.window;
  app.vars().prompt_source_mode_var.set("手动10条提示词");
  // Without the manual prompt editor's action its button cannot be used.
  app.panels().prompt_source().manual_prompt_btn().set_action({});
  app.update_prompt_source_ui(f.look);
  EXPECT_EQ(f.state(&app.panels().prompt_source().manual_prompt_btn()), "disabled");
  int runs = 0;
  // The state is read after the next rule pass; whether setting the action alone enables the
  // button is left open.
  app.panels().prompt_source().manual_prompt_btn().set_action([&runs] { ++runs; });
  app.update_prompt_source_ui(f.look);
  EXPECT_EQ(f.state(&app.panels().prompt_source().manual_prompt_btn()), "normal");
  // One call must reach the action exactly once, which also shows that the enabled button runs the
  // action it was given.
  app.panels().prompt_source().manual_prompt_btn().invoke();
  EXPECT_EQ(runs, 1);
  // Taking the action away disables the button at once, and the window's rules keep it so.
  app.panels().prompt_source().manual_prompt_btn().set_action({});
  EXPECT_EQ(f.state(&app.panels().prompt_source().manual_prompt_btn()), "disabled");
  app.update_prompt_source_ui(f.look);
  EXPECT_EQ(f.state(&app.panels().prompt_source().manual_prompt_btn()), "disabled");
}

}  // namespace
}  // namespace velmar
