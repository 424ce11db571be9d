/*
 * Builds title writer pages and checks them without starting a run: defaults, layout, model list,
 * folder choosers and the stop button. Each test prepares its model list or obstructing file
 * before make_page, because building the page already reads the models and creates the per-user
 * folder. After that the tests act through the page's accessors, direct Tcl calls and prepared
 * dialog answers, and read the results back from the widgets and variables.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "title_writer/test_support.h"
#include "titles/tables.h"

namespace velmar {
namespace {

using title_writer_testing::PageFixture;

using PageConstruction = PageFixture;

TEST_F(PageConstruction, AFreshPageStandsAtItsDefaults) {
  TitleWriterPage& p = make_page();
  EXPECT_EQ(p.system_prompt_var().get(), "无");
  EXPECT_EQ(p.prompt().cget("-state").str(), "normal");
  // The editor and the buffer for the custom prompt start from the same text.
  EXPECT_EQ(p.prompt().get(), titles::DEFAULT_INSTRUCTION);
  EXPECT_EQ(p.custom_prompt_buffer(), titles::DEFAULT_INSTRUCTION);
  EXPECT_EQ(p.platform_var().get(), "TEMU");
  EXPECT_EQ(p.platform_box().cget("-state").str(), "readonly");
  EXPECT_EQ(p.prompt_language_var().get(), "English");
  EXPECT_EQ(p.prompt_language_box().cget("-values").as_strings().size(), 9u);
  EXPECT_TRUE(p.excel_var().get());
  EXPECT_FALSE(p.rename_var().get());
  EXPECT_EQ(p.status_var().get(), "请选择图片文件夹。");
  EXPECT_EQ(p.log().get(), "");
  // A Tk text widget in this state ignores insertions by the program too, so code that writes to
  // the log has to enable it first.
  EXPECT_EQ(p.log().cget("-state").str(), "disabled");
  EXPECT_EQ(p.progress().cget("-value").as_double(), 0.0);
  EXPECT_TRUE(p.start_btn().enabled());
  EXPECT_FALSE(p.worker_alive());
  EXPECT_FALSE(p.stop_requested());
  EXPECT_EQ(p.prompt_popup(), nullptr);
  EXPECT_EQ(p.bg(), "#1b1b1b");
  for (tk::Combobox* box :
       {&p.system_prompt_box(), &p.prompt_language_box(), &p.platform_box(), &p.model_box()}) {
    EXPECT_EQ(box->cget("-style").str(), "Title.Dark.TCombobox");
    EXPECT_EQ(box->cget("-state").str(), "readonly");
  }
  // The folder is a side effect of building the page; no model had to be saved for it.
  EXPECT_TRUE(std::filesystem::is_directory(dir / "appdata" / "VelmarAI" / "标题模型"));
}

TEST_F(PageConstruction, NoTextBoxEntryOrCheckButtonDrawsAFocusRing) {
  TitleWriterPage& p = make_page();
  // The popup exists only once the pointer has entered the prompt, so this has to come before the
  // walk.
  p.prompt().event_generate("<Enter>");  // the floating prompt editor too
  ASSERT_NE(p.prompt_popup(), nullptr);
  // Counted so that a walk that finds no widgets cannot pass.
  int checked = 0;
  // A std::function, because the lambda calls itself for the children of each widget.
  const std::function<void(const std::string&)> walk = [&](const std::string& parent) {
    for (const std::string& child : interp.call({"winfo", "children", parent}).as_strings()) {
      const std::string kind = tcl({"winfo", "class", child});
      // Themed entries have the class TEntry and are passed over: they have no -highlightthickness
      // option, and asking for it would be an error.
      if (kind == "Text" || kind == "Entry" || kind == "Checkbutton") {
        ++checked;
        EXPECT_EQ(tcl({child, "cget", "-highlightthickness"}), "0") << kind << " " << child;
      }
      walk(child);
    }
  };
  walk(p.path());
  walk(p.prompt_popup()->path());
  // The prompt, the log, three entries, two check buttons and the popup's editor.
  EXPECT_GE(checked, 8);
}

TEST_F(PageConstruction, GridsAreLaidOutAsThePageSays) {
  TitleWriterPage& p = make_page();
  // The left column fits this page (its prompt panel gives up height first), so its scroll
  // bar is hidden; a view that shows half the column brings it back into its cell.
  p.left_scroll().set("0.0", "0.5");
  struct Case {
    const char* name;
    tk::Widget* widget;
    // Tk reports the sides in its own order, north, east, south, west, so a widget gridded with
    // "nsew" reads back as "nesw".
    std::string row, column, sticky;
  };
  const Case cases[] = {
      {"left canvas", &p.left_canvas(), "1", "0", "nesw"},
      {"left scroll bar shares the canvas cell", &p.left_scroll(), "1", "0", "nes"},
      {"log panel", &p.log_frame(), "1", "1", "nesw"},
      {"platform box", &p.platform_box(), "1", "1", "ew"},
      {"model box", &p.model_box(), "1", "3", "ew"},
      {"prefix entry", &p.prefix_entry(), "2", "1", "ew"},
      {"suffix entry", &p.suffix_entry(), "2", "3", "ew"},
      {"output label beside the checks", &p.output_label(), "4", "0", "w"},
      {"excel check", &p.excel_check(), "4", "1", "w"},
      {"rename check", &p.rename_check(), "4", "2", "w"},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> info = grid_info(*c.widget);
    EXPECT_EQ(info["-row"], c.row) << c.name;
    EXPECT_EQ(info["-column"], c.column) << c.name;
    EXPECT_EQ(info["-sticky"], c.sticky) << c.name;
  }
  EXPECT_EQ(grid_info(p.rename_check())["-columnspan"], "2");
  EXPECT_EQ(tcl({"grid", "slaves", p.settings_panel().inner().path(), "-row", 3}), "");
  // The paddings mirror each other, 6 px on each card's inner side, so they take the same width
  // from both cards and the comparison of widths below can hold.
  EXPECT_EQ(grid_info(p.input_card())["-padx"], "0 6");
  EXPECT_EQ(grid_info(p.output_card())["-padx"], "6 0");
  ASSERT_EQ(p._theme_widgets().size(), 2u);
  EXPECT_EQ(p._theme_widgets()[0], &p.input_card());
  // The two cards stay equally wide.
  EXPECT_NEAR(p.input_card().winfo_width(), p.output_card().winfo_width(), 1);
  // One scroll unit of the canvas is this many pixels, so wheel steps and the scrolling that
  // follows the action row move in multiples of 28.
  EXPECT_EQ(p.left_canvas().cget("-yscrollincrement").str(), "28");
  EXPECT_EQ(p.left_canvas().itemcget(p.left_window(), "-window").str(), p.left().path());
}

TEST_F(PageConstruction, DefaultModelAndReloadKeepTheChoiceWhileItIsListed) {
  program_models(
      R"([{"name": "A", "model": "m"}, {"name": "B", "model": "m", "provider": " VolcEngine "}])");
  TitleWriterPage& p = make_page();
  EXPECT_EQ(p.model_box().cget("-values").as_strings(), (std::vector<std::string>{"A", "B"}));
  // B wins although A is listed first. Apart from its name it differs by its provider, which is
  // recognised despite the outer blanks and the capitals.
  EXPECT_EQ(p.model_var().get(), "B");
  p.model_var().set("A");
  // The new list also holds an entry that would be a default by its name, and A twice. The choice
  // must survive the first, and the box shows both A entries without merging them.
  program_models(
      R"([{"name": "火山豆包", "model": "m"}, {"name": "A", "model": "m"}, {"name": "A", "model": "n"}])");
  p.reload_models();
  EXPECT_EQ(p.model_var().get(), "A") << "still listed: the user's choice stands";
  EXPECT_EQ(p.model_box().cget("-values").as_strings(),
            (std::vector<std::string>{"火山豆包", "A", "A"}));
  // A is no longer listed, so the default is chosen afresh: the second entry, by its name alone,
  // since neither has a provider.
  program_models(R"([{"name": "C", "model": "m"}, {"name": "火山豆包", "model": "m"}])");
  p.reload_models();
  EXPECT_EQ(p.model_var().get(), "火山豆包");
  // An empty list has to clear the variable as well, or the box would go on showing a model that
  // is gone.
  program_models("[]");
  p.reload_models();
  EXPECT_EQ(p.model_var().get(), "");
  EXPECT_TRUE(p.model_box().cget("-values").as_strings().empty());
}

TEST_F(PageConstruction, APerUserFolderThatCannotBeMadeIsLoggedAndThePageStillBuilds) {
  // A plain file in place of the folder makes creating anything below it fail. The model list lies
  // elsewhere and still loads.
  dir.write("appdata", "a file where the folder would go");
  program_models(R"([{"name": "A", "model": "m"}])");
  TitleWriterPage& p = make_page();
  EXPECT_EQ(p.models().size(), 1u);
  EXPECT_NE(p.log().get().find("无法建立标题模型文件夹"), std::string::npos) << p.log().get();
}

TEST_F(PageConstruction, FolderChoosersFillTheFieldsAndOpenReadsTheFieldWhenClicked) {
  TitleWriterPage& p = make_page();
  // The answers are used up in order, and the one without a value is a cancelled dialog. The first
  // choice fills both fields because the output is empty; the second changes only the input, so an
  // output folder already set is not overwritten.
  app.recorded.directory_answers = {std::string("/photos"), std::string("/again"), std::nullopt,
                                    std::string("/results")};
  p._choose_input();
  EXPECT_EQ(p.input_var().get(), "/photos");
  EXPECT_EQ(p.output_var().get(), "/photos");
  p._choose_input();
  EXPECT_EQ(p.input_var().get(), "/again");
  EXPECT_EQ(p.output_var().get(), "/photos");
  p._choose_output();  // cancelled
  EXPECT_EQ(p.output_var().get(), "/photos");
  p._choose_output();
  EXPECT_EQ(p.output_var().get(), "/results");
  EXPECT_EQ(p.input_var().get(), "/again");
  // Calls 0 and 1 are the input choosers, 2 and 3 the output ones; the cancelled dialog is
  // recorded too.
  EXPECT_EQ(app.recorded.calls[0].title, "选择待写标题的图片文件夹");
  EXPECT_EQ(app.recorded.calls[2].title, "选择标题结果保存文件夹");
  EXPECT_EQ(app.recorded.calls[0].parent, p.path());

  p.output_var().set("   ");
  app.recorded.directory_answers = {std::string("/x")};
  p._choose_input();
  EXPECT_EQ(p.output_var().get(), "   ") << "blanks are not empty";

  // Three clicks, one folder opened: outer blanks are trimmed before the path is used, while a
  // blank field and a folder that does not exist open nothing.
  p.input_var().set("  " + dir.path().string() + "  ");
  p.output_var().set(" ");
  p.input_card().open_button().invoke();
  p.output_card().open_button().invoke();
  p.input_var().set((dir / "missing").string());
  p.input_card().open_button().invoke();
  EXPECT_EQ(opened, std::vector<std::string>{dir.path().string()});
}

TEST_F(PageConstruction, TheStopButtonIsDisabledWithoutARunAndAClickOnItChangesNothing) {
  TitleWriterPage& p = make_page();
  EXPECT_FALSE(p.stop_btn().enabled());
  EXPECT_EQ(p.stop_btn().cget("-cursor").str(), "arrow");
  // The event is sent straight to the widget, so the button itself has to ignore it while
  // disabled. The update lets pending handlers run before the checks.
  p.stop_btn().event_generate("<Button-1>");
  interp.update();
  EXPECT_FALSE(p.stop_requested());
  EXPECT_EQ(p.status_var().get(), "请选择图片文件夹。");
}

TEST_F(PageConstruction, StopSetsTheEventAndTheStatusWithoutARun) {
  TitleWriterPage& p = make_page();
  // Called directly, stop does not ask whether a run exists: flag and status change, although a
  // click on the disabled button leaves both alone.
  p.stop();
  EXPECT_TRUE(p.stop_requested());
  EXPECT_EQ(p.status_var().get(), "正在停止，已提交的当前图片处理完后结束。");
}

}  // namespace
}  // namespace velmar
