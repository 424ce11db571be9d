// The task page as it is built: the texts, sizes and order a user sees on the folder
// cards, the actions row, the prompt panel and the result preview, and the small
// behaviours wired into them (choosers, row focus, theme colours of the run buttons).

#include <gtest/gtest.h>

#include <map>

#include "images/test_support.h"
#include "testing/temp_dir.h"
#include "tk/dialogs.h"
#include "tk/test_interp.h"
#include "visual_workspace/task_page.h"
#include "visual_workspace/test_support.h"

namespace velmar {
namespace {

using tk::testing::shared_interp;

/// A built task page with the application's folder variables, in a 1600 × 1000 window.
class TaskPageBuildTest : public testing::TaskPageFixture {
 protected:
  // GoogleTest constructs the fixture anew for each test, while the interpreter comes from
  // shared_interp(). A test therefore sets up the variables, focus and theme it depends on instead
  // of relying on what an earlier test left.
  TaskPageBuildTest() : TaskPageFixture(shared_interp(), Application::folders_only) {}
};

// The cards expose no accessors for their labels and buttons here, so the test finds them by
// widget class and grid cell. The title must come before the hint in child order, because the
// labels are told apart by index alone.
TEST_F(TaskPageBuildTest, FolderCardsShowTheirTitlesHintsAndButtons) {
  struct Card {
    const char* title;
    const char* hint;
    const char* span;
    // Expected widths in child order, one entry per button: the first card has a single button,
    // the other two have a second, wider one.
    std::vector<int> button_widths;
  };
  const Card cards[] = {
      {"▰  选择图片文件夹", "选择需要处理的原始图片文件夹", "2", {92}},
      {"▰  保存图片文件夹", "选择生成结果的保存文件夹", "3", {92, 108}},
      {"▰  选择参考图文件夹（可选）",
       "留空时不上传参考图；选择后固定使用文件夹内第一张图片",
       "3",
       {92, 108}},
  };
  for (int card = 0; card < 3; ++card) {
    const Card& want = cards[card];
    std::vector<std::string> labels;
    std::vector<int> buttons;
    for (const std::string& child : children(page->folder_card(card).inner().path())) {
      if (widget_class(child) == "Label") labels.push_back(child);
      // Grid options come back as text, so row and column are compared as strings. Canvases in
      // column 0 of row 2 are left out of the button list.
      if (widget_class(child) == "Canvas" && info("grid", child, "-row") == "2" &&
          info("grid", child, "-column") != "0") {
        buttons.push_back(static_cast<int>(interp.call({child, "cget", "-width"}).as_int()));
        EXPECT_EQ(cget(child, "-height"), "36") << want.title;
      }
    }
    // An assertion rather than an expectation, because the next lines index both labels and must
    // not run on a shorter list.
    ASSERT_EQ(labels.size(), 2u) << want.title;
    EXPECT_EQ(cget(labels[0], "-text"), want.title);
    EXPECT_EQ(cget(labels[1], "-text"), want.hint);
    EXPECT_EQ(font_size(labels[0]), "12 bold");
    EXPECT_EQ(font_size(labels[1]), "10");
    for (const std::string& label : labels) {
      // The labels span column 0 plus one column for each button: one button gives 2, two buttons
      // give 3. Adding a button to a card means changing its span as well.
      EXPECT_EQ(info("grid", label, "-columnspan"), want.span) << want.title;
      EXPECT_EQ(info("grid", label, "-sticky"), "w") << want.title;
    }
    EXPECT_EQ(info("grid", labels[1], "-pady"), "4 12");
    // Comparing whole vectors checks the number and order of the buttons along with their widths.
    EXPECT_EQ(buttons, want.button_widths) << want.title;
  }
}

TEST_F(TaskPageBuildTest, FolderRowCardsShareTheWidthEqually) {
  // Tk reports a width of 1 for a window that has not been laid out yet, so the layout has to run
  // before anything is measured.
  settle();
  const int input = static_cast<int>(page->folder_card(0).winfo_width());
  const int output = static_cast<int>(page->folder_card(1).winfo_width());
  // Two cards that were never laid out would also be equally wide; the lower bound keeps the
  // equality check below from passing on such widths.
  EXPECT_GT(input, 200);
  EXPECT_NEAR(input, output, 1);  // an odd width leaves one pixel over
}

// All three variables are filled first, so an empty initial_dir shows that the choosers ignore the
// current folder, not merely that there was none to pass on.
TEST_F(TaskPageBuildTest, ChoosersCarryTheirTitlesAndStartWithoutAFolder) {
  strings["input_dir_var"]->set("/data/旧输入");
  strings["output_dir_var"]->set("/data/旧输出");
  page->task_reference_dir_var.set("/data/旧参考");
  page->_choose_task_input();
  page->_choose_task_output();
  page->_choose_task_reference();
  ASSERT_EQ(dialogs.calls.size(), 3u);
  const char* titles[] = {"选择图片文件夹", "选择保存图片文件夹", "选择参考图文件夹（可选）"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(dialogs.calls[i].title, titles[i]);
    EXPECT_EQ(dialogs.calls[i].initial_dir, "") << titles[i];
    EXPECT_EQ(dialogs.calls[i].parent, top.path());
  }
  // The test prepares no answer for the dialogs, and the folder chosen earlier has to survive the
  // call.
  EXPECT_EQ(strings["input_dir_var"]->get(), "/data/旧输入");
}

TEST_F(TaskPageBuildTest, ActionsRowPutsProgressLeftAndButtonsRight) {
  settle();
  const std::string bar = page->task_progress().path();
  EXPECT_EQ(cget(bar, "-maximum"), "100");
  // The bar is the stretching column of its line (the one that gives way on a narrow row).
  EXPECT_EQ(info("grid", bar, "-sticky"), "ew");
  // Sticky "ew" only fills the cell; it is the weight on column 0 that hands spare width to that
  // column, so both are needed for the bar to stretch.
  EXPECT_EQ(interp
                .call({"grid", "columnconfigure", interp.call({"winfo", "parent", bar}).str(), 0,
                       "-weight"})
                .str(),
            "1");
  // The left-to-right comparisons below only make sense in this arrangement, so the test stops
  // here if the row is laid out differently.
  ASSERT_TRUE(page->task_actions_side_by_side());
  struct Button {
    RoundedButton* button;
    int width;
  };
  const Button buttons[] = {{&page->task_start_btn(), 104},
                            {&page->task_resume_btn(), 112},
                            {&page->task_pause_btn(), 88},
                            {&page->task_stop_btn(), 88}};
  // Starts at the right edge of the bar, so the first button must begin beyond it. After that,
  // each button's left edge is compared with the left edge of the one before.
  int previous = root_x(bar) + static_cast<int>(interp.call({"winfo", "width", bar}).as_int());
  for (const Button& b : buttons) {
    EXPECT_EQ(cget(b.button->path(), "-width"), std::to_string(b.width)) << b.button->label();
    EXPECT_EQ(cget(b.button->path(), "-height"), "38") << b.button->label();
    const int x = root_x(b.button->path());
    EXPECT_GT(x, previous) << b.button->label();
    previous = x;
  }
  // The status line stands above the bar, in the same column of the row.
  const std::string line = interp.call({"winfo", "parent", bar}).str();
  const std::string area = interp.call({"winfo", "parent", line}).str();
  const std::string status = children(area).front();
  // It shows the status in the lines that fit the column.
  EXPECT_EQ(cget(status, "-textvariable"), page->task_status_lines_var.name());
  // No settle() follows, so the displayed text has to be updated by the time set() returns. The
  // sentence is short enough to fit on one line, which is why both variables hold the same text.
  page->task_status_var.set("正在生成，请等待。");
  EXPECT_EQ(page->task_status_lines_var.get(), "正在生成，请等待。");
  EXPECT_LT(interp.call({"winfo", "rooty", status}).as_int(),
            interp.call({"winfo", "rooty", bar}).as_int());
  EXPECT_EQ(root_x(status), root_x(bar));
  std::vector<std::string> line_labels = children(line);
  ASSERT_EQ(line_labels.size(), 3u);
  EXPECT_EQ(cget(line_labels[1], "-foreground"), "#1473e6");
  // For a label showing text, Tk counts -width in characters, unlike the canvas widths above,
  // which are pixels.
  EXPECT_EQ(cget(line_labels[2], "-width"), "5");
}

TEST_F(TaskPageBuildTest, RunButtonsTakeTheThemeColours) {
  struct Theme {
    bool light;
    const char* other_normal;
    const char* other_fg;
    const char* disabled;
  };
  // Both themes are applied to the same page in turn, so the second pass also proves that the
  // colours of the first are replaced.
  for (const Theme& theme : {Theme{true, "#e1e6eb", "#20252b", "#d4d9de"},
                             Theme{false, "#353a40", "#ffffff", "#303030"}}) {
    // The fixture's flag and the argument are kept equal, so the page is not told one theme while
    // the fixture holds another.
    light = theme.light;
    page->apply_theme(theme.light);
    EXPECT_EQ(page->task_start_btn().normal_bg(), "#1473e6");
    EXPECT_EQ(page->task_start_btn().fg(), "#ffffff");
    EXPECT_EQ(page->task_start_btn().disabled_bg(), theme.disabled);
    for (RoundedButton* b :
         {&page->task_resume_btn(), &page->task_pause_btn(), &page->task_stop_btn()}) {
      EXPECT_EQ(b->normal_bg(), theme.other_normal) << b->label();
      EXPECT_EQ(b->fg(), theme.other_fg) << b->label();
      EXPECT_EQ(b->disabled_bg(), theme.disabled) << b->label();
    }
  }
}

TEST_F(TaskPageBuildTest, PromptPanelHeaderAndFooterFollowTheTheme) {
  struct Theme {
    bool light;
    const char* fill;
    const char* title;
    const char* note;
    const char* hint;
    const char* other_button;
  };
  const std::string inner = page->task_prompt_panel().inner().path();
  std::map<std::string, std::string> by_row;
  // Keyed by the row as text; if two children shared a row, the later one would replace the
  // earlier in the map.
  for (const std::string& child : children(inner)) by_row[info("grid", child, "-row")] = child;
  for (const Theme& theme : {Theme{true, "#ffffff", "#20252b", "#68717a", "#68717a", "#e1e6eb"},
                             Theme{false, "#292929", "#f4f6f8", "#929aa3", "#c7cdd4", "#353a40"}}) {
    light = theme.light;
    page->apply_theme(theme.light);
    for (const char* row : {"0", "1", "2"})
      EXPECT_EQ(cget(by_row[row], "-background"), theme.fill) << row;
    // The list inside the holder paints its own background, so it has to follow the theme
    // separately from the holder checked above.
    EXPECT_EQ(cget(children(by_row["1"])[0], "-background"), theme.fill);
    const std::vector<std::string> header = children(by_row["0"]);
    EXPECT_EQ(cget(header[0], "-background"), theme.fill);
    EXPECT_EQ(cget(header[0], "-foreground"), theme.title);
    EXPECT_EQ(cget(header[1], "-foreground"), theme.note);
    const std::string hint = children(by_row["2"])[0];
    EXPECT_EQ(cget(hint, "-background"), theme.fill);
    EXPECT_EQ(cget(hint, "-foreground"), theme.hint);
    EXPECT_EQ(page->task_prompt_delete_btn().normal_bg(), theme.other_button);
    EXPECT_EQ(page->task_prompt_save_btn().normal_bg(), "#1473e6");
  }
}

TEST_F(TaskPageBuildTest, PromptPanelHeaderAndFooterReadInOrder) {
  settle();
  const std::string inner = page->task_prompt_panel().inner().path();
  std::map<std::string, std::string> by_row;
  for (const std::string& child : children(inner)) by_row[info("grid", child, "-row")] = child;
  // Operator [] on the map would insert an empty path for an absent row, so the number of rows is
  // settled before any lookup.
  ASSERT_EQ(by_row.size(), 3u);
  const std::vector<std::string> header = children(by_row["0"]);
  ASSERT_EQ(header.size(), 2u);
  EXPECT_EQ(cget(header[0], "-text"), "✎  提示词列表");
  EXPECT_EQ(font_size(header[0]), "13 bold");
  EXPECT_EQ(cget(header[1], "-text"), "固定10条，可继续新增");
  EXPECT_GT(root_x(header[1]), root_x(header[0]));
  // The list sits in its holder, without a scroll bar of its own.
  const std::vector<std::string> holder = children(by_row["1"]);
  ASSERT_EQ(holder.size(), 1u);
  // One child for each of the ten prompts the page starts with, matching the count in the header
  // note.
  EXPECT_EQ(children(holder[0]).size(), 10u);
  std::vector<int> xs;
  // The positions are gathered in child order, which differs from the order on screen: from left
  // to right the indices run 0, 3, 2, 1.
  for (const std::string& child : children(by_row["2"])) xs.push_back(root_x(child));
  ASSERT_EQ(xs.size(), 4u);  // summary, then save, add, delete as created
  EXPECT_LT(xs[0], xs[3]);   // summary left of "删除提示词"
  EXPECT_LT(xs[3], xs[2]);   // "删除提示词" left of "新增提示词"
  EXPECT_LT(xs[2], xs[1]);   // "新增提示词" left of "保存提示词"
}

TEST_F(TaskPageBuildTest, ClickOnRowNumberOrCardFocusesItsText) {
  settle();
  // Without -force, Tk may only remember the focus request until the window manager activates the
  // window, and the focus query below would then come back empty.
  interp.call({"focus", "-force", top.path()});
  for (int row : {2, 7}) {
    tk::Text& text = *page->task_prompt_texts()[static_cast<std::size_t>(row)];
    // Walks up from the text, first to the frame that also holds the number label, then to the
    // card around it.
    const std::string inner = interp.call({"winfo", "parent", text.path()}).str();
    const std::string card = interp.call({"winfo", "parent", inner}).str();
    std::string number;
    for (const std::string& child : children(inner))
      if (widget_class(child) == "Label") number = child;
    ASSERT_FALSE(number.empty());
    // Rows count from zero but are shown from one with two digits: row 2 reads "03" and row 7
    // reads "08", while row 9 would read "10" without padding.
    EXPECT_EQ(cget(number, "-text"), (row < 9 ? "0" : "") + std::to_string(row + 1));
    for (const std::string& target : {number, card}) {
      // Moves the focus to a row that is not under test before each click; otherwise the click on
      // the card could pass on the focus left by the click on the number.
      page->task_prompt_texts()[0]->focus_set();
      settle();
      interp.call({"event", "generate", target, "<Button-1>", "-x", 1, "-y", 1});
      settle();
      EXPECT_EQ(interp.call({"focus"}).str(), text.path()) << target;
    }
  }
}

TEST_F(TaskPageBuildTest, PromptRowTextsKeepTheirOwnUndo) {
  tk::Text& text = *page->task_prompt_texts()[0];
  EXPECT_EQ(cget(text.path(), "-undo"), "1");
  text.insert("1.0", "第一条");
  // Closes the insertion as an undo step of its own. The second row is edited after it, so with a
  // common undo history the undo below would take back that later edit instead.
  interp.call({text.path(), "edit", "separator"});
  page->task_prompt_texts()[1]->insert("1.0", "第二条");
  interp.call({text.path(), "edit", "undo"});
  // A Tk text always keeps a final newline; "end-1c" leaves it out, so an emptied row reads as an
  // empty string.
  EXPECT_EQ(text.get("1.0", "end-1c"), "");
  EXPECT_EQ(page->task_prompt_texts()[1]->get("1.0", "end-1c"), "第二条");
}

TEST_F(TaskPageBuildTest, PreviewShowsHeadingAndEmptyStateFromTheStart) {
  const std::vector<std::string> box = children(page->task_preview_box().path());
  ASSERT_FALSE(box.empty());
  EXPECT_EQ(cget(box.front(), "-text"), "▦  图片预览");
  const std::vector<std::string> area = children(page->task_preview_frame().path());
  // Nothing has been rendered or settled at this point, so the single child is the message put
  // there when the page was built.
  ASSERT_EQ(area.size(), 1u);
  EXPECT_EQ(cget(area[0], "-text"), "生成后的图片将在这里显示");
  EXPECT_EQ(info("grid", area[0], "-pady"), "36");
}

TEST_F(TaskPageBuildTest, UnreadableResultLeavesItsCellEmpty) {
  const std::filesystem::path good = test_images::write_temp(
      store.path(), "good.png", test_images::png_of(test_images::solid(40, 30, {200, 10, 10})));
  // The unreadable file comes first, so that closing the gap would visibly move the good image
  // into its place.
  previews = {store.path() / "missing.png", good};
  revision = 2;
  settle();  // a laid-out area several columns wide
  page->_render_task_preview();
  // Rendering does not finish the tiles by itself, so the test waits for them before counting
  // children.
  ASSERT_TRUE(wait_for_tiles());
  const std::vector<std::string> tiles = children(page->task_preview_frame().path());
  ASSERT_EQ(tiles.size(), 1u);
  EXPECT_EQ(info("grid", tiles[0], "-row"), "0");
  // The good image has index 1 and keeps column 1 of row 0; had the gap been closed, it would be
  // in column 0. With a one-column area it would land in row 1 instead, which is why the layout is
  // settled first.
  EXPECT_EQ(info("grid", tiles[0], "-column"), "1");
}

}  // namespace
}  // namespace velmar
