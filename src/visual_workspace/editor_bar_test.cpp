// The editor page's bar, the parameter styles of the restyle and the title writer slot.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tk/style.h"
#include "tk/test_interp.h"
#include "visual_workspace/visual_workspace.h"

namespace velmar {
namespace {

using tk::testing::shared_interp;

// Builds a whole workspace in a new top-level window for each test. The member order matters:
// `editor` lives in `top`, so it is declared after it and destroyed before it, and `workspace`,
// which is built on both, comes last.
class WorkspaceSlotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    top.geometry("1200x700+0+0");
    top.grid_columnconfigure(0, {{"-weight", 1}});
    WorkspaceHost host{.root = top,
                       .editor = editor,
                       .header_home_active = home_flag,
                       .header_other_active = other_flag};
    workspace = std::make_unique<VisualWorkspace>(std::move(host), 0);
    workspace->finish();
    interp.update();
  }
  // The workspace is destroyed before the check, so that an error raised by a callback while it
  // goes down fails the test as well.
  void TearDown() override {
    workspace.reset();
    EXPECT_TRUE(errors.messages.empty());
  }
  // `grid info` gives one flat list of names and values in turn, hence the step of two: in
  // "-column 0 -row 1" the option "-row" is found at index 2 and its value at 3. An option that is
  // not listed gives an empty text.
  std::string grid_option(const tk::Widget& widget, const std::string& option) {
    const std::vector<std::string> info = interp.call({"grid", "info", widget.path()}).as_strings();
    for (std::size_t i = 0; i + 1 < info.size(); i += 2)
      if (info[i] == option) return info[i + 1];
    return "";
  }
  std::string style(const std::string& name, const std::string& option) {
    return tk::style_lookup(interp, name, option);
  }

  tk::Interp& interp = shared_interp();
  tk::testing::CallbackErrors errors{interp};
  tk::Toplevel top{interp.root()};
  EditorPage editor{top};
  bool home_flag = true;
  bool other_flag = false;
  std::unique_ptr<VisualWorkspace> workspace;
};

// Checks the bar's place in the editor's grid, then clicks the back button once for each return
// target.
TEST_F(WorkspaceSlotsTest, TheEditorBarSpansTheEditorTopAndItsBackButtonReturns) {
  tk::TtkFrame& bar = *workspace->editor_bar;
  EXPECT_EQ(interp.call({"winfo", "parent", bar.path()}).str(), editor.path());
  EXPECT_EQ(grid_option(bar, "-row"), "0");
  EXPECT_EQ(grid_option(bar, "-columnspan"), "2");
  EXPECT_EQ(grid_option(bar, "-sticky"), "ew");
  EXPECT_EQ(bar.cget("-padding").str(), "8");
  RoundedButton& back = *workspace->editor_back_btn;
  EXPECT_EQ(back.label(), "← 返回上级目录");
  EXPECT_EQ(back.cget("-width").as_int(), 152);
  EXPECT_EQ(back.cget("-height").as_int(), 36);
  EXPECT_EQ(workspace->method_label->cget("-text").str(), "配置任务");
  // `pack slaves` lists the widgets in packing order. Both are packed to the left, so this order
  // puts the button left of the label.
  EXPECT_EQ(interp.call({"pack", "slaves", bar.path()}).as_strings(),
            (std::vector<std::string>{back.path(), workspace->method_label->path()}));

  // The last row is a target that names no page; the button must then lead home.
  const std::pair<const char*, VisualWorkspace::Page> targets[] = {
      {"img2img_category", VisualWorkspace::kImg2imgCategory},
      {"img2img", VisualWorkspace::kImg2imgHome},
      {"home", VisualWorkspace::kHome},
      {"elsewhere", VisualWorkspace::kHome},
  };
  for (const auto& [target, page] : targets) {
    workspace->editor_return_target = target;
    // The click of the round before has left the editor, so it is shown again each time.
    workspace->show_editor();
    interp.update();
    back.event_generate("<Button-1>");
    EXPECT_EQ(workspace->shown_page(), page) << target;
  }
}

// Reads the style options back after each restyle and compares them with a table holding the light
// and the dark value. Rows with the same value twice, such as the arrow size, are options the
// theme must leave unchanged.
TEST_F(WorkspaceSlotsTest, TheRestyleGivesTheParameterStylesOfEachTheme) {
  struct Row {
    const char* style;
    const char* option;
    const char* light;
    const char* dark;
  };
  const Row rows[] = {
      {"PS.Params.TFrame", "-background", "#f5f7f9", "#24292f"},
      {"PS.Params.TLabel", "-background", "#f5f7f9", "#24292f"},
      {"PS.Params.TLabel", "-foreground", "#20252b", "#edf2f7"},
      {"PS.ParamsTitle.TLabel", "-foreground", "#20252b", "#ffffff"},
      {"PS.Params.TCombobox", "-fieldbackground", "#ffffff", "#181c20"},
      {"PS.Params.TCombobox", "-arrowcolor", "#59636d", "#c8d0d8"},
      {"PS.Params.TCombobox", "-arrowsize", "13", "13"},
      {"PS.Params.TCombobox", "-padding", "5 3", "5 3"},
      {"PS.Params.TSpinbox", "-foreground", "#20252b", "#f4f6f8"},
      {"PS.Params.TSpinbox", "-insertcolor", "#20252b", "#ffffff"},
      {"PS.Params.TSpinbox", "-insertwidth", "2", "2"},
  };
  // Light is applied again after dark: an option that dark sets and light fails to set back would
  // pass with one round of each.
  for (const bool light : {true, false, true}) {
    workspace->apply_theme(light, "#101010");
    for (const Row& row : rows)
      EXPECT_EQ(style(row.style, row.option), light ? row.light : row.dark)
          << row.style << " " << row.option << (light ? " light" : " dark");
    // The fonts are the same in both themes.
    EXPECT_NE(style("PS.ParamsTitle.TLabel", "-font").find("13"), std::string::npos);
    // The font comes back as one text, so its size and weight are looked for inside it and the
    // family is left open.
    EXPECT_NE(style("PS.ParamsTitle.TLabel", "-font").find("bold"), std::string::npos);
  }
}

// Two colours of the back button are told apart here: `normal_bg`, its own face, and the canvas's
// `-background`, which has to match what surrounds it.
TEST_F(WorkspaceSlotsTest, TheRestyleRecoloursTheWorksFrameAndEditorBackButton) {
  workspace->apply_theme(true, "#f3f3f3");
  EXPECT_EQ(workspace->editor_back_btn->normal_bg(), "#e2e6ea");
  // Without the panel colour the root colour stands behind the back button.
  EXPECT_EQ(workspace->editor_back_btn->cget("-background").str(), "#f3f3f3");

  // An assertion that ends the test, because the lines below dereference `works`.
  ASSERT_NE(workspace->works, nullptr);
  workspace->apply_theme(true, "#f3f3f3", "#fbfbfb");
  EXPECT_EQ(workspace->works->cget("-style").str(), "PS.Works.TLabelframe");
  EXPECT_EQ(workspace->editor_back_btn->cget("-background").str(), "#fbfbfb");
  // The root and panel colours differ, so the background read below shows which of the two was
  // used.
  workspace->apply_theme(false, "#161616", "#202020");
  EXPECT_EQ(workspace->editor_back_btn->normal_bg(), "#30343a");
  EXPECT_EQ(workspace->editor_back_btn->fg(), "#f4f6f8");
  EXPECT_EQ(workspace->editor_back_btn->cget("-background").str(), "#202020");
}

// Follows the order in which a title writer is put in: take the emptied slot, grid the page into
// it, attach the two callbacks, then open the page by its navigation button.
TEST_F(WorkspaceSlotsTest, TheTitleWriterPageTakesItsSlotItsEntryAndTheRestyle) {
  RoundedButton& entry = *workspace->nav_buttons[1];
  tk::Widget& slot = workspace->title_writer_slot();
  EXPECT_EQ(slot.path(), workspace->page(VisualWorkspace::kTitleWriter).path());
  EXPECT_TRUE(slot.winfo_children().empty());
  // It asks for 300 by 200 in a window of 1200 by 700, so filling the body takes real stretching.
  // Being a local, it is destroyed before `TearDown` destroys the workspace and its slot.
  tk::Frame page(slot, {{"-width", 300}, {"-height", 200}});
  page.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});

  std::vector<std::string> calls;
  workspace->attach_title_writer(
      [&] {
        // The models are reloaded before the page is shown.
        calls.push_back(workspace->shown_page() == VisualWorkspace::kTitleWriter ? "reload shown"
                                                                                 : "reload");
      },
      [&](bool light) { calls.push_back(light ? "light" : "dark"); });
  EXPECT_TRUE(entry.enabled());
  entry.event_generate("<Button-1>");
  // One update may schedule further idle work, so several rounds let the page change and its
  // layout settle.
  for (int i = 0; i < 20; ++i) interp.update();
  EXPECT_EQ(workspace->shown_page(), VisualWorkspace::kTitleWriter);
  EXPECT_TRUE(page.winfo_ismapped());
  // The page fills the body, as every page does, without the empty frame's margins.
  EXPECT_EQ(page.winfo_width(), slot.winfo_width());
  EXPECT_EQ(page.winfo_height(), slot.winfo_height());
  // The page was compared with its slot above; this compares it with the slot's parent, which
  // rules out a margin around the slot too.
  EXPECT_EQ(page.winfo_width(),
            interp.call({"winfo", "width", interp.call({"winfo", "parent", slot.path()}).str()})
                .as_int());
  workspace->apply_theme(true, "#f3f3f3");
  workspace->apply_theme(false, "#161616");
  // The exact list also shows that attaching calls neither callback and that a change of theme
  // does not reload the models.
  EXPECT_EQ(calls, (std::vector<std::string>{"reload", "light", "dark"}));
}

}  // namespace
}  // namespace velmar
