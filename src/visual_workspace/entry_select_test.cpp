/*
 * Checks where a chosen home card or playbook card leads, be it the collector, a category page, a
 * task page or the editor, and what each way leaves behind in the navigation state. A test adjusts
 * the inherited tables or run state, builds the workspace, then calls a select method or clicks a
 * card. It reads back the page shown together with the recorded dialogs, mode clicks and prompt
 * source. Because select asks for the tables at each call, they can also be changed after the
 * workspace is built.
 */
#include <gtest/gtest.h>

#include "visual_workspace/test_support.h"
#include "workspace_logic/entry_routes.h"

namespace velmar::testing {
namespace {

using Page = VisualWorkspace::Page;

class EntrySelectTest : public NavigationTest {
 protected:
  /// Home entries: the collector, a category card, and editor cards at positions 2 to 6.
  void use_editor_tables() {
    tables.METHODS = {{"采集", "", "collect"}, {"裂变", "", "remix"}, {"甲", "", "a"},
                      {"乙", "", "b"},         {"丙", "", "c"},       {"丁", "", "d"},
                      {"戊", "", "e"}};
  }
};

TEST_F(EntrySelectTest, TheCollectorAndCategoryCardsOpenEvenWhileARunGoes) {
  make();
  run.worker_alive = true;
  workspace->nav_buttons[5]->event_generate("<Button-1>");
  workspace->show_home();
  // select decides on the collector and category routes before it looks at the run state, so a
  // working run neither blocks them nor brings up the box. The mode click belongs to the editor
  // route alone.
  workspace->select(0);
  EXPECT_EQ(collectors_opened, 1);
  workspace->select(1);
  EXPECT_EQ(shown(), Page::kImg2imgCategory);
  EXPECT_EQ(workspace->playbook_page->playbook_title->cget("-text").str(), "图案裂变");
  EXPECT_EQ(workspace->current_img2img_category, 0);
  EXPECT_TRUE(dialogs.calls.empty());
  EXPECT_TRUE(mode_clicks.empty());
}

TEST_F(EntrySelectTest, APlaybookOpenedDuringARunShowsTheRunOnItsTaskPageAtOnce) {
  // Built by hand and not through make(), because the delay of the first refresh has to be set
  // before finish(). With it at ten minutes, only opening the task page can bring the buttons up
  // to date.
  workspace = std::make_unique<VisualWorkspace>(host(), 0);
  workspace->refresh_first_ms = 600000;  // no pass of the mirror within the test
  workspace->finish();
  settle();
  run.worker_alive = true;
  run.pause_flag = true;
  workspace->select(1);
  ASSERT_EQ(shown(), Page::kImg2imgCategory);
  ASSERT_GE(workspace->playbook_page->playbook_cards.size(), 2u);
  workspace->playbook_page->playbook_cards[1]->canvas->event_generate("<Button-1>");
  ASSERT_EQ(shown(), Page::kImg2imgTask);
  TaskPage& task = *workspace->task_page;
  EXPECT_FALSE(task.task_start_btn().enabled());
  EXPECT_FALSE(task.task_resume_btn().enabled());
  EXPECT_TRUE(task.task_pause_btn().enabled());
  EXPECT_EQ(task.task_pause_btn().label(), "继续");
  EXPECT_TRUE(task.task_stop_btn().enabled());
}

TEST_F(EntrySelectTest, TheEditorFallbackWhileARunGoesShowsTheEditorAndTheBoxOnly) {
  use_editor_tables();
  make();
  // Values the call would overwrite on its normal way: select returns after the box, before it
  // assigns either of them.
  workspace->editor_return_target = "img2img_category";
  workspace->last_task_view = "img2img_task";
  run.worker_alive = true;
  workspace->select(3, "img2img");
  EXPECT_EQ(shown(), Page::kEditor);
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].title, "任务运行中");
  EXPECT_EQ(dialogs.calls[0].text, "当前任务仍在运行，请先停止当前任务再选择其他做法。");
  // select passes no owner to the message box, which is recorded as an empty parent.
  EXPECT_EQ(dialogs.calls[0].parent, "");
  EXPECT_EQ(workspace->editor_return_target, "img2img_category");
  EXPECT_EQ(workspace->last_task_view, "img2img_task");
  EXPECT_TRUE(mode_clicks.empty());
  EXPECT_EQ(prompt_source, "unset");
  EXPECT_EQ(workspace->method_label->cget("-text").str(), "配置任务");
}

TEST_F(EntrySelectTest, TheEditorFallbackSetsTheModeAndThePromptSourceByPosition) {
  use_editor_tables();
  make();
  struct Case {
    int position;
    const char* source;
    const char* builtin;
  };
  const Case cases[] = {{2, "手动10条提示词", "unset"},
                        {3, "一键出图", "标准商品模式"},
                        {4, "一键出图", "印花图模式"},
                        {5, "参考图出图", "unset"},
                        {6, "参考图出图", "unset"}};
  for (const Case& c : cases) {
    // Reset in each round, as is last_task_view below, so that a value left by the previous
    // position cannot satisfy the checks.
    prompt_source = builtin_mode = "unset";
    mode_clicks.clear();
    workspace->show_home();
    workspace->last_task_view = "img2img_task";
    workspace->select(c.position, "img2img");
    EXPECT_EQ(shown(), Page::kEditor) << c.position;
    EXPECT_EQ(mode_clicks, std::vector<std::string>{"图生图"}) << c.position;
    EXPECT_EQ(prompt_source, c.source) << c.position;
    EXPECT_EQ(builtin_mode, c.builtin) << c.position;
    EXPECT_EQ(workspace->method_label->cget("-text").str(), tables.METHODS[static_cast<std::size_t>(c.position)].title);
    EXPECT_EQ(workspace->editor_return_target, "img2img");
    EXPECT_EQ(workspace->last_task_view, "editor");
  }
  // Position 1 leads to the editor when its category is gone from the table.
  tables.IMG2IMG_METHODS.clear();
  // The workspace is not rebuilt: select takes a new snapshot and finds the category table empty.
  // The card then counts as an editor entry at position 1.
  workspace->select(1);
  EXPECT_EQ(shown(), Page::kEditor);
  EXPECT_EQ(prompt_source, "手动10条提示词");
  EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(EntrySelectTest, DuplicateAndEmptyCategoryKeysOpenTheFirstRow) {
  // "dup" maps to "twice", which rows 1 and 2 both carry, and row 1 opens. "none" has no mapping,
  // and row 0, the first with an empty key, opens.
  tables.METHODS = {{"重复", "", "dup"}, {"无类", "", "none"}};
  tables.METHOD_CATEGORY_IDS = {{"dup", "twice"}};
  tables.IMG2IMG_METHODS = {
      {"空一", "", ""}, {"双一", "", "twice"}, {"双二", "", "twice"}, {"空二", "", ""}};
  make();
  workspace->select(0);
  EXPECT_EQ(workspace->current_img2img_category, 1);
  EXPECT_EQ(workspace->playbook_page->playbook_title->cget("-text").str(), "双一");
  workspace->select(1);
  EXPECT_EQ(workspace->current_img2img_category, 0);
  EXPECT_EQ(shown(), Page::kImg2imgCategory);
}

TEST_F(EntrySelectTest, APlaybookCardOpensItsTaskWithTheCategorysKey) {
  make();
  workspace->select_img2img(0);
  // Showing the category page leaves the layout of its cards to an idle callback, which has to run
  // before a card is clicked.
  settle();
  auto& cards = workspace->playbook_page->playbook_cards;
  ASSERT_EQ(cards.size(), 7u);
  cards[0]->canvas->event_generate("<Button-1>");
  EXPECT_EQ(workspace->current_playbook_index, 0);
  EXPECT_EQ(workspace->current_playbook_name, "自定义裂变");
  // The second choice differs from the first in both category and card, so state kept from the
  // first click would be noticed.
  workspace->select_img2img(2);
  settle();
  workspace->playbook_page->playbook_cards[3]->canvas->event_generate("<Button-1>");
  EXPECT_EQ(workspace->current_img2img_category, 2);
  EXPECT_EQ(workspace->current_playbook_index, 3);
  EXPECT_EQ(workspace->current_playbook_name,
            playbook_card_names(catalog::builtin_entry_tables(), 2).at(3));
  EXPECT_EQ(workspace->last_task_view, "editor");
}

TEST_F(EntrySelectTest, AHomeCardBeyondAShorterTableDoesNothing) {
  make();
  // The five or more cards already made stay on screen, so card 4 now carries an index past the
  // table's end; select finds no route for it and returns.
  tables.METHODS.resize(2);
  workspace->cards[4]->event_generate("<Button-1>");
  EXPECT_EQ(shown(), Page::kHome);
  EXPECT_TRUE(mode_clicks.empty());
}

}  // namespace
}  // namespace velmar::testing
