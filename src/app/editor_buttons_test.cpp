/*
 * Drives the real editor page through its work modes and checks its buttons against a table of
 * expected states. For each mode the test sets the variables, applies the mode to the widgets and
 * walks the Tk widget tree, so that a button missing from the table is noticed. It then compares
 * placement and state, and presses the enabled buttons that have a known target. Fake dialogs and
 * a fake opener record where a press leads.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/main_window_test_support.h"

// Every push button of the editor page, in each work mode, with the actions the window
// wires itself: its state, and where an enabled one leads.

namespace velmar {
namespace {

using testing::MainWindowFixture;

/// The themed push buttons below `parent`, depth first.
void collect_buttons(tk::Interp& interp, const std::string& parent, std::vector<std::string>& out) {
  // A button is added before its own children are visited, and results are appended to `out`
  // without clearing it, which the recursion relies on.
  for (const std::string& child : interp.call({"winfo", "children", parent}).as_strings()) {
    if (interp.call({"winfo", "class", child}).str() == "TButton") out.push_back(child);
    collect_buttons(interp, child, out);
  }
}

/// Whether the widget at `path` and each of its parents up to `top` are placed by a
/// geometry manager: shown once `top` is.
bool placed_below(tk::Interp& interp, std::string path, const std::string& top) {
  // The walk goes upwards and stops at `top` without checking it, so `top` must be the widget
  // itself or one of its parents. An empty manager name means that no geometry manager holds the
  // widget, which hides everything inside it.
  for (; path != top; path = interp.call({"winfo", "parent", path}).str())
    if (interp.call({"winfo", "manager", path}).str().empty()) return false;
  return true;
}

TEST(EditorButtons, EveryButtonHasTheStateOfItsModeAndAnEnabledOneReachesItsTarget) {
  // Declared before the fixture, since the opener stored in the application keeps a reference to
  // it.
  std::vector<std::filesystem::path> opened;
  AppEnvironment environment;
  environment.shell_open = [&opened](const std::filesystem::path& target) {
    opened.push_back(target);
    return true;
  };
  MainWindowFixture f(std::nullopt, {}, environment);
  ProductImageApp& app = *f.app;
  MainWindowPanels& p = app.main_window().panels();
  TempDir out;
  // Pressing the open button creates this folder, so it is kept inside the temporary directory.
  app.main_window().vars().output_dir_var.set((out / "输出").string());

  // What pressing a button leads to, told by the seams it reaches.
  const auto chooser = [&f](const char* title) {
    // The title is captured as a pointer, which holds because the callers pass string literals.
    // The last recorded call must be a folder chooser with that title, so one row's button cannot
    // pass for another's.
    return [&f, title] {
      return !f.dialogs.calls.empty() && f.dialogs.calls.back().dialog == "choose_directory" &&
             f.dialogs.calls.back().title == title;
    };
  };
  struct Button {
    ActionButton* button;
    std::function<bool()> reached;  // empty: only the state is checked
  };
  // The names are the keys shared with the state tables below; a button added here needs a state
  // in each mode as well.
  const std::map<std::string, Button> buttons = {
      {"input", {&p.materials().input_dir_btn(), chooser("选择产品图片输入文件夹")}},
      {"collector",
       {&p.materials().collector_quick_btn(),
        [&app] { return app.workspace().shown_page() == VisualWorkspace::kCollector; }}},
      {"output", {&p.materials().output_dir_btn(), chooser("选择生成图片输出文件夹")}},
      {"open_output", {&p.materials().open_output_btn(), [&opened] { return opened.size() == 1; }}},
      {"reference", {&p.materials().reference_dir_btn(), chooser("选择固定参考图文件夹")}},
      {"products", {&p.prompt_source().view_products_btn(), {}}},
      {"group", {&p.prompt_source().preview_group_btn(), {}}},
      {"manual", {&p.prompt_source().manual_prompt_btn(), {}}},
      {"start", {&p.run_bar().start_btn(), {}}},
      {"resume", {&p.run_bar().resume_btn(), {}}},
      {"pause", {&p.run_bar().pause_btn(), {}}},
      {"stop", {&p.run_bar().stop_btn(), {}}},
      {"query", {&p.run_bar().batch_query_btn(), {}}},
  };

  // The expected state per mode; "-" for a button that is not shown in it.
  struct Mode {
    const char* mode;
    const char* source;
    std::map<std::string, std::string> states;
  };
  const std::map<std::string, std::string> always = {
      {"output", "normal"},  {"open_output", "normal"}, {"start", "normal"},
      {"pause", "disabled"}, {"stop", "disabled"},      {"query", "disabled"}};
  // insert keeps keys that are already there, so a state given by the mode itself would win over
  // the shared one.
  const auto with = [&always](std::map<std::string, std::string> states) {
    states.insert(always.begin(), always.end());
    return states;
  };
  // The first two rows differ only in the prompt source: the reference folder is enabled for one
  // and the manual prompts for the other. The remaining modes keep the source fixed and vary the
  // work mode.
  const Mode modes[] = {
      {"图生图", "参考图出图",
       with({{"input", "normal"},
             {"collector", "normal"},
             {"reference", "normal"},
             {"products", "normal"},
             {"group", "normal"},
             {"manual", "disabled"},
             {"resume", "normal"}})},
      {"图生图", "手动10条提示词",
       with({{"input", "normal"},
             {"collector", "normal"},
             {"reference", "disabled"},
             {"products", "normal"},
             {"group", "normal"},
             {"manual", "normal"},
             {"resume", "normal"}})},
      {"文生图", "参考图出图",
       with({{"input", "disabled"},
             {"collector", "-"},
             {"reference", "disabled"},
             {"products", "disabled"},
             {"group", "disabled"},
             {"manual", "disabled"},
             {"resume", "disabled"}})},
      {"图生视频", "参考图出图",
       with({{"input", "normal"},
             {"collector", "-"},
             {"reference", "disabled"},
             {"products", "-"},
             {"group", "-"},
             {"manual", "-"},
             {"resume", "disabled"}})},
      {"文生视频", "参考图出图",
       with({{"input", "disabled"},
             {"collector", "-"},
             {"reference", "disabled"},
             {"products", "-"},
             {"group", "-"},
             {"manual", "-"},
             {"resume", "disabled"}})},
  };

  for (const Mode& m : modes) {
    SCOPED_TRACE(std::string(m.mode) + " " + m.source);
    app.main_window().vars().work_mode_var.set(m.mode);
    app.main_window().vars().prompt_source_mode_var.set(m.source);
    // The variables must be set before this call, which brings the widgets in line with them.
    testing::apply_work_mode_ui(app);
    app.workspace().show_editor();
    // Lets Tk work off its pending events before the widgets are examined.
    f.interp->update();

    // No push button of the page is left out of the table.
    std::vector<std::string> found;
    collect_buttons(*f.interp, p.editor().path(), found);
    for (const std::string& path : found) {
      // Compares by widget path, as the walk yields paths and the table holds button objects.
      bool known = false;
      for (const auto& [name, b] : buttons) known = known || b.button->path() == path;
      EXPECT_TRUE(known) << "a button the table does not know: " << path << " "
                         << f.interp->call({path, "cget", "-text"}).str();
    }

    for (const auto& [name, b] : buttons) {
      SCOPED_TRACE(name);
      // at throws when a mode lacks an entry, so a gap in the table fails the test instead of
      // passing as an empty state.
      const std::string& expected = m.states.at(name);
      // The query button is never placed.
      EXPECT_EQ(placed_below(*f.interp, b.button->path(), p.editor().path()),
                name != "query" && expected != "-");
      // For a button that is not shown only the placement counts, so its state is left unchecked.
      if (expected == "-") continue;
      EXPECT_EQ(f.state(*b.button), expected);
      if (expected != "normal" || !b.reached) continue;
      f.dialogs.calls.clear();
      // The chooser is answered with a cancel: the call is still recorded, but the folder
      // variables keep their values for the following rounds.
      f.dialogs.directory_answers = {std::nullopt};
      // Cleared before each press because the open button's check expects exactly one opened path.
      opened.clear();
      f.interp->call({b.button->path(), "invoke"});
      EXPECT_TRUE(b.reached());
      // The collector button switches the workspace to another page, so the editor is brought back
      // before the next button.
      app.workspace().show_editor();
    }
  }
}

}  // namespace
}  // namespace velmar
