#include "visual_workspace/task_page.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "base/atomic_file.h"
#include "base/text.h"
#include "images/test_support.h"
#include "images/thumbnail_test_support.h"
#include "testing/temp_dir.h"
#include "testing/xvfb_fixture.h"
#include "tk/dialogs.h"
#include "tk/test_interp.h"
#include "visual_workspace/test_support.h"
#include "workspace_logic/prompt_store.h"
#include "workspace_logic/run_mirror.h"

// Xlib last: its macros stay out of the headers above.
#include <X11/Xlib.h>

namespace velmar {
namespace {

using tk::testing::shared_interp;

/// The task page with every variable and run control of the application.
class TaskPageTest : public testing::TaskPageFixture {
 protected:
  TaskPageTest() : TaskPageTest(shared_interp()) {}
  /// The page on the interpreter `on` (of another display).
  explicit TaskPageTest(tk::Interp& on) : TaskPageFixture(on, Application::full) {}
};

TEST_F(TaskPageTest, PopulateDecidesByEntryKind) {
  struct Case {
    const char* key;
    int playbook;
    const char* name;
    const char* style_row;  // "" when hidden
    const char* params_row;
    bool reference_card;
    bool forced;
    const char* style_boxes;
    const char* prompt_mode;
    const char* product_name;
  };
  const Case cases[] = {
      {"detail_page", 1, "主图", "2", "3", false, true, "disabled", "readonly", "normal"},
      {"detail_page", 0, "主图", "", "3", false, true, "disabled", "readonly", "normal"},
      {"smart_mockup", 2, "杯子", "2", "3", false, true, "disabled", "readonly", "normal"},
      {"smart_mockup", 0, "杯子", "", "3", false, true, "disabled", "readonly", "normal"},
      {"custom_img2img", 1, "x", "2", "3", true, false, "readonly", "readonly", "normal"},
      {"custom_img2img", 0, "x", "", "3", true, false, "readonly", "readonly", "normal"},
      {"reference_render", 1, "x", "2", "3", true, false, "readonly", "disabled", "disabled"},
      {"reference_render", 0, "x", "", "3", true, false, "readonly", "disabled", "disabled"},
      {"element_fusion", 3, "x", "2", "3", true, false, "readonly", "disabled", "disabled"},
      {"element_fusion", 0, "x", "", "3", true, false, "readonly", "disabled", "disabled"},
      {"pet_outfit", 1, "x", "2", "3", true, false, "readonly", "disabled", "disabled"},
      {"pet_outfit", 0, "x", "", "3", true, false, "readonly", "disabled", "disabled"},
      {"style_transfer", 1, "油画", "4", "2", false, false, "readonly", "disabled", "disabled"},
      {"style_transfer", 0, "油画", "", "2", false, false, "readonly", "disabled", "disabled"},
      {"pattern_remix", 2, "花纹", "2", "3", false, false, "readonly", "disabled", "disabled"},
      {"pattern_remix", 0, "花纹", "", "3", false, false, "readonly", "disabled", "disabled"},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.key) + "/" + std::to_string(c.playbook);
    // What the previous opening left: multi-selection, a high count, a status, plain values.
    page->task_style_select_mode_var.set("多选");
    page->task_selected_style_indices = {1, 2};
    page->task_status_var.set("旧状态");
    strings["storage_mode_var"]->set("总文件夹");
    strings["art_style_var"]->set("水墨");
    ASSERT_TRUE(page->populate(c.key, c.playbook, c.name)) << name;
    settle();
    EXPECT_EQ(page->task_title().cget("-text").str(), c.name) << name;
    EXPECT_EQ(page->task_style_heading().cget("-text").str(),
              std::string("✿  选择") + c.name + "风格")
        << name;
    EXPECT_EQ(gridded(page->task_style_prompt_row()) ? grid_row(page->task_style_prompt_row()) : "",
              c.style_row)
        << name;
    EXPECT_EQ(grid_row(page->task_params_panel()), c.params_row) << name;
    EXPECT_EQ(grid_row(page->task_preview_box()), "5") << name;
    EXPECT_EQ(gridded(page->task_reference_folder_panel()), c.reference_card) << name;
    EXPECT_EQ(strings["storage_mode_var"]->get(), c.forced ? "单独文件夹" : "总文件夹") << name;
    EXPECT_EQ(strings["art_style_var"]->get(), c.forced ? "无" : "水墨") << name;
    for (const char* box : {"艺术风格", "艺术家风格", "图案排列", "装饰纹样", "相似度"})
      EXPECT_EQ(state(box), c.style_boxes) << name << " " << box;
    EXPECT_EQ(state("提示词模式"), c.prompt_mode) << name;
    EXPECT_EQ(state("产品名字"), c.product_name) << name;
    EXPECT_EQ(page->task_style_var.get(), 0) << name;
    EXPECT_EQ(page->task_style_select_mode_var.get(), "单选") << name;
    EXPECT_EQ(page->task_selected_style_indices, std::vector<int>{0}) << name;
    EXPECT_EQ(page->task_status_var.get(), "") << name;
    EXPECT_EQ(page->task_prompt_texts().size(), 10u) << name;
    EXPECT_EQ(page->task_style_cards().size(),
              c.playbook == 0 ? 1u : page->task_style_cards().size())
        << name;
  }
  EXPECT_EQ(reloads, 16);
}

TEST_F(TaskPageTest, ForcedValuesStayAfterAnotherKind) {
  ASSERT_TRUE(page->populate("detail_page", 1, "主图"));
  ASSERT_TRUE(page->populate("style_transfer", 1, "油画"));
  EXPECT_EQ(strings["storage_mode_var"]->get(), "单独文件夹");
  EXPECT_EQ(strings["similarity_var"]->get(), "无");
  EXPECT_EQ(state("艺术风格"), "readonly");
}

TEST_F(TaskPageTest, AGoneCategoryChangesNothing) {
  ASSERT_TRUE(page->populate("style_transfer", 1, "油画"));
  page->task_status_var.set("保持");
  EXPECT_FALSE(page->populate("no_such_kind", 1, "x"));
  EXPECT_EQ(page->task_status_var.get(), "保持");
  EXPECT_EQ(page->task_title().cget("-text").str(), "油画");
  EXPECT_EQ(page->current_playbook_name, "油画");
}

TEST_F(TaskPageTest, SavedPromptsFillTheRows) {
  std::vector<std::string> saved;
  for (int i = 1; i <= 14; ++i) saved.push_back("提示" + std::to_string(i));
  save_task_prompts(store.path() / "saved_custom_prompts.json", "style_transfer::油画::", saved,
                    clock, {});
  ASSERT_TRUE(page->populate("style_transfer", 1, "油画"));
  ASSERT_EQ(page->task_prompt_texts().size(), 14u);
  EXPECT_EQ(page->task_prompt_texts()[13]->get(), "提示14");
  EXPECT_EQ(page->task_prompt_panel().cget("-height").as_int(), 1200 + 80 * 4);
  EXPECT_EQ(page->task_prompt_count_var.get(), 14);
  EXPECT_EQ(page->task_prompt_hint_var.get(), "已填写 14 条 · 本次使用前 14 条");
}

TEST_F(TaskPageTest, RowsAddAndDelete) {
  ASSERT_TRUE(page->populate("style_transfer", 1, "油画"));
  EXPECT_FALSE(page->task_prompt_delete_btn().enabled());
  page->_add_task_prompt();
  page->_add_task_prompt();
  settle();
  ASSERT_EQ(page->task_prompt_texts().size(), 12u);
  const std::string number =
      interp
          .call({"winfo", "children",
                 interp.call({"winfo", "parent", page->task_prompt_texts()[11]->path()}).str()})
          .as_strings()
          .front();
  EXPECT_EQ(interp.call({number, "cget", "-text"}).str(), "12");
  EXPECT_EQ(page->task_prompt_panel().cget("-height").as_int(), 1360);
  EXPECT_TRUE(page->task_prompt_delete_btn().enabled());
  page->_delete_task_prompt();
  page->_delete_task_prompt();
  page->_delete_task_prompt();  // ten rows stay
  EXPECT_EQ(page->task_prompt_texts().size(), 10u);
  EXPECT_EQ(page->task_prompt_panel().cget("-height").as_int(), 1200);
  EXPECT_FALSE(page->task_prompt_delete_btn().enabled());
  // A catalog style: no rows added.
  page->_select_task_style(1);
  page->_add_task_prompt();
  EXPECT_EQ(page->task_prompt_texts().size(), 10u);
}

TEST_F(TaskPageTest, MultiSelectionToggles) {
  ASSERT_TRUE(page->populate("style_transfer", 1, "八风格"));
  ASSERT_EQ(page->task_style_cards().size(), 9u);
  page->task_style_select_mode_var.set("多选");
  page->_change_task_style_select_mode();
  page->task_prompt_texts()[0]->insert("1.0", "  我的提示词 ");
  page->_select_task_style(3);  // the custom style leaves the selection; its rows are kept
  EXPECT_EQ(page->task_selected_style_indices, std::vector<int>{3});
  EXPECT_EQ(page->task_prompt_texts()[0]->get(), "");
  page->_select_task_style(0);
  EXPECT_EQ(page->task_selected_style_indices, std::vector<int>{0});
  EXPECT_EQ(page->task_prompt_texts()[0]->get(), "我的提示词");
  page->task_selected_style_indices = {3};
  page->_select_task_style(3);
  EXPECT_EQ(page->task_selected_style_indices, std::vector<int>{3});
  page->_select_task_style(5);
  page->_select_task_style(3);
  EXPECT_EQ(page->task_selected_style_indices, std::vector<int>{5});
  page->_select_task_style(7);
  EXPECT_EQ(page->task_selected_style_indices, (std::vector<int>{5, 7}));
  EXPECT_EQ(page->task_style_var.get(), 7);
  // The selected cards carry the blue ring, the others not.
  const auto ring = [&](int i) {
    tk::Canvas& card = *page->task_style_cards()[static_cast<std::size_t>(i)];
    return card.itemcget("ring", "-fill").str();
  };
  EXPECT_EQ(ring(5), "#1473e6");
  EXPECT_EQ(ring(7), "#1473e6");
  EXPECT_NE(ring(3), "#1473e6");
}

TEST_F(TaskPageTest, StyleCardsShowConfinedPicturesOnly) {
  assets.write("style/vg.png", test_images::png_of(test_images::solid(300, 150, {200, 30, 30})));
  ASSERT_TRUE(page->populate("style_transfer", 1, "油画"));
  const auto items = [&](int i, const char* tag) {
    return page->task_style_cards()[static_cast<std::size_t>(i)]->find_withtag(tag).size();
  };
  EXPECT_EQ(items(0, "badge"), 2u);  // the custom card: the orange badge, never a picture
  EXPECT_EQ(items(0, "picture"), 0u);
  EXPECT_EQ(items(1, "picture"), 1u);
  EXPECT_EQ(items(4, "picture"), 0u);  // "../outside.png" is refused by the asset lookup
  ASSERT_EQ(page->_task_style_image_cache.size(), 1u);
  const tk::PhotoImage& picture = page->_task_style_image_cache.begin()->second;
  EXPECT_EQ(picture.width(), 192);
  EXPECT_EQ(picture.pixel(0, 0).a, 0);      // a rounded corner
  EXPECT_EQ(picture.pixel(96, 10).r, 255);  // white above the 192 x 96 picture
  EXPECT_EQ(picture.pixel(96, 96).r, 200);
  page->_paint_task_style_card(1, true);  // a repaint takes the cached picture
  EXPECT_EQ(page->_task_style_image_cache.size(), 1u);
}

TEST_F(TaskPageTest, CountFollowsFilledRowsFromTraceAndKeyRelease) {
  ASSERT_TRUE(page->populate("style_transfer", 1, "油画"));
  for (int i = 0; i < 7; ++i)
    page->task_prompt_texts()[static_cast<std::size_t>(i)]->insert("1.0", "行");
  page->task_prompt_count_var.set(3);  // the write trace
  EXPECT_EQ(page->task_prompt_count_var.get(), 7);
  EXPECT_EQ(page->task_prompt_hint_var.get(), "已填写 7 条 · 本次使用前 7 条");
  page->task_prompt_texts()[7]->insert("1.0", "行");
  settle();
  page->task_prompt_texts()[7]->focus_force();  // key events go to the focus, as typing would
  settle();
  page->task_prompt_texts()[7]->event_generate("<KeyRelease>", {{"-keysym", "a"}});
  settle();
  EXPECT_EQ(page->task_prompt_count_var.get(), 8);
  EXPECT_EQ(page->task_prompt_hint_var.get(), "已填写 8 条 · 本次使用前 8 条");
}

TEST_F(TaskPageTest, RestyleRecoloursTheReferenceCardAndKeepsTheCountEditable) {
  ASSERT_TRUE(page->populate("style_transfer", 1, "油画"));
  page->_select_task_style(3);  // a catalog style with four prompts in an ordinary category
  EXPECT_EQ(page->task_prompt_count_spin().cget("-state").str(), "normal");
  light = true;
  page->apply_theme(true);
  EXPECT_EQ(page->task_reference_folder_panel().cget("-background").str(), "#ececec");
  EXPECT_EQ(page->task_reference_folder_panel().inner().cget("-background").str(), "#f7f7f7");
  EXPECT_EQ(page->folder_entry(2).fill(), "#ffffff");
  EXPECT_EQ(page->task_canvas().cget("-background").str(), "#ececec");
  EXPECT_EQ(page->task_prompt_texts()[0]->cget("-state").str(), "disabled");
  EXPECT_EQ(page->task_prompt_texts()[0]->cget("-background").str(), "#e1e4e8");
  EXPECT_EQ(page->task_prompt_count_spin().cget("-state").str(), "normal");
  EXPECT_EQ(page->task_prompt_count_var.get(), 4);
  light = false;
  page->apply_theme(false);
  EXPECT_EQ(page->task_reference_folder_panel().cget("-background").str(), "#1b1b1b");
  EXPECT_EQ(page->task_reference_folder_panel().inner().cget("-background").str(), "#292929");
}

TEST_F(TaskPageTest, TheFolderCardButtonsTakeTheCardColourOfEachTheme) {
  ASSERT_TRUE(page->populate("style_transfer", 1, "油画"));
  // The corners of "浏览" and "打开文件夹" (their canvas behind the rounded shape) on each
  // card that has them, after a switch each way.
  const auto corners = [&](int card, const std::string& label) {
    std::vector<std::string> pending{page->folder_card(card).path()};
    while (!pending.empty()) {
      const std::string widget = pending.back();
      pending.pop_back();
      if (interp.call({"winfo", "class", widget}).str() == "Canvas") {
        for (const std::string& item : interp.call({widget, "find", "all"}).as_strings())
          if (interp.call({widget, "type", item}).str() == "text" &&
              interp.call({widget, "itemcget", item, "-text"}).str() == label)
            return interp.call({widget, "cget", "-background"}).str();
      }
      for (const std::string& child : interp.call({"winfo", "children", widget}).as_strings())
        pending.push_back(child);
    }
    return std::string("(none)");
  };
  for (const bool is_light : {true, false, true}) {
    light = is_light;
    page->apply_theme(is_light);
    const std::string fill = is_light ? "#f7f7f7" : "#292929";
    for (int card = 0; card < 3; ++card) {
      EXPECT_EQ(corners(card, "浏览"), fill) << card << " light " << is_light;
      if (card > 0) {
        EXPECT_EQ(corners(card, "打开文件夹"), fill) << card << " light " << is_light;
      }
    }
  }
  light = false;
  page->apply_theme(false);
}

TEST_F(TaskPageTest, StartRefusesOrHandsOverToTheRun) {
  ASSERT_TRUE(page->populate("style_transfer", 1, "油画"));
  page->_start_tertiary_generation();
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].title, "缺少图片文件夹");
  EXPECT_TRUE(starts.empty());
  EXPECT_TRUE(applied.empty());

  TempDir input;
  input.write("a.png", "png");
  strings["input_dir_var"]->set(input.path().string());
  strings["output_dir_var"]->set((input / "out").string());
  page->_select_task_style(3);
  page->task_prompt_count_var.set(2);
  page->_start_tertiary_generation();
  ASSERT_EQ(starts, std::vector<bool>{false});
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].prompt_values, (std::vector<std::string>{"pc1", "pc2"}));
  EXPECT_EQ(page->task_status_var.get(), "正在生成，请等待。");
}

TEST_F(TaskPageTest, SavingPromptsWritesTheStoreAndReports) {
  ASSERT_TRUE(page->populate("detail_page", 1, "主图"));
  page->task_prompt_texts()[0]->insert("1.0", "  第一条\n");
  page->_save_task_prompts();
  EXPECT_EQ(page->task_status_var.get(), "提示词已保存");
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].title, "保存成功");
  const Json stored = read_prompt_store(store.path() / "saved_custom_prompts.json").store;
  const std::vector<std::string> texts = saved_prompts(stored, "detail_page::主图::自定义主图");
  ASSERT_EQ(texts.size(), 10u);
  EXPECT_EQ(texts[0], "第一条");
  // A catalog style saves nothing.
  page->_select_task_style(1);
  page->_save_task_prompts();
  EXPECT_EQ(dialogs.calls.size(), 1u);
}

TEST_F(TaskPageTest, ChoosersWriteTheCardsVariables) {
  dialogs.directory_answers = {std::string("/data/输入"), std::nullopt, std::string("/data/参考")};
  page->_choose_task_input();
  page->_choose_task_output();  // cancelled: unchanged
  page->_choose_task_reference();
  EXPECT_EQ(strings["input_dir_var"]->get(), "/data/输入");
  EXPECT_EQ(strings["output_dir_var"]->get(), "");
  EXPECT_EQ(page->task_reference_dir_var.get(), "/data/参考");
  EXPECT_EQ(strings["reference_dir_var"]->get(), "");  // the page's own folder is not the app's
  ASSERT_EQ(dialogs.calls.size(), 3u);
  EXPECT_EQ(dialogs.calls[0].title, "选择图片文件夹");
}

TEST_F(TaskPageTest, OpeningAMissingFolderWarns) {
  strings["output_dir_var"]->set((store / "none").string());
  page->_open_task_output();
  page->_open_task_reference();  // empty
  ASSERT_EQ(dialogs.calls.size(), 2u);
  EXPECT_EQ(dialogs.calls[1].text, "请先选择有效的参考图文件夹。");
  EXPECT_EQ(dialogs.calls[0].title, "文件夹不存在");
  EXPECT_EQ(dialogs.calls[0].text, "请先选择有效的保存图片文件夹。");
}

TEST_F(TaskPageTest, OpeningAnExistingFolderReportsAnOpenerThatCannotStart) {
  open_folder_answer = false;
  const std::filesystem::path folder = store / "输出";
  std::filesystem::create_directories(folder);
  strings["output_dir_var"]->set("  " + folder.string() + " ");
  page->_open_task_output();
  ASSERT_EQ(opened_folders.size(), 1u);
  EXPECT_EQ(opened_folders[0], folder);
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].title, "打开失败");
  // An opener that starts shows nothing.
  open_folder_answer = true;
  page->_open_task_output();
  EXPECT_EQ(opened_folders.size(), 2u);
  EXPECT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].text, "无法打开文件夹：" + folder.string());
}

TEST_F(TaskPageTest, PromptRowsDrawNoFocusRing) {
  ASSERT_TRUE(page->populate("detail_page", 1, "主图"));
  page->_add_task_prompt();  // a row added later too
  ASSERT_GE(page->task_prompt_texts().size(), 11u);
  for (const auto& text : page->task_prompt_texts())
    EXPECT_EQ(text->cget("-highlightthickness").str(), "0") << text->path();
}

TEST_F(TaskPageTest, ParametersFlowForTheEntry) {
  ASSERT_TRUE(page->populate("pet_outfit", 1, "x"));
  settle();
  page->_layout_task_params();
  ASSERT_FALSE(page->placed_param_labels().empty());
  EXPECT_EQ(page->placed_param_labels().size(), 16u);
  EXPECT_EQ(page->placed_param_labels().back(), "换装要求");
  EXPECT_GE(page->task_params_panel().cget("-height").as_int(), 164);
  ASSERT_TRUE(page->populate("custom_img2img", 1, "x"));
  page->_layout_task_params();
  EXPECT_EQ(page->placed_param_labels().size(), 21u);
  EXPECT_EQ(page->placed_param_labels().back(), "产品分组");
  // Hidden pairs are unmapped, not destroyed.
  ASSERT_TRUE(page->populate("style_transfer", 1, "油画"));
  page->_layout_task_params();
  settle();
  EXPECT_EQ(page->placed_param_labels().size(), 15u);
  EXPECT_FALSE(page->param_control("产品分组").winfo_ismapped());
  EXPECT_TRUE(page->param_control("产品分组").winfo_exists());
}

TEST_F(TaskPageTest, AnEndedLineThatWrapsMovesNothingAndKeepsItsCountsWhole) {
  const std::string texts[] = {
      "",
      std::string(kRunningStatusText),
      ended_status(RunEndKind::stopped_by_user, 17, true),
      ended_status(RunEndKind::stopped_by_program, 17, true),
      ended_status_with_unfinished(128),
      // The longest ends: paid tasks waiting at the service, with the way back.
      ended_status(RunEndKind::finished, 128, true, 100),
      ended_status(RunEndKind::stopped_by_user, 17, true, 12),
      ended_status(RunEndKind::stopped_by_program, 128, true, 100),
      ended_status(RunEndKind::failed, 128, true, 100),
  };
  // The page's widths beside the sidebar at 1920 and at 1100 px.
  for (const char* geometry : {"1742x1000+0+0", "922x700+0+0"}) {
    SCOPED_TRACE(geometry);
    top.geometry(geometry);
    // The server applies the size in its own time; the page is measured once it has it.
    const int width = std::stoi(geometry);
    const int height = std::stoi(std::string(geometry).substr(std::string(geometry).find('x') + 1));
    // So does the preview's redraw that a size change schedules: it may change what stands
    // above the bar, so the page is measured once it is done.
    ASSERT_TRUE(wait_until([&] {
      interp.update();
      return top.winfo_width() == width && top.winfo_height() == height &&
             !page->task_preview_render_job && page->task_preview_pending() == 0;
    }));
    settle();
    std::optional<std::pair<int, int>> first;
    std::size_t most_lines = 0;
    for (const std::string& text : texts) {
      SCOPED_TRACE(text);
      page->task_status_var.set(text);
      settle();
      const std::pair<int, int> below{page->task_progress().winfo_rooty(),
                                      page->task_stop_btn().winfo_rooty()};
      if (!first) first = below;
      EXPECT_EQ(below, *first) << "the bar and the buttons stay where they were";
      const std::vector<std::string> lines = splitlines(page->task_status_lines_var.get());
      most_lines = std::max(most_lines, lines.size());
      std::string joined;
      for (const std::string& line : lines) {
        EXPECT_FALSE(!line.empty() && line.back() >= '0' && line.back() <= '9')
            << "a line ends inside a count: " << line;
        joined += line;
      }
      if (contains(text, "17 个任务")) {
        EXPECT_TRUE(contains(page->task_status_lines_var.get(), "17 个任务"));
      }
      // Nothing is lost but the spaces at the breaks.
      EXPECT_EQ(replace_all(joined, " ", ""), replace_all(text, " ", ""));
    }
    if (std::string(geometry).starts_with("922")) {
      EXPECT_GE(most_lines, 2u) << "a line wraps";
    }
  }
}

TEST_F(TaskPageTest, PreviewShowsReadableResultsAndRedrawsOnlyOnChange) {
  // The page's layout first: a later width change would redraw the tiles on its own timer.
  settle();
  page->_render_task_preview();
  EXPECT_TRUE(page->task_preview_photos().empty());
  ASSERT_EQ(page->task_preview_frame().winfo_children().size(), 1u);  // the empty-state label
  previews = {
      store.write("a.png", test_images::png_of(test_images::solid(400, 300, {10, 20, 30}))),
      store.write("broken.png", "not an image"),
      store.write("b.png", test_images::png_of(test_images::solid(50, 80, {200, 20, 30, 0})))};
  revision = 3;
  page->_render_task_preview();
  ASSERT_TRUE(wait_for_tiles());
  ASSERT_EQ(page->task_preview_photos().size(), 2u);
  const std::string first_photo = page->task_preview_photos()[0].name();
  page->_render_task_preview();  // nothing changed: the tiles stay
  EXPECT_EQ(page->task_preview_photos()[0].name(), first_photo);
  const std::vector<std::string> tiles = page->task_preview_frame().winfo_children();
  ASSERT_EQ(tiles.size(), 2u);
  settle();
  const std::string last_tile =
      tile_at(2, preview_columns(preview_width(page->task_preview_frame().winfo_width())));
  ASSERT_FALSE(last_tile.empty());
  tk::Widget::reference(interp, last_tile)->event_generate("<Button-1>");
  settle();
  EXPECT_EQ(opened, std::vector<std::filesystem::path>{previews[2]});
  revision = 4;
  page->_render_task_preview();
  EXPECT_NE(page->task_preview_photos()[0].name(), first_photo);
}

/// The task page whose preview thumbnails decode through a held decoder; every held decode
/// is let go before the page and its worker end (the worker waits for the decodes under way).
class TaskPreviewDecodingTest : public testing::TaskPageFixture {
 protected:
  TaskPreviewDecodingTest()
      : TaskPreviewDecodingTest(std::make_shared<test_images::HeldThumbnailDecoder>()) {}
  explicit TaskPreviewDecodingTest(std::shared_ptr<test_images::HeldThumbnailDecoder> held)
      : TaskPageFixture(shared_interp(), Application::full, held), decoder(std::move(held)) {}
  ~TaskPreviewDecodingTest() override { decoder->let_all_go(); }

  /// `count` pictures p0.png, p1.png, ... in the store, picture i of red 10 + 40 i.
  std::vector<std::filesystem::path> pictures(int count, const std::string& prefix = "p") {
    std::vector<std::filesystem::path> out;
    for (int i = 0; i < count; ++i)
      out.push_back(
          store.write(prefix + std::to_string(i) + ".png",
                      test_images::png_of(test_images::solid(60, 40, {10.0 + 40 * i, 100, 100}))));
    return out;
  }
  /// The tile columns of the laid-out preview area.
  int columns() { return preview_columns(preview_width(page->task_preview_frame().winfo_width())); }
  /// The red of the middle pixel of the tile at cell `index`; -1 for an empty cell.
  int red_at(int index) {
    const std::string tile = tile_at(index, columns());
    if (tile.empty()) return -1;
    const std::string photo = cget(tile, "-image");
    return std::stoi(interp.call({photo, "get", 75, 75}).as_strings().at(0));
  }
  /// Runs the event loop and the queue pump until `done` (at most thirty seconds).
  bool pump_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      ui_pump.drain();
      interp.update();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  /// Waits (without running the event loop) until every decode let go so far has posted its
  /// result: two held decodes of marker files then take both worker threads, and a thread
  /// posts its result before it takes the next request. False after thirty seconds.
  bool let_go_results_posted() {
    for (const char* marker : {"marker_a.png", "marker_b.png"})
      thumbnails->request(preview_tile_spec(store.path() / marker), [](ThumbnailResult) {});
    return decoder->wait_started(store.path() / "marker_a.png") &&
           decoder->wait_started(store.path() / "marker_b.png");
  }

  std::shared_ptr<test_images::HeldThumbnailDecoder> decoder;
};

TEST_F(TaskPreviewDecodingTest, TheEventLoopRunsWhileTheTilesAreStillDecoding) {
  settle();
  previews = pictures(3);
  revision = 1;
  page->_render_task_preview();
  EXPECT_EQ(page->task_preview_pending(), 3u);
  ASSERT_TRUE(decoder->wait_started(previews[0]));
  interp.call({"set", "::ticked", 0});
  interp.call({"after", 1, "set ::ticked 1"});
  ASSERT_TRUE(pump_until([&] { return interp.call({"set", "::ticked"}).str() == "1"; }));
  // Nothing is shown yet: no tile and no empty-state label.
  EXPECT_TRUE(page->task_preview_photos().empty());
  EXPECT_TRUE(page->task_preview_frame().winfo_children().empty());
  EXPECT_EQ(page->task_preview_pending(), 3u);
  EXPECT_EQ(decoder->finished(), 0);
  decoder->let_all_go();
  ASSERT_TRUE(wait_for_tiles());
  ASSERT_EQ(page->task_preview_photos().size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(red_at(i), 10 + 40 * i) << i;
    EXPECT_EQ(page->task_preview_photos()[static_cast<std::size_t>(i)].width(), 150) << i;
    EXPECT_EQ(page->task_preview_photos()[static_cast<std::size_t>(i)].height(), 150) << i;
  }
}

TEST_F(TaskPreviewDecodingTest, TilesLandAtTheirCellsWhenDecodesFinishOutOfOrder) {
  settle();
  previews = pictures(4);
  decoder->fail(previews[3]);
  revision = 1;
  page->_render_task_preview();
  ASSERT_TRUE(decoder->wait_started(previews[0]));
  ASSERT_TRUE(decoder->wait_started(previews[1]));
  // The later files first; the first stays held.
  for (int i : {3, 2, 1}) decoder->let_go(previews[static_cast<std::size_t>(i)]);
  ASSERT_TRUE(pump_until([&] { return page->task_preview_pending() == 1; }));
  EXPECT_EQ(red_at(0), -1);
  EXPECT_EQ(red_at(1), 50);
  EXPECT_EQ(red_at(2), 90);
  EXPECT_EQ(red_at(3), -1);  // failed: its cell stays empty
  EXPECT_EQ(page->task_preview_photos().size(), 2u);
  decoder->let_go(previews[0]);
  ASSERT_TRUE(wait_for_tiles());
  EXPECT_EQ(red_at(0), 10);
  EXPECT_EQ(red_at(1), 50);
  EXPECT_EQ(red_at(2), 90);
  EXPECT_EQ(red_at(3), -1);
  // The photos follow the cells, not the order they came back in.
  ASSERT_EQ(page->task_preview_photos().size(), 3u);
  EXPECT_EQ(cget(tile_at(0, columns()), "-image"), page->task_preview_photos()[0].name());
  EXPECT_EQ(cget(tile_at(2, columns()), "-image"), page->task_preview_photos()[2].name());
  settle();
  tk::Widget::reference(interp, tile_at(2, columns()))->event_generate("<Button-1>");
  settle();
  EXPECT_EQ(opened, std::vector<std::filesystem::path>{previews[2]});
}

TEST_F(TaskPreviewDecodingTest, AVideoShowsTheEditorsVideoTileAtItsCellWithoutADecode) {
  settle();
  previews = pictures(1);
  const std::filesystem::path video = store.write("clip.MP4", "not a picture");
  previews.push_back(video);
  revision = 1;
  page->_render_task_preview();
  // The video's tile is there at once while the picture's decode is still held.
  EXPECT_EQ(page->task_preview_pending(), 1u);
  EXPECT_EQ(red_at(0), -1);
  EXPECT_EQ(red_at(1), 0x16) << "the blue disc of the video tile";
  const std::string photo = cget(tile_at(1, columns()), "-image");
  EXPECT_EQ(interp.call({"image", "width", photo}).as_int(), kVideoTileSize.width);
  EXPECT_EQ(interp.call({"image", "height", photo}).as_int(), kVideoTileSize.height);
  decoder->let_all_go();
  ASSERT_TRUE(wait_for_tiles());
  EXPECT_EQ(red_at(0), 10);
  EXPECT_EQ(decoder->started(video), 0);
  settle();
  tk::Widget::reference(interp, tile_at(1, columns()))->event_generate("<Button-1>");
  settle();
  EXPECT_EQ(opened, std::vector<std::filesystem::path>{video});
}

TEST_F(TaskPreviewDecodingTest, ARedrawOfUnchangedFilesAsksForNoDecode) {
  settle();
  previews = pictures(3);
  revision = 1;
  decoder->let_all_go();
  page->_render_task_preview();
  ASSERT_TRUE(wait_for_tiles());
  ASSERT_EQ(page->task_preview_photos().size(), 3u);
  // A new revision of the same files: every tile at once, from the kept thumbnails.
  revision = 2;
  page->_render_task_preview();
  EXPECT_EQ(page->task_preview_pending(), 0u);
  EXPECT_EQ(thumbnails->queued(), 0u);
  ASSERT_EQ(page->task_preview_photos().size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(red_at(i), 10 + 40 * i) << i;
    EXPECT_EQ(decoder->started(previews[static_cast<std::size_t>(i)]), 1) << i;
  }
  // One more result: the kept ones show at once, the new one's cell is empty until it comes.
  previews.push_back(pictures(4, "new").back());
  revision = 3;
  page->_render_task_preview();
  EXPECT_EQ(page->task_preview_pending(), 1u);
  EXPECT_EQ(page->task_preview_photos().size(), 3u);
  EXPECT_EQ(red_at(3), -1);
  ASSERT_TRUE(wait_for_tiles());
  EXPECT_EQ(red_at(3), 130);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(decoder->started(previews[static_cast<std::size_t>(i)]), 1) << i;
}

TEST_F(TaskPreviewDecodingTest, ANewRedrawDropsWhatTheLastOneStillWaitedFor) {
  settle();
  previews = pictures(4);
  revision = 1;
  page->_render_task_preview();
  const std::vector<std::filesystem::path> old_files = previews;
  ASSERT_TRUE(decoder->wait_started(old_files[0]));
  ASSERT_TRUE(decoder->wait_started(old_files[1]));
  EXPECT_EQ(thumbnails->queued(), 2u);
  previews = pictures(1, "q");
  revision = 2;
  page->_render_task_preview();
  // The two not started are dropped; the new one waits for a thread.
  EXPECT_EQ(thumbnails->queued(), 1u);
  EXPECT_EQ(page->task_preview_pending(), 1u);
  for (const auto& file : {old_files[0], old_files[1], previews[0]}) decoder->let_go(file);
  ASSERT_TRUE(wait_for_tiles());
  ASSERT_TRUE(let_go_results_posted());
  ui_pump.drain();
  settle();
  // The old first file, finished after the redraw, never takes the new first cell.
  EXPECT_EQ(page->task_preview_frame().winfo_children().size(), 1u);
  EXPECT_EQ(page->task_preview_photos().size(), 1u);
  EXPECT_EQ(red_at(0), 10);
  EXPECT_EQ(tile_at(0, columns()), page->task_preview_frame().winfo_children().at(0));
  EXPECT_EQ(decoder->started(old_files[2]), 0);
  EXPECT_EQ(decoder->started(old_files[3]), 0);
  previews.clear();
  revision = 3;
  page->_render_task_preview();
  ASSERT_EQ(page->task_preview_frame().winfo_children().size(), 1u);
  EXPECT_EQ(cget(page->task_preview_frame().winfo_children()[0], "-text"),
            "生成后的图片将在这里显示");
}

TEST_F(TaskPreviewDecodingTest, APageThatEndsDropsItsRequestsAndIgnoresLateResults) {
  settle();
  previews = pictures(4);
  revision = 1;
  page->_render_task_preview();
  ASSERT_TRUE(decoder->wait_started(previews[0]));
  ASSERT_TRUE(decoder->wait_started(previews[1]));
  page.reset();
  EXPECT_EQ(thumbnails->queued(), 0u);
  decoder->let_go(previews[0]);
  decoder->let_go(previews[1]);
  // The results of the decodes under way meet the page's closed road and never queue.
  ASSERT_TRUE(let_go_results_posted());
  EXPECT_EQ(ui_queue.size(), 0u);
  ui_pump.drain();
  settle();
  EXPECT_EQ(decoder->started(previews[2]), 0);
  EXPECT_EQ(decoder->started(previews[3]), 0);
}

TEST_F(TaskPageTest, FolderCardHighlightFollowsThePointer) {
  settle();
  RoundedPanel& card = page->folder_card(2);
  const int left = card.winfo_rootx();
  const int top_edge = card.winfo_rooty();
  const auto warp = [&](int x, int y) {
    interp.call({"event", "generate", top.path(), "<Motion>", "-warp", 1, "-x",
                 x - top.winfo_rootx(), "-y", y - top.winfo_rooty()});
    settle();
  };
  warp(left + 5, top_edge + 5);
  page->_refresh_task_folder_hover(2);
  EXPECT_EQ(card.inner().cget("-background").str(), "#353535");
  EXPECT_EQ(card.border(), "#5b6672");
  warp(left + card.winfo_width(), top_edge + 5);  // the right edge is outside
  page->_refresh_task_folder_hover(2);
  EXPECT_EQ(card.inner().cget("-background").str(), "#292929");
  page->_set_task_folder_hover(0, true);
  EXPECT_EQ(page->folder_card(0).inner().cget("-background").str(), "#353535");
  EXPECT_EQ(page->folder_card(1).inner().cget("-background").str(), "#292929");
}

TEST_F(TaskPageTest, WidthChangesDebounceTheLayout) {
  // The layout the page's own resize asked for runs first.
  ASSERT_TRUE(wait_until([&] {
    interp.update();
    return !page->task_params_layout_job.has_value();
  }));
  // The layout itself shows that it ran: it places the panel's title again.
  tk::Widget& title = page->task_params_title_label();
  const auto placed = [&] { return !interp.call({"place", "info", title.path()}).str().empty(); };
  title.place_forget();
  page->task_params_layout_width = 500;
  page->_schedule_task_params_layout(503);  // less than the step: nothing waits
  EXPECT_FALSE(page->task_params_layout_job.has_value());
  page->_schedule_task_params_layout(504);
  page->_schedule_task_params_layout(560);  // the last width before the delay
  page->_schedule_task_params_layout(199);
  EXPECT_EQ(page->task_params_layout_width, 560);
  interp.update();
  EXPECT_FALSE(placed()) << "nothing is laid out before the delay";
  ASSERT_TRUE(wait_until([&] {
    interp.update();
    return placed();
  })) << "the layout ran once its delay had passed";
  EXPECT_FALSE(page->task_params_layout_job.has_value());
}

TEST_F(TaskPageTest, PromptPopupOpensEditsAndIsDismissedByOutsideClicks) {
  ASSERT_TRUE(page->populate("style_transfer", 1, "油画"));
  settle();
  page->task_prompt_texts()[4]->insert("1.0", "原来的文字");
  page->_schedule_prompt_popup(4);
  ASSERT_TRUE(page->prompt_popup_after.has_value());
  page->_schedule_hide_prompt_popup();  // left before it opened
  EXPECT_FALSE(page->prompt_popup_after.has_value());
  page->_show_prompt_popup(4);
  settle();
  ASSERT_NE(page->prompt_popup(), nullptr);
  tk::Toplevel& popup = *page->prompt_popup();
  EXPECT_TRUE(popup.overrideredirect());
  EXPECT_EQ(page->prompt_popup_index(), 4);
  const std::string header =
      interp
          .call({"winfo", "children",
                 interp.call({"winfo", "children", popup.path()}).as_strings().at(0)})
          .as_strings()
          .at(0);
  EXPECT_EQ(interp.call({header, "cget", "-text"}).str(), "提示词 05（可直接修改）");
  EXPECT_EQ(popup.winfo_width(), 500);
  EXPECT_EQ(popup.winfo_height(), 135);
  // Re-entering the open row changes nothing.
  page->_schedule_prompt_popup(4);
  EXPECT_FALSE(page->prompt_popup_after.has_value());
  // A key release in the popup's editor writes the row.
  tk::Text& editor = *page->prompt_popup_editor();
  editor.insert("end", "，再加一句");
  editor.focus_force();
  settle();
  editor.event_generate("<KeyRelease>", {{"-keysym", "a"}});
  settle();
  EXPECT_EQ(page->task_prompt_texts()[4]->get(), "原来的文字，再加一句");
  EXPECT_EQ(page->task_prompt_hint_var.get(), "已填写 1 条 · 本次使用前 1 条");
  // Clicks inside the popup or the row's own text keep it; any other click closes it.
  page->_dismiss_prompt_popup_on_click(editor.path());
  page->_dismiss_prompt_popup_on_click(page->task_prompt_texts()[4]->path());
  ASSERT_NE(page->prompt_popup(), nullptr);
  page->_dismiss_prompt_popup_on_click(page->task_prompt_texts()[3]->path());
  EXPECT_EQ(page->prompt_popup(), nullptr);
  page->_hide_prompt_popup();  // harmless when nothing is open
  // A catalog style's popup is read-only.
  page->_select_task_style(3);
  page->_show_prompt_popup(0);
  ASSERT_NE(page->prompt_popup_editor(), nullptr);
  EXPECT_EQ(page->prompt_popup_editor()->cget("-state").str(), "disabled");
  page->_select_task_style(0);  // a change of style closes it
  EXPECT_EQ(page->prompt_popup(), nullptr);
}

/// An interpreter on a display of its own where openbox manages the windows and moves the
/// keyboard focus between applications as a desktop does. Made once and kept to the end of
/// the process: Tk keeps its connection to a display open after its interpreter ends.
struct ManagedDisplay {
  ManagedDisplay() : interp(tk::testing::new_interp_on_display(server.display_name())) {}
  XvfbServer server{"1600x1000x24"};
  OpenboxWm wm{server.display_name()};
  /// Never deleted; the server and the window manager end with the process.
  tk::Interp* interp;
};

ManagedDisplay& managed_display() {
  static ManagedDisplay managed;
  return managed;
}

/// The task page on the managed display.
class TaskPageFocusTest : public TaskPageTest {
 protected:
  TaskPageFocusTest() : TaskPageTest(*managed_display().interp) {}

  /// Runs the event loop until `ready` holds (the window manager and the X server are other
  /// processes).
  template <typename Ready>
  bool pump_until(Ready ready) {
    return wait_until([&] {
      interp.update();
      return ready();
    });
  }
  std::string focused() { return interp.call({"focus", "-displayof", top.path()}).str(); }
  /// How many <FocusOut> events the main window's widgets have had.
  int focus_outs() { return std::stoi(interp.call({"set", "::focus_outs"}).str()); }
};

/// A window of another program on the display, which takes the keyboard focus.
class OtherProgramWindow {
 public:
  explicit OtherProgramWindow(const std::string& display_name)
      : display_(XOpenDisplay(display_name.c_str())) {
    if (display_ == nullptr) return;
    window_ =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), 100, 100, 300, 200, 0, 0, 0);
    XMapWindow(display_, window_);
    XFlush(display_);
  }
  ~OtherProgramWindow() {
    if (display_ == nullptr) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  OtherProgramWindow(const OtherProgramWindow&) = delete;
  OtherProgramWindow& operator=(const OtherProgramWindow&) = delete;

  bool open() const { return display_ != nullptr; }
  bool viewable() {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display_, window_, &attributes) != 0 &&
           attributes.map_state == IsViewable;
  }
  /// Takes the keyboard focus, as a click into this program would.
  void take_focus() {
    XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
    XFlush(display_);
  }

 private:
  Display* display_;
  Window window_ = 0;
};

TEST_F(TaskPageFocusTest, TheFocusCheckClosesThePopupOnlyWhenTheApplicationHasNoFocus) {
  ASSERT_TRUE(page->populate("style_transfer", 1, "油画"));
  interp.call({"set", "::focus_outs", "0"});
  interp.call({"bind", top.path(), "<FocusOut>", "+incr ::focus_outs"});
  ASSERT_TRUE(pump_until([&] { return top.winfo_viewable(); }));
  OtherProgramWindow other(managed_display().server.display_name());
  ASSERT_TRUE(other.open());
  ASSERT_TRUE(pump_until([&] { return other.viewable(); }));
  tk::Text& row = *page->task_prompt_texts()[4];
  const auto open_popup = [&] {
    row.focus_force();
    ASSERT_TRUE(pump_until([&] { return focused() == row.path(); })) << "focus " << focused();
    page->_show_prompt_popup(4);
    ASSERT_NE(page->prompt_popup(), nullptr);
    ASSERT_TRUE(pump_until([&] { return page->prompt_popup()->winfo_viewable(); }));
  };

  // The focus moves into the popup's editor: the check runs and finds the focus still here.
  ASSERT_NO_FATAL_FAILURE(open_popup());
  const int before = focus_outs();
  page->prompt_popup_editor()->focus_force();
  ASSERT_TRUE(pump_until([&] {
    return focused() == page->prompt_popup_editor()->path() && focus_outs() > before &&
           page->pending_timers() == 0;
  })) << "focus "
      << focused() << ", timers " << page->pending_timers();
  EXPECT_NE(page->prompt_popup(), nullptr) << "focus inside the application keeps the popup";

  // Another program takes the focus from the editor: the application holds none, the popup
  // closes.
  other.take_focus();
  ASSERT_TRUE(pump_until([&] { return focused().empty(); })) << "focus " << focused();
  EXPECT_TRUE(pump_until([&] { return page->prompt_popup() == nullptr; }));

  // The same when the focus was in the main window.
  ASSERT_NO_FATAL_FAILURE(open_popup());
  ASSERT_TRUE(pump_until([&] { return page->pending_timers() == 0; }));
  ASSERT_NE(page->prompt_popup(), nullptr);
  other.take_focus();
  ASSERT_TRUE(pump_until([&] { return focused().empty(); })) << "focus " << focused();
  EXPECT_TRUE(pump_until([&] { return page->prompt_popup() == nullptr; }));
  // With no popup open a later check does nothing.
  page->_close_prompt_popup_if_app_inactive();
  EXPECT_EQ(page->prompt_popup(), nullptr);
}

TEST_F(TaskPageTest, APageThatEndsTakesItsFocusBindingFromTheWindowThatStays) {
  const auto focus_lines = [&] {
    std::size_t lines = 0;
    for (const std::string& line :
         splitlines(interp.call({"bind", top.path(), "<FocusOut>"}).str()))
      if (!line.empty()) ++lines;
    return lines;
  };
  const std::size_t with_page = focus_lines();
  ASSERT_GE(with_page, 1u);
  page.reset();
  interp.update();
  EXPECT_EQ(focus_lines(), with_page - 1) << "nothing on the window reaches the page that is gone";
  // The window losing the focus reaches no part of the page (the fixture checks that no
  // callback failed).
  interp.call({"event", "generate", top.path(), "<FocusOut>"});
  interp.update();
}

TEST_F(TaskPageTest, ThePromptPopupFollowsItsRowAndAClickOutsideClosesIt) {
  ASSERT_TRUE(page->populate("style_transfer", 1, "油画"));
  settle();
  tk::Text& row = *page->task_prompt_texts()[2];
  page->_show_prompt_popup(2);  // opened over an empty row
  settle();
  ASSERT_NE(page->prompt_popup_editor(), nullptr);
  EXPECT_EQ(page->prompt_popup_editor()->get("1.0", "end-1c"), "");
  // Typed into the row afterwards: the popup shows the same text.
  row.insert("end", "一只白色的杯子");
  settle();
  EXPECT_EQ(page->prompt_popup_editor()->get("1.0", "end-1c"), "一只白色的杯子");
  row.insert("end", "，木桌上");
  settle();
  EXPECT_EQ(page->prompt_popup_editor()->get("1.0", "end-1c"), "一只白色的杯子，木桌上");
  // Another row's text leaves this popup alone.
  page->task_prompt_texts()[3]->insert("end", "别的");
  settle();
  EXPECT_EQ(page->prompt_popup_editor()->get("1.0", "end-1c"), "一只白色的杯子，木桌上");
  // Leaving the row keeps it; a real click on the page outside closes it.
  page->_schedule_hide_prompt_popup();
  ASSERT_NE(page->prompt_popup(), nullptr);
  page->task_prompt_texts()[3]->event_generate("<Button-1>", {{"-x", 2}, {"-y", 2}});
  settle();
  EXPECT_EQ(page->prompt_popup(), nullptr);
}

TEST_F(TaskPageTest, ThePromptPopupClosesWhenThePageIsHidden) {
  ASSERT_TRUE(page->populate("style_transfer", 1, "油画"));
  settle();
  page->_show_prompt_popup(2);
  settle();
  ASSERT_NE(page->prompt_popup(), nullptr);
  const std::string popup = page->prompt_popup()->path();
  frame.grid_remove();  // as the workspace hides a page to show another
  settle();
  EXPECT_EQ(page->prompt_popup(), nullptr);
  EXPECT_FALSE(interp.call({"winfo", "exists", popup}).as_bool());
  frame.grid();
  settle();
}

TEST_F(TaskPageTest, ThePromptPopupClosesOnceTheWheelScrollsThePage) {
  ASSERT_TRUE(page->populate("style_transfer", 1, "油画"));
  settle();
  const auto top_fraction = [&] {
    return std::stod(page->task_canvas().call({"yview"}).as_strings().at(0));
  };
  ASSERT_EQ(top_fraction(), 0.0);
  page->_show_prompt_popup(2);
  settle();
  ASSERT_NE(page->prompt_popup(), nullptr);
  const std::string popup = page->prompt_popup()->path();
  // Upwards at the page's top nothing moves: the popup stays beside its row.
  page->task_prompt_texts()[0]->event_generate("<Button-4>");
  settle();
  EXPECT_NE(page->prompt_popup(), nullptr);
  // A wheel that moves the page closes it: it would cover what scrolled under it.
  page->task_prompt_texts()[0]->event_generate("<MouseWheel>", {{"-delta", -120}});
  settle();
  EXPECT_GT(top_fraction(), 0.0);
  EXPECT_EQ(page->prompt_popup(), nullptr);
  EXPECT_FALSE(interp.call({"winfo", "exists", popup}).as_bool());
}

TEST_F(TaskPageTest, AnOverflowingPromptTextTakesTheWheelBeforeThePage) {
  ASSERT_TRUE(page->populate("style_transfer", 1, "油画"));
  settle();
  const auto view = [](tk::Widget& widget) {
    const std::vector<std::string> v = widget.call({"yview"}).as_strings();
    return std::make_pair(std::stod(v.at(0)), std::stod(v.at(1)));
  };
  tk::Text& row = *page->task_prompt_texts()[1];
  std::string lines;
  for (int i = 1; i <= 12; ++i) lines += "第 " + std::to_string(i) + " 行\n";
  row.insert("1.0", lines);
  settle();
  ASSERT_LT(view(row).second - view(row).first, 0.999) << "the text must overflow its box";
  row.event_generate("<Button-5>");
  settle();
  EXPECT_GT(view(row).first, 0.0) << "the text scrolls";
  EXPECT_EQ(view(page->task_canvas()).first, 0.0) << "the page stays";
  for (int i = 0; i < 40 && view(row).second < 0.999; ++i) row.event_generate("<Button-5>");
  settle();
  ASSERT_GE(view(row).second, 0.999);
  EXPECT_EQ(view(page->task_canvas()).first, 0.0);
  row.event_generate("<Button-5>");  // at its end: the page scrolls
  settle();
  EXPECT_GT(view(page->task_canvas()).first, 0.0);
  // Upwards the text goes first again, then the page.
  const double page_top = view(page->task_canvas()).first;
  row.event_generate("<Button-4>");
  settle();
  EXPECT_EQ(view(page->task_canvas()).first, page_top);
  EXPECT_LT(view(row).second, 0.999);
  // A text that fits never keeps the wheel.
  page->task_prompt_texts()[0]->event_generate("<Button-4>");
  settle();
  EXPECT_LT(view(page->task_canvas()).first, page_top);
}

TEST_F(TaskPageTest, TheWheelOverAnyPartScrollsThePageOnly) {
  ASSERT_TRUE(page->populate("style_transfer", 1, "油画"));
  settle();
  const auto top_fraction = [&] {
    return std::stod(page->task_canvas().call({"yview"}).as_strings().at(0));
  };
  ASSERT_EQ(top_fraction(), 0.0);
  page->task_prompt_texts()[9]->event_generate("<Button-5>");
  settle();
  const double after_text = top_fraction();
  EXPECT_GT(after_text, 0.0);
  tk::Widget& ratio = page->param_control("相似度");
  const std::string value = strings["similarity_var"]->get();
  ratio.event_generate("<Button-5>");
  settle();
  EXPECT_GT(top_fraction(), after_text);
  EXPECT_EQ(strings["similarity_var"]->get(), value);
  for (int i = 0; i < 10; ++i) page->task_prompt_texts()[0]->event_generate("<Button-4>");
  settle();
  EXPECT_EQ(top_fraction(), 0.0);
}

TEST_F(TaskPageTest, ATransparentBackgroundTurnsTheFormatToPng) {
  strings["format_var"]->set("jpg");
  strings["image_background_var"]->set("透明背景");
  EXPECT_EQ(strings["format_var"]->get(), "png");
  EXPECT_EQ(state("格式"), "disabled");
  strings["image_background_var"]->set("正常");
  EXPECT_EQ(strings["format_var"]->get(), "png");
  EXPECT_EQ(state("格式"), "readonly");
}

TEST_F(TaskPageTest, StyleCardsFlowInColumnsOfTheFrameWidth) {
  ASSERT_TRUE(page->populate("style_transfer", 1, "八风格"));
  struct Case {
    int width;
    std::string row_of_4, column_of_4;
  };
  const Case cases[] = {{870, "1", "0"}, {869, "1", "1"}, {10, "4", "0"}, {5000, "0", "4"}};
  for (const Case& c : cases) {
    page->_layout_task_style_cards(c.width);
    tk::Canvas& card = *page->task_style_cards()[4];
    const std::vector<std::string> info = interp.call({"grid", "info", card.path()}).as_strings();
    std::string row, column;
    for (std::size_t i = 0; i + 1 < info.size(); ++i) {
      if (info[i] == "-row") row = info[i + 1];
      if (info[i] == "-column") column = info[i + 1];
    }
    EXPECT_EQ(row, c.row_of_4) << c.width;
    EXPECT_EQ(column, c.column_of_4) << c.width;
  }
}

TEST_F(TaskPageTest, ReferenceModeKeepsTheRefsPerGroupConsistent) {
  struct Case {
    std::string mode;
    std::string value;
    std::int64_t expected;
    std::string spin_state;
  };
  const Case cases[] = {{"多参考图", "12", 9, "normal"},
                        {" 多参考图 ", "1", 2, "normal"},
                        {"多参考图", "", 3, "normal"},
                        {"单参考图", "7", 1, "disabled"},
                        {"其他", "7", 1, "disabled"}};
  for (const Case& c : cases) {
    strings["ref_mode_var"]->set(c.mode);
    interp.call({"set", "::" + ints["max_refs_var"]->name(), c.value});
    page->_update_task_reference_mode_state();
    EXPECT_EQ(ints["max_refs_var"]->get(), c.expected) << c.mode << c.value;
    EXPECT_EQ(state("每组参考图"), c.spin_state) << c.mode << c.value;
  }
}

TEST(PointerInside, HalfOpen) {
  EXPECT_TRUE(pointer_inside(10, 20, 10, 20, 5, 5));
  EXPECT_TRUE(pointer_inside(14, 24, 10, 20, 5, 5));
  EXPECT_FALSE(pointer_inside(15, 22, 10, 20, 5, 5));
  EXPECT_FALSE(pointer_inside(12, 25, 10, 20, 5, 5));
  EXPECT_FALSE(pointer_inside(9, 22, 10, 20, 5, 5));
}

TEST(TaskWheelUnits, ByButtonAndDelta) {
  struct Case {
    int button, delta, units;
  };
  const Case cases[] = {{4, 0, -3},   {5, 0, 3},    {0, 0, 0},    {0, 30, -1},
                        {0, 120, -1}, {0, 239, -1}, {0, 240, -2}, {0, 480, -3},
                        {0, -120, 1}, {0, -359, 2}, {0, -360, 3}, {0, -960, 3}};
  for (const Case& c : cases)
    EXPECT_EQ(task_wheel_units(c.button, c.delta), c.units) << c.button << " " << c.delta;
}

}  // namespace
}  // namespace velmar
