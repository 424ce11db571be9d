/*
 * Drives the visual workspace through a real Tk interpreter and checks what a user would see:
 * mapped pages, lit sidebar entries, header flags, colours, scrolling and timers. Each workspace
 * test gets a fresh toplevel, editor and host callbacks from the fixture, constructs the
 * workspace, usually calls finish(), then acts by switcher calls or generated clicks and reads the
 * state back from Tk. Geometry and mapping are read only after the event loop has been pumped,
 * which settle() does. Callback errors are collected throughout and fail a test at its end unless
 * it clears them. Two plain tests cover the arithmetic that fits the slogan image into its box.
 */
#include "visual_workspace/visual_workspace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <tuple>

#include "base/atomic_file.h"
#include "base/text.h"
#include "testing/xvfb_fixture.h"
#include "tk/style.h"
#include "tk/test_interp.h"
#include "visual_workspace/slogan_image.h"

namespace velmar {
namespace {

using tk::testing::first_difference;
using tk::testing::shared_interp;
using tk::testing::widget_tree;

// Owns the window, the editor and the variables the host callbacks write to. TearDown runs while
// the workspace still exists, so a test that cares about errors raised by its end has to reset it
// and pump the interpreter itself.
class VisualWorkspaceTest : public ::testing::Test {
 protected:
  // The fixed 1200 by 700 size gives the width and scroll checks a known window. Column 0 needs
  // weight, since grid gives spare width only to weighted columns.
  void SetUp() override {
    top.geometry("1200x700+0+0");
    top.grid_columnconfigure(0, {{"-weight", 1}});
  }
  // A callback that fails inside Tk does not throw into the test body, so it is caught here. A
  // test that provokes an error on purpose must check and clear the list before it returns.
  void TearDown() override {
    EXPECT_TRUE(errors.messages.empty()) << (errors.messages.empty() ? "" : errors.messages[0]);
  }

  // The flags are tied to the fixture's own fields: tests set them before a click and read the
  // workspace's changes from them afterwards. Callbacks not set here keep the host's defaults, and
  // tests that need more, such as a theme or asset path, extend the returned value before
  // constructing.
  WorkspaceHost host() {
    WorkspaceHost h{.root = top,
                    .editor = editor,
                    .header_home_active = home_flag,
                    .header_other_active = other_flag};
    h.main_window.draw_mode_switch = [this] { ++redraws; };
    h.main_window.switch_work_mode = [this](const std::string& mode) { work_mode = mode; };
    h.run.open_run_log_file = [this] { ++run_logs_opened; };
    return h;
  }
  // Assigning to the pointer builds the new workspace before the old one is destroyed, so both
  // briefly share the window. Reset first where the old one must be gone. finish() is left to the
  // caller, because some tests change settings in between.
  VisualWorkspace& make(int offset = 0) {
    workspace = std::make_unique<VisualWorkspace>(host(), offset);
    return *workspace;
  }
  // Callbacks run by the first update may queue more layout work; the second update carries that
  // out before anything is measured.
  void settle() {
    interp.update();
    interp.update();
  }
  /// The pages that are mapped after the geometry settled.
  std::vector<VisualWorkspace::Page> mapped_pages() {
    settle();
    std::vector<VisualWorkspace::Page> mapped;
    // Walks the pages in index order, so comparing the result with a one-element vector proves
    // both that the wanted page is mapped and that no other one is.
    for (int i = 0; i < VisualWorkspace::kPageCount; ++i) {
      const auto page = static_cast<VisualWorkspace::Page>(i);
      if (workspace->page(page).winfo_ismapped()) mapped.push_back(page);
    }
    return mapped;
  }
  // Reads the light from the colours alone: an entry counts as lit when its resting background
  // equals its selected background. This tells entries apart only while unlit ones rest in some
  // other colour.
  std::vector<bool> selection() {
    std::vector<bool> selected;
    for (const auto& button : workspace->nav_buttons)
      selected.push_back(button->normal_bg() == button->selected_bg());
    return selected;
  }

  tk::Interp& interp = shared_interp();
  // Declared before the widgets and the workspace, so it is destroyed after them and still
  // collects while they are torn down.
  tk::testing::CallbackErrors errors{interp};
  tk::Toplevel top{interp.root()};
  EditorPage editor{top};
  bool home_flag = true;
  bool other_flag = false;
  int redraws = 0;
  int run_logs_opened = 0;
  std::string work_mode;
  // Declared last and therefore destroyed first, while the window, the editor and the fields its
  // callbacks refer to are still alive.
  std::unique_ptr<VisualWorkspace> workspace;
};

TEST_F(VisualWorkspaceTest, TheShellTakesTheRowBelowTheHeaderAndOnlyItStretches) {
  for (int offset : {0, 1}) {
    // Gives the rows a weight beforehand, so the zeros expected below must come from the
    // constructor and not from grid's default. With offset 1 the shell sits in row 2, which keeps
    // weight 1, and rows 3 to 5 must drop to 0.
    for (int row = 0; row <= 6; ++row) top.grid_rowconfigure(row, {{"-weight", 1}});
    make(offset);
    const std::string info = interp.call({"grid", "info", workspace->shell().path()}).str();
    EXPECT_NE(info.find("-row " + std::to_string(offset + 1)), std::string::npos) << info;
    for (int row = offset + 1; row <= offset + 4; ++row) {
      EXPECT_EQ(interp.call({"grid", "rowconfigure", top.path(), row, "-weight"}).as_int(),
                row == offset + 1 ? 1 : 0)
          << offset << " " << row;
    }
    // The next round must start without the previous shell in the window; make() alone would
    // construct the second before removing the first.
    workspace.reset();
  }
}

TEST_F(VisualWorkspaceTest, TheSidebarHoldsEightEntriesAndKeepsItsWidth) {
  make();
  workspace->finish();
  settle();
  EXPECT_EQ(workspace->nav().winfo_width(), 178);
  // An assertion and not an expectation, because the loop below indexes eight entries.
  ASSERT_EQ(workspace->nav_buttons.size(), 8u);
  // The texts are compared exactly, including the leading glyph and the three spaces after it.
  const char* labels[] = {"⌂   主页",           "T   全自动图片写标题", "▦   免费批量套图",
                          "R   批量图片重命名", "◉   网页图片采集",     "▧   我的作品",
                          "↩   返回当前任务",   "≡   运行日志"};
  for (std::size_t i = 0; i < 8; ++i) {
    const RoundedButton& button = *workspace->nav_buttons[i];
    EXPECT_EQ(button.label(), labels[i]);
    EXPECT_EQ(button.radius(), 7);
    EXPECT_EQ(workspace->nav_buttons[i]->winfo_reqwidth(), 148) << i;
    EXPECT_EQ(workspace->nav_buttons[i]->winfo_reqheight(), 36) << i;
  }
  EXPECT_EQ(workspace->new_task_button->label(), "新建任务");
}

// Every entry is wired: none is disabled and no page says it is still missing.
TEST_F(VisualWorkspaceTest, EveryEntryIsEnabledAndNoPageSaysItIsUnbuilt) {
  make();
  workspace->finish();
  for (std::size_t i = 0; i < workspace->nav_buttons.size(); ++i)
    EXPECT_TRUE(workspace->nav_buttons[i]->enabled()) << i;
  // A depth-first walk of the widget tree with an explicit stack, starting at the shell. It asks
  // Tk for the children, so widgets on hidden pages are examined too.
  std::vector<std::string> pending{workspace->shell().path()};
  while (!pending.empty()) {
    const std::string widget = pending.back();
    pending.pop_back();
    const std::string cls = interp.call({"winfo", "class", widget}).str();
    // Covers both the themed and the classic label class. The class is tested first because asking
    // for -text is an error on widgets without that option, such as frames.
    if (cls == "TLabel" || cls == "Label") {
      const std::string text = interp.call({widget, "cget", "-text"}).str();
      // The two phrases mean "not yet built" and "not yet connected".
      EXPECT_EQ(text.find("尚未建成"), std::string::npos) << widget;
      EXPECT_EQ(text.find("尚未接入"), std::string::npos) << widget;
    }
    for (const std::string& child : interp.call({"winfo", "children", widget}).as_strings())
      pending.push_back(child);
  }
  // The title writer's entry opens its page.
  settle();
  workspace->nav_buttons[1]->event_generate("<Button-1>");
  settle();
  EXPECT_EQ(workspace->shown_page(), VisualWorkspace::kTitleWriter);
}

TEST_F(VisualWorkspaceTest, AfterFinishOnlyHomeIsMappedAndEverySwitcherShowsOnePage) {
  make();
  workspace->finish();
  EXPECT_EQ(mapped_pages(), std::vector{VisualWorkspace::kHome});
  // The title writer's page, as the application puts it into its slot.
  tk::Frame writer(workspace->title_writer_slot(), {{"-width", 300}, {"-height", 200}});
  writer.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
  using P = VisualWorkspace;
  struct Case {
    // The switchers share one signature, so a member pointer lets a single loop run them.
    void (VisualWorkspace::*show)();
    VisualWorkspace::Page page;
  };
  // The rows run in sequence on one workspace, so each switcher must also hide the page left by
  // the row before. Neighbouring rows with the same page, such as show_all_works and show_results,
  // check that showing a page already shown keeps it mapped.
  const Case cases[] = {
      {&P::show_title_writer, P::kTitleWriter},
      {&P::show_free_mockup_home, P::kFreeMockupHome},
      {&P::show_batch_image_tool, P::kBatchImageTool},
      // The collector's page is built when it is opened.
      {&P::open_page_image_collector, P::kCollector},
      {&P::show_collector, P::kCollector},
      {&P::show_all_works, P::kAllWorks},
      {&P::show_results, P::kAllWorks},
      {&P::show_img2img_home, P::kImg2imgHome},
      {&P::show_img2img_category, P::kImg2imgCategory},
      {&P::show_current_task, P::kEditor},
      {&P::show_home, P::kHome},
  };
  for (const Case& c : cases) {
    (workspace.get()->*c.show)();
    EXPECT_EQ(mapped_pages(), std::vector{c.page}) << c.page;
    EXPECT_EQ(workspace->shown_page(), c.page);
  }
  // The editor page is shown above the shell, filling the body.
  workspace->show_editor();
  settle();
  EXPECT_EQ(mapped_pages(), std::vector{P::kEditor});
  // A 1200 wide window less the 178 wide sidebar leaves 1022. The bound is 822, so padding or a
  // scrollbar does not upset the check, while an editor squeezed to its natural size in a corner
  // would.
  EXPECT_GT(editor.winfo_width(), 1000 - 178);
}

TEST_F(VisualWorkspaceTest, TheSwitchersSetTheHomeFlagAndTheImageModeAndRedraw) {
  make();
  workspace->finish();
  // Leaves home first: home_flag starts out true, so the check after show_home() would prove
  // nothing without this step.
  workspace->show_img2img_category();
  EXPECT_FALSE(home_flag);
  EXPECT_EQ(work_mode, "图生图");
  // Counted only now, since earlier steps may redraw as well; the check is that show_home()
  // redraws exactly once.
  const int before = redraws;
  workspace->show_home();
  EXPECT_TRUE(home_flag);
  EXPECT_FALSE(other_flag);
  EXPECT_EQ(redraws, before + 1);
}

TEST_F(VisualWorkspaceTest, TheSidebarLightsTheEntryOfThePageShownOrNone) {
  make();
  // Entry 0 is built in the selected colour; a restyle gives every entry one base colour.
  for (const auto& button : workspace->nav_buttons)
    button->set_palette("#242424", "#414141", "#242424");
  workspace->finish();
  /// The lit entries: only `entry`, or none for -1.
  auto lit = [](int entry) {
    std::vector<bool> expected(8, false);
    // The guard matters because -1 cast to an unsigned index would point far outside the vector.
    if (entry >= 0) expected[static_cast<std::size_t>(entry)] = true;
    return expected;
  };
  EXPECT_EQ(selection(), lit(0));
  struct Case {
    const char* name;
    std::function<void()> show;
    int entry;  // -1: none lit
  };
  // Order matters here. The run log opens no page, so its row expects entry 5 still lit from the
  // works row above it. The two rows with -1 show pages that have no sidebar entry of their own.
  const Case cases[] = {
      {"the editor from the header", [&] { workspace->show_editor(); }, 6},
      {"the image-to-image choices from the header", [&] { workspace->show_img2img_home(); }, -1},
      {"a category", [&] { workspace->show_img2img_category(); }, -1},
      {"the works from a strip's link", [&] { workspace->show_all_works(); }, 5},
      {"the run log shows no page", [&] { workspace->nav_buttons[7]->event_generate("<Button-1>"); },
       5},
      {"home from the header", [&] { workspace->show_home(); }, 0},
      {"the title writer", [&] { workspace->nav_buttons[1]->event_generate("<Button-1>"); }, 1},
      {"back to the task", [&] { workspace->nav_buttons[6]->event_generate("<Button-1>"); }, 6},
      {"a new task", [&] { workspace->new_task_button->event_generate("<Button-1>"); }, 0},
  };
  for (const Case& c : cases) {
    settle();
    c.show();
    EXPECT_EQ(selection(), lit(c.entry)) << c.name;
  }
  // A restyle keeps the light on the page shown.
  workspace->show_editor();
  workspace->apply_theme(false, "#1b1b1b");
  EXPECT_EQ(selection(), lit(6));
}

TEST_F(VisualWorkspaceTest, TheSidebarKeepsTheHeaderFlags) {
  make();
  workspace->finish();
  struct Case {
    int index;
    bool home_before, other_before;
    bool home_after, other_after;
  };
  // Each row sets both flags before its click, so rows do not depend on one another. Entry 6 is
  // the one that clears both flags; the others end with home off and the other flag on, even entry
  // 5, which starts with both off.
  const Case cases[] = {
      {0, true, false, false, true},  // "主页" ends on "其他" too
      {6, true, true, false, false},  // back to the task: the work mode's segment
      {7, true, false, false, true},
      {5, false, false, false, true},
  };
  for (const Case& c : cases) {
    home_flag = c.home_before;
    other_flag = c.other_before;
    const int before = redraws;
    settle();
    workspace->nav_buttons[c.index]->event_generate("<Button-1>");
    // If an entry is disabled, the click must change nothing; its action is then called directly
    // so that the flag checks below still apply to it.
    if (!workspace->nav_buttons[c.index]->enabled()) {
      // A disabled entry runs nothing.
      EXPECT_EQ(home_flag, c.home_before) << c.index;
      EXPECT_EQ(other_flag, c.other_before) << c.index;
      workspace->_nav_action(c.index, {});
    }
    EXPECT_EQ(home_flag, c.home_after) << c.index;
    EXPECT_EQ(other_flag, c.other_after) << c.index;
    EXPECT_GT(redraws, before) << c.index;
  }
  // Only the row for entry 7 opens the run log, and one click must open it once.
  EXPECT_EQ(run_logs_opened, 1);
}

TEST_F(VisualWorkspaceTest, ReturnFromTheEditorGoesWhereItWasOpenedFrom) {
  make();
  workspace->finish();
  const std::pair<std::string, VisualWorkspace::Page> cases[] = {
      {"home", VisualWorkspace::kHome},
      {"img2img_home", VisualWorkspace::kImg2imgHome},
      {"img2img_category", VisualWorkspace::kImg2imgCategory},
      {"free_mockup_home", VisualWorkspace::kFreeMockupHome},
  };
  for (const auto& [target, page] : cases) {
    // Set before the editor is shown, so the case also covers that opening the editor does not
    // overwrite the place to return to.
    workspace->editor_return_target = target;
    workspace->show_editor();
    workspace->return_from_editor();
    EXPECT_EQ(mapped_pages(), std::vector{page}) << target;
  }
}

TEST_F(VisualWorkspaceTest, TheMirrorWritesOnlyTheShownTaskPageAndKeepsGoingAfterAnError) {
  make();
  // Shortened before finish(), after which the first pass is already scheduled; at 1 ms the waits
  // below see several passes quickly.
  workspace->refresh_first_ms = 1;
  workspace->refresh_every_ms = 1;
  int gallery_renders = 0;
  int writes = 0;
  std::vector<RunMirrorView> views;
  workspace->render_gallery = [&] { ++gallery_renders; };
  // The sink has two halves: the first reports the text the bar shows, the second receives the new
  // view. The writer records the view before it throws, so the test can count attempts although
  // each one fails.
  workspace->task_run_bar = TaskRunBarSink{[] { return std::string(kRunningStatusText); },
                                           [&](const RunMirrorView& view) {
                                             ++writes;
                                             views.push_back(view);
                                             throw std::runtime_error("进度条已不存在");
                                           }};
  workspace->finish();
  workspace->_build_img2img_task();  // as the first opening of a playbook builds it
  ASSERT_TRUE(wait_until([&] {
    interp.update();
    return gallery_renders >= 2;
  }));
  // Two gallery renders prove that passes did run, so zero writes means they skipped the hidden
  // task page, not that the mirror stood still.
  EXPECT_EQ(writes, 0);  // the task page is hidden
  // The task page's frame shown by hand, as its switcher does once it is filled.
  workspace->page(VisualWorkspace::kHome).grid_remove();
  workspace->page(VisualWorkspace::kImg2imgTask).grid();
  const int renders_before = gallery_renders;
  ASSERT_TRUE(wait_until([&] {
    interp.update();
    return writes >= 3;
  }));
  EXPECT_LE(gallery_renders - renders_before, 1);  // at most the pass under way
  // The bar keeps reporting the running text while the fixture's host wires up no run, and the
  // view handed to the bar carries the ended text.
  EXPECT_EQ(views.back().status_text, std::string(kEndedStatusText));
  ASSERT_EQ(errors.messages.size(), 1u);  // reported once, although every pass failed
  EXPECT_NE(errors.messages[0].find("进度条已不存在"), std::string::npos);
  // A pass that threw has still scheduled the next one.
  EXPECT_TRUE(workspace->refresh_job.has_value());
  // The error was provoked on purpose; left in the list it would fail TearDown.
  errors.messages.clear();
}

TEST_F(VisualWorkspaceTest, TheWheelOverTheWorksPageScrollsItsCanvas) {
  make();
  workspace->finish();
  workspace->show_all_works();
  settle();
  // The works page renders again once its canvas has its width; the tall content comes after.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < until) interp.update();
  // At 4000 pixels the content is far taller than the 700 pixel window, so the canvas has
  // somewhere to scroll.
  tk::Frame tall(workspace->all_works_inner(), {{"-height", 4000}, {"-width", 200}});
  tall.grid({{"-row", 5}, {"-column", 0}});
  settle();
  tk::Canvas& canvas = workspace->all_works_canvas();
  // yview returns two fractions, the top and bottom of the visible part; the first is 0.0 when the
  // canvas is scrolled to its start.
  const auto top_of_view = [&] { return std::stod(canvas.call({"yview"}).as_strings().at(0)); };
  ASSERT_EQ(top_of_view(), 0.0);

  struct Case {
    const char* sequence;
    tk::Options options;
    int direction;  // +1 down, -1 up
  };
  // Both wheel styles are covered: MouseWheel with a signed delta, where negative means down, and
  // the X11 buttons 4 and 5. The two downward rows come first, because an upward step from the
  // very top could not move the view.
  const Case cases[] = {
      {"<MouseWheel>", {{"-delta", -120}}, +1},
      {"<Button-5>", {}, +1},
      {"<MouseWheel>", {{"-delta", 120}}, -1},
      {"<Button-4>", {}, -1},
  };
  for (const Case& c : cases) {
    const double before = top_of_view();
    tall.event_generate(c.sequence, c.options);  // a child deep inside the page
    const double after = top_of_view();
    // Reduces the movement to its sign, so the step size is free to change; a view that did not
    // move gives 0 and fails.
    EXPECT_EQ(after > before ? 1 : after < before ? -1 : 0, c.direction) << c.sequence;
  }
  // Over the sidebar the wheel leaves the page alone.
  canvas.call({"yview", "moveto", 0.0});
  workspace->nav().event_generate("<Button-5>");
  EXPECT_EQ(top_of_view(), 0.0);
  // Over a hidden page nothing scrolls.
  workspace->show_home();
  settle();
  workspace->page(VisualWorkspace::kHome).event_generate("<MouseWheel>", {{"-delta", -120}});
  EXPECT_EQ(top_of_view(), 0.0);
}

TEST_F(VisualWorkspaceTest, WidgetInsideFollowsTheChainOfMasters) {
  struct Case {
    const char* widget;
    const char* ancestor;
    bool inside;
  };
  // The pair .a.bc and .a.b shows why a plain prefix comparison is not enough: the match must end
  // at a dot or at the end of the path. A widget counts as inside itself, the root "." contains
  // .x, and an empty path is inside nothing.
  for (const Case& c :
       {Case{".a.b.c", ".a.b", true}, Case{".a.b", ".a.b", true}, Case{".a.bc", ".a.b", false},
        Case{".a", ".a.b", false}, Case{".x", ".", true}, Case{"", ".a", false}}) {
    EXPECT_EQ(VisualWorkspace::_widget_inside(c.widget, c.ancestor), c.inside)
        << c.widget << " in " << c.ancestor;
  }
}

/// What a restyle sets, as text, for comparing two restyles.
std::string restyled_state(VisualWorkspace& w, tk::Interp& interp) {
  // Joins style lookups and widget options into one string, so a single comparison notices a
  // change in whichever of them differs.
  std::string state;
  for (const char* style : {"PS.Workspace.TFrame", "PS.Workspace.TLabel",
                            "PS.WorkspaceTitle.TLabel", "PS.Works.TLabelframe"}) {
    for (const char* option : {"-background", "-foreground"})
      state += tk::style_lookup(interp, style, option) + ";";
  }
  state += w.nav().cget("-background").str() + ";" + w.all_works_canvas().cget("-background").str();
  for (const auto& button : w.nav_buttons)
    state += ";" + button->normal_bg() + "/" + button->active_bg() + "/" + button->fg() + "/" +
             button->cget("-background").str();
  state += ";" + w.shell().cget("-style").str();
  return state;
}

TEST_F(VisualWorkspaceTest, RestylesAreRepeatableAndReversible) {
  make();
  workspace->finish();
  settle();
  // The sequence is dark, dark, light, dark, light. Equal states for equal themes show that a
  // restyle depends on its arguments and not on the theme before it.
  workspace->apply_theme(false, "#161616");
  const std::string dark = restyled_state(*workspace, interp);
  workspace->apply_theme(false, "#161616");
  EXPECT_EQ(restyled_state(*workspace, interp), dark);
  workspace->apply_theme(true, "#f3f3f3");
  const std::string light = restyled_state(*workspace, interp);
  EXPECT_NE(light, dark);
  EXPECT_EQ(tk::style_lookup(interp, "PS.Workspace.TFrame", "-background"), "#ececec");
  EXPECT_EQ(editor.canvas().cget("-background").str(), "#f3f3f3");
  workspace->apply_theme(false, "#161616");
  EXPECT_EQ(restyled_state(*workspace, interp), dark);
  workspace->apply_theme(true, "#f3f3f3");
  EXPECT_EQ(restyled_state(*workspace, interp), light);
  // Entry 0 stays selected only while the home page is shown.
  EXPECT_EQ(workspace->nav_buttons[0]->normal_bg(), "#cccccc");
  workspace->show_all_works();
  settle();
  workspace->apply_theme(true, "#f3f3f3");
  EXPECT_EQ(workspace->nav_buttons[0]->normal_bg(), "#e3e3e3");
  // Themed styles belong to the interpreter, not to the workspace, so they outlast this test; it
  // leaves them dark.
  workspace->apply_theme(false, "#161616");
}

TEST(SloganImage, FitsTheBox) {
  struct Case {
    SloganSize image, fitted;
  };
  // The scale is the smaller of 148/width and 170/height. For 296x100 that is 0.5, giving 148x50;
  // 50x50 is enlarged by 2.96 to 148x148. 1000x3 would come to a height of 0.44 and is held at 1,
  // while an image with a zero side yields 0x0.
  for (const Case& c :
       {Case{{296, 100}, {148, 50}}, Case{{50, 50}, {148, 148}}, Case{{100, 340}, {50, 170}},
        Case{{148, 170}, {148, 170}}, Case{{1000, 3}, {148, 1}}, Case{{0, 10}, {0, 0}}}) {
    EXPECT_EQ(fit_slogan_size(c.image), c.fitted) << c.image.width << "x" << c.image.height;
  }
}

TEST(SloganImage, AShortSidebarFitsTheSloganIntoTheRoomLeft) {
  struct Case {
    int room, box_height;
  };
  // The box height follows the room left, capped at 170 and never below 1, even when the room is
  // negative.
  for (const Case& c : {Case{400, 170}, Case{170, 170}, Case{131, 131}, Case{0, 1}, Case{-20, 1}})
    EXPECT_EQ(slogan_box_height(c.room), c.box_height) << c.room;
  // The picture keeps its aspect ratio in the shorter box.
  EXPECT_EQ(fit_slogan_size({148, 170}, {kSloganBoxWidth, 131}), (SloganSize{114, 131}));
}

TEST_F(VisualWorkspaceTest, ADamagedSloganStopsNeitherTheSidebarNorTheRestyle) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // folders.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("velmar-slogan-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // Begins like a PNG but cannot be decoded, so the file is found and the failure comes from
  // reading the image.
  write_file_bytes(folder / "sidebar_slogan.png", "\x89PNG damaged");
  std::vector<std::string> lines;
  WorkspaceHost h = host();
  // The callbacks must be in place before construction, because the constructor already tries to
  // load the slogan and logs the failure.
  h.catalog_view.asset_path = [&](std::string_view name) { return folder / std::string(name); };
  h.run.log_line = [&](const std::string& line) { lines.push_back(line); };
  workspace = std::make_unique<VisualWorkspace>(std::move(h), 0);
  EXPECT_EQ(workspace->sidebar_slogan(), nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("侧栏标语图片无法读取"), std::string::npos);
  workspace->finish();
  workspace->apply_theme(true, "#f3f3f3");
  EXPECT_EQ(workspace->nav().cget("-background").str(), "#e3e3e3");
  // The host callbacks hold references to the local folder and lines, so the workspace has to end
  // before those go out of scope.
  workspace.reset();
  std::filesystem::remove_all(folder);
}

TEST_F(VisualWorkspaceTest, AReadableSloganIsFittedAndTheLightOneReplacesIt) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("velmar-slogan-ok-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  for (const auto& [name, width, height] :
       {std::tuple<const char*, int, int>{"sidebar_slogan.png", 296, 100},
        {"sidebar_slogan_light.png", 50, 50}}) {
    // Tk itself draws and writes the two pictures, so the test needs no image files. Their
    // different shapes make the fitted height tell which was loaded: 296x100 fits to 148x50, 50x50
    // to 148x148.
    const std::string image =
        interp.call({"image", "create", "photo", "-width", width, "-height", height}).str();
    interp.call({image, "put", "#ff0000", "-to", 0, 0, width, height});
    interp.call({image, "write", (folder / name).string(), "-format", "png"});
    // A photo image lives in the interpreter until it is deleted by name.
    interp.call({"image", "delete", image});
  }
  WorkspaceHost h = host();
  h.catalog_view.asset_path = [&](std::string_view name) { return folder / std::string(name); };
  workspace = std::make_unique<VisualWorkspace>(std::move(h), 0);
  ASSERT_NE(workspace->sidebar_slogan(), nullptr);
  EXPECT_EQ(workspace->sidebar_slogan_photo->width(), 148);
  EXPECT_EQ(workspace->sidebar_slogan_photo->height(), 50);
  // The image of the theme shown already is not read again; the other theme's replaces it.
  struct Case {
    bool light;
    int height;
    bool read_again;
  };
  // The workspace starts with the dark image, so the first row asks for the theme already shown. A
  // fresh read is recognised by a new image name on the label, an unchanged name means the old
  // photo was kept.
  for (const Case& c : {Case{false, 50, false}, Case{true, 148, true}, Case{true, 148, false},
                        Case{false, 50, true}}) {
    const std::string before = workspace->sidebar_slogan()->cget("-image").str();
    workspace->apply_theme(c.light, c.light ? "#f3f3f3" : "#1e1e1e");
    const std::string after = workspace->sidebar_slogan()->cget("-image").str();
    EXPECT_EQ(after != before, c.read_again) << "light " << c.light;
    EXPECT_EQ(workspace->sidebar_slogan_photo->height(), c.height) << "light " << c.light;
    // The label must name the photo the workspace holds; a label left pointing at a replaced one
    // would show nothing.
    EXPECT_EQ(after, workspace->sidebar_slogan_photo->name());
  }
  workspace.reset();
  std::filesystem::remove_all(folder);
}

TEST_F(VisualWorkspaceTest, TheCollectorIsBuiltAfreshAtEveryOpeningAndCannotStart) {
  make();
  workspace->finish();
  settle();
  workspace->nav_buttons[4]->event_generate("<Button-1>");
  EXPECT_EQ(mapped_pages(), std::vector{VisualWorkspace::kCollector});
  ASSERT_NE(workspace->collector_log_box(), nullptr);
  // Kept as text, because the widget itself is gone after the second opening.
  const std::string first_log = workspace->collector_log_box()->path();
  EXPECT_NE(workspace->collector_log_box()->get("1.0", "end").find("暂不能开始采集"),
            std::string::npos);
  // The same number of children after reopening shows that the old contents were removed and not
  // stacked under the new ones.
  const std::size_t children = workspace->page(VisualWorkspace::kCollector).winfo_children().size();
  workspace->open_page_image_collector();
  EXPECT_EQ(workspace->page(VisualWorkspace::kCollector).winfo_children().size(), children);
  EXPECT_NE(workspace->collector_log_box()->path(), first_log);
  EXPECT_EQ(interp.call({"winfo", "exists", first_log}).str(), "0");
}

TEST_F(VisualWorkspaceTest, DestroyLeavesNoTimerOfTheWorkspacePending) {
  make();
  workspace->finish();
  // The long delay keeps this timer from firing during the test, and the idle callback stays
  // pending because the interpreter is not pumped. With the mirror's refresh job that makes the
  // three counted below.
  workspace->after(100000, [] {});
  workspace->after_idle([] {});
  ASSERT_TRUE(workspace->refresh_job.has_value());
  ASSERT_EQ(workspace->pending_timers(), 3u);
  workspace->_destroy();
  EXPECT_EQ(workspace->pending_timers(), 0u);
}

TEST_F(VisualWorkspaceTest, OnlyTheRootsOwnDestroyEndsTheWorkspacesTimers) {
  make();
  workspace->finish();
  workspace->after(100000, [] {});
  workspace->after_idle([] {});
  ASSERT_EQ(workspace->pending_timers(), 3u);
  // A child of the root going away reaches the root's binding too, naming the child.
  tk::Frame child(top);
  // Tk delivers a widget's events to bindings on its toplevel as well, so the workspace's Destroy
  // handler runs here and must compare the widget named in the event with its own root.
  interp.call({"destroy", child.path()});
  EXPECT_EQ(interp.call({"winfo", "exists", child.path()}).str(), "0");
  EXPECT_EQ(workspace->pending_timers(), 3u) << "a child's end leaves the workspace running";
  EXPECT_TRUE(workspace->refresh_job.has_value());
  // The root's own end, as when the window is closed.
  interp.call({"destroy", top.path()});
  EXPECT_EQ(interp.call({"winfo", "exists", top.path()}).str(), "0");
  EXPECT_EQ(workspace->pending_timers(), 0u);
  EXPECT_FALSE(workspace->refresh_job.has_value());
  // The card pages count their own timers apart from the workspace's, so they are checked
  // separately.
  for (CardPage* cards : {workspace->img2img_home_page.get(), workspace->free_mockup_page.get()}) {
    ASSERT_NE(cards, nullptr);
    EXPECT_EQ(cards->pending_timers(), 0u) << "a card page's layout pass on a gone canvas";
  }
  // Nothing left reaches a destroyed widget (the fixture checks that no callback failed).
  interp.update();
}

TEST_F(VisualWorkspaceTest, AWorkspaceThatEndsTakesItsBindingFromTheWindowThatStays) {
  // Tk returns the scripts bound to an event as one text, and appended bindings add lines to it.
  // Counting the non-empty lines shows whether the workspace's addition has come and gone.
  const auto destroy_lines = [&] {
    std::size_t lines = 0;
    for (const std::string& line : splitlines(interp.call({"bind", top.path(), "<Destroy>"}).str()))
      if (!line.empty()) ++lines;
    return lines;
  };
  // Measured and not assumed to be zero, since the window or the editor may have Destroy bindings
  // of their own that have to survive.
  const std::size_t before = destroy_lines();
  make();
  workspace->finish();
  ASSERT_GT(destroy_lines(), before);
  workspace.reset();
  interp.update();
  EXPECT_EQ(destroy_lines(), before) << "nothing on the window reaches the workspace that is gone";
  // A workspace made anew on the same window still ends its timers with the window.
  make();
  workspace->finish();
  ASSERT_GT(workspace->pending_timers(), 0u);
  interp.call({"destroy", top.path()});
  EXPECT_EQ(workspace->pending_timers(), 0u);
  interp.update();
}

TEST_F(VisualWorkspaceTest, APlaybookOfAGoneCategoryShowsTheImageToImageHome) {
  make().finish();
  workspace->current_playbook_name = "主图";
  // A key that matches no category leaves the page marked as not ready, and show_img2img_task()
  // relies on that mark to do nothing. The title stays empty although a playbook name was set.
  workspace->_populate_img2img_task("no_such_category", 1);
  EXPECT_FALSE(workspace->task_page_ready);
  workspace->show_img2img_task();  // the opening goes on to show the page: nothing happens
  EXPECT_EQ(workspace->shown_page(), VisualWorkspace::kImg2imgHome);
  EXPECT_EQ(workspace->task_page->task_title().cget("-text").str(), "");
  // Taken from the table at index 1 so that the key and the category number passed with it belong
  // together.
  const std::string key = catalog::builtin_entry_tables().IMG2IMG_METHODS.at(1).key;
  workspace->_populate_img2img_task(key, 1);
  ASSERT_TRUE(workspace->task_page_ready);
  workspace->show_img2img_task();
  EXPECT_EQ(workspace->shown_page(), VisualWorkspace::kImg2imgTask);
  EXPECT_EQ(workspace->task_page->task_title().cget("-text").str(), "主图");
  EXPECT_EQ(workspace->current_img2img_category, 1);
}

TEST_F(VisualWorkspaceTest, TheTaskPageIsBuiltOnceAtTheFirstOpeningLikeAPageBuiltAtTheStart) {
  const std::string key = catalog::builtin_entry_tables().IMG2IMG_METHODS.at(1).key;
  // The main window's theme, read by the pages as they paint (the stored one, at the start).
  std::string theme = "light";
  const auto host_with_theme = [&] {
    WorkspaceHost h = host();
    h.main_window.ui_theme = [&theme] { return theme; };
    return h;
  };
  // The page as a start that built it at once gave it, restyled light after the build.
  workspace = std::make_unique<VisualWorkspace>(host_with_theme(), 0);
  workspace->finish();
  workspace->_build_img2img_task();
  workspace->apply_theme(true, "#f3f3f3");
  workspace->current_playbook_name = "主图";
  workspace->_populate_img2img_task(key, 1);
  settle();
  const std::string built_at_start_page = workspace->page(VisualWorkspace::kImg2imgTask).path();
  const std::vector<std::string> built_at_start = widget_tree(interp, built_at_start_page);
  // Guards the comparisons below: two nearly empty trees would match without proving anything.
  ASSERT_GT(built_at_start.size(), 20u);
  // Opened again (the opening fills the page's style list anew).
  workspace->show_home();
  workspace->_populate_img2img_task(key, 1);
  settle();
  // A second baseline, because a page filled twice is compared with another page filled twice.
  const std::vector<std::string> opened_again = widget_tree(interp, built_at_start_page);

  // The old workspace is destroyed only after the new one is built, so the two cannot share widget
  // paths. That is why the baselines were stored as text.
  workspace = std::make_unique<VisualWorkspace>(host_with_theme(), 0);
  workspace->finish();
  EXPECT_EQ(workspace->task_page, nullptr) << "not on the first screen";
  EXPECT_TRUE(workspace->page(VisualWorkspace::kImg2imgTask).winfo_children().empty());
  // What reaches the page before it exists works without it: restyles, the mirror's passes,
  // the wheel, the task switchers and the end.
  workspace->apply_theme(true, "#f3f3f3");
  workspace->_refresh();
  tk::Event wheel;
  wheel.widget = workspace->page(VisualWorkspace::kImg2imgTask).path();
  wheel.button = 5;
  workspace->_route_workspace_mousewheel(wheel);
  workspace->show_img2img_task();
  EXPECT_EQ(workspace->shown_page(), VisualWorkspace::kHome);
  // The last task view names a page that has not been built, so show_current_task() has to fall
  // back to the editor.
  workspace->last_task_view = "img2img_task";
  workspace->show_current_task();
  EXPECT_EQ(workspace->shown_page(), VisualWorkspace::kEditor);
  EXPECT_EQ(workspace->task_page, nullptr);

  // The first opening builds it in the colours in force, with the paths it always had.
  workspace->current_playbook_name = "主图";
  workspace->_populate_img2img_task(key, 1);
  ASSERT_NE(workspace->task_page, nullptr);
  // Only the address is kept, to show after the second opening that the page object was not
  // replaced.
  const TaskPage* built = workspace->task_page.get();
  workspace->show_img2img_task();
  settle();
  EXPECT_EQ(workspace->shown_page(), VisualWorkspace::kImg2imgTask);
  const std::string page_path = workspace->page(VisualWorkspace::kImg2imgTask).path();
  EXPECT_NE(page_path, built_at_start_page);  // a workspace of its own
  EXPECT_EQ(first_difference(widget_tree(interp, page_path), built_at_start), "");
  // Opened again: the same page, nothing built twice.
  workspace->show_home();
  workspace->_populate_img2img_task(key, 1);
  workspace->show_img2img_task();
  settle();
  EXPECT_EQ(workspace->task_page.get(), built);
  EXPECT_EQ(first_difference(widget_tree(interp, page_path), opened_again), "");
  EXPECT_EQ(workspace->task_page->task_title().cget("-text").str(), "主图");
  workspace.reset();
  interp.update();
}

TEST_F(VisualWorkspaceTest, ATaskPageBuiltDarkAndRestyledLightTakesTheColoursOfOneBuiltLight) {
  const std::string key = catalog::builtin_entry_tables().IMG2IMG_METHODS.at(1).key;
  std::string theme;
  const auto host_with_theme = [&] {
    WorkspaceHost h = host();
    h.main_window.ui_theme = [&theme] { return theme; };
    return h;
  };
  // Builds a workspace in one theme, opens the task page, optionally restyles it light, and
  // returns the page's widget tree as text. The stored theme and the theme applied agree at the
  // time the page is built.
  const auto opened_tree = [&](const char* built_in, bool restyle_light) {
    theme = built_in;
    workspace = std::make_unique<VisualWorkspace>(host_with_theme(), 0);
    workspace->finish();
    workspace->apply_theme(theme == "light", theme == "light" ? "#f3f3f3" : "#202020");
    workspace->current_playbook_name = "主图";
    workspace->_populate_img2img_task(key, 1);
    workspace->show_img2img_task();
    settle();
    if (restyle_light) {
      // Changed before apply_theme(), because the pages ask the host for the theme while they
      // paint; the other order would paint them with the old answer.
      theme = "light";
      workspace->apply_theme(true, "#f3f3f3");
      settle();
    }
    return widget_tree(interp, workspace->page(VisualWorkspace::kImg2imgTask).path());
  };
  const std::vector<std::string> built_light = opened_tree("light", false);
  ASSERT_GT(built_light.size(), 20u);
  const std::vector<std::string> restyled = opened_tree("dark", true);
  EXPECT_EQ(first_difference(restyled, built_light), "");
  // The host callback refers to the local theme string, so the workspace ends here, and the update
  // then runs whatever is still queued while that string exists.
  workspace.reset();
  interp.update();
}

}  // namespace
}  // namespace velmar
