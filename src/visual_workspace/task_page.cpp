// The task page: its frame and scrolling, folder cards, actions row, result preview,
// filling for a playbook and the start through the bridge.

#include "visual_workspace/task_page.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <utility>

#include "base/path_text.h"
#include "base/text.h"
#include "images/media_kind.h"
#include "images/thumbnail.h"
#include "tk/dialogs.h"
#include "tk/font.h"
#include "visual_workspace/scroll_region.h"
#include "visual_workspace/task_page_parts.h"
#include "workspace_logic/prompt_store.h"
#include "workspace_logic/workspace_palette.h"

namespace velmar {
namespace fs = std::filesystem;
using namespace task_page_parts;

// The right and bottom edges are outside: a panel at left 10 with width 100 holds x from 10 to
// 109. A width or height of zero holds no point, so an unlaid panel cannot count as hovered.
bool pointer_inside(int x, int y, int left, int top, int width, int height) {
  return left <= x && x < left + width && top <= y && y < top + height;
}

// Turns a wheel event into canvas scroll units, negative for up. Buttons 4 and 5 give a fixed
// three units. Otherwise each 120 of delta is one step, held between 1 and 3: 240 gives -2, 600
// gives -3. A small delta such as -30 divides to 0, is raised to one step and takes its direction
// from delta, giving 1.
int task_wheel_units(int button, int delta) {
  if (button == 4) return -3;
  if (button == 5) return 3;
  if (delta == 0) return 0;
  int n = delta / 120;
  if (n == 0) n = 1;
  const int m = std::clamp(std::abs(n), 1, 3);
  return delta > 0 ? -m : m;
}

// Button 4 is ruled out before delta is looked at, so an up-button event counts as up whatever
// delta it carries.
bool wheel_goes_down(int button, int delta) { return button == 5 || (button != 4 && delta < 0); }

// Tells whether a text box should use the wheel itself, from the two fractions of its yview. A
// view of 0.0 to 1.0 shows the whole text and gives the wheel up; 0.0 to 0.5 keeps a downward turn
// but gives up an upward one. The small margins absorb rounding in the fractions.
bool text_keeps_wheel(double first, double last, bool down) {
  return last - first < 0.999 && ((down && last < 0.999) || (!down && first > 0.001));
}

// Builds the widgets in dependency order and then binds page-wide events. Members are initialised
// in the order the class declares them, so host_ must be declared before preview_road_, which
// reads host_.ui.
TaskPage::TaskPage(tk::Widget& page, TaskPageHost host)
    : tk::TimerOwner(host.root.interp()),
      task_style_var(host.root.interp(), 0),
      task_style_select_mode_var(host.root.interp(), "单选"),
      task_status_var(host.root.interp()),
      task_status_lines_var(host.root.interp()),
      task_reference_dir_var(host.root.interp()),
      task_prompt_count_var(host.root.interp(), 1),
      task_prompt_hint_var(host.root.interp(), "已填写 0 条 · 本次使用前 10 条"),
      task_progress_background_var(host.root.interp(), "后台等待：0"),
      task_progress_percent_var(host.root.interp(), "0%"),
      host_(std::move(host)),
      preview_road_(host_.ui) {
  if (host_.entry_tables) tables_ = host_.entry_tables();
  build_skeleton(page);
  build_folder_cards();
  build_style_box();
  build_prompt_panel();
  build_params();
  build_actions();
  build_preview();
  // The walk reaches just the widgets that exist now, so it follows the build steps. Style cards
  // made later by populate are bound there one by one.
  _bind_task_mousewheel(task_canvas_->path());
  // A binding on all widgets sees clicks outside the page too, which is how a click elsewhere can
  // dismiss the popup. Add mode keeps the bindings already there.
  task_holder_->bind_all(
      "<Button-1>",
      [this](const tk::Event& event) { _dismiss_prompt_popup_on_click(event.widget); },
      tk::BindMode::add);
  // The popup floats in a window of its own: hiding the page (another page shown) closes
  // it, so that it never stays over another page.
  task_holder_->bind_class(
      page.path(), "<Unmap>",
      [this, shown = page.path()](const tk::Event& event) {
        // The comparison with the page's own path lets an unmap of some other widget pass without
        // closing the popup.
        if (event.widget == shown) _hide_prompt_popup();
      },
      tk::BindMode::add);
  // On the main window, which outlives the page: the holder owns the binding, so it goes
  // with the page.
  task_holder_->bind_class(
      host_.root.path(), "<FocusOut>", [this] { _dismiss_prompt_popup_on_deactivate(); },
      tk::BindMode::add);
}

// Takes the page out of reach of pending work before its members go: first thumbnail results, then
// the variable trace, the popup and the timers. Callbacks of each kind may still refer to the
// page, so none of these steps can be left to member destruction.
TaskPage::~TaskPage() {
  // The thumbnails still under way reach nothing once the road is closed.
  preview_road_.close();
  drop_preview_requests();
  if (background_var_ != nullptr) background_var_->trace_remove(background_trace_);
  _hide_prompt_popup();
  // Idle and delayed callbacks such as the preview redraw capture `this`, so they must not fire
  // after the destructor.
  cancel_timers();
}

// Without a host theme function the page counts as dark.
bool TaskPage::light() const { return host_.light_theme && host_.light_theme(); }

std::string TaskPage::var_name(const tk::Variable* variable) {
  return variable != nullptr ? variable->name() : "";
}

std::string TaskPage::var_text(const tk::Variable* variable) {
  return variable != nullptr ? variable->text() : "";
}

// Writes through the Tcl name because callers hold a const pointer. The "::" prefix selects the
// global variable whatever namespace is current, and a null variable is skipped.
void TaskPage::set_var(const tk::Variable* variable, const std::string& value) {
  const std::string global = var_name(variable);
  if (!global.empty()) interp().call({"set", "::" + global, value});
}

// The fallback serves both a missing source and one that returns an empty list, so the result is
// empty only if the fallback is.
std::vector<std::string> TaskPage::box_values(const BoxValuesSource& source,
                                              std::vector<std::string> fallback) {
  if (!source) return fallback;
  std::vector<std::string> values = source();
  return values.empty() ? fallback : values;
}

// The entry carries the raw pointer out of tables_, so it must not be kept past the next populate,
// which replaces tables_. Build a fresh one for each use.
TaskEntry TaskPage::entry() const {
  return {tables_.get(),
          host_.maps,
          &catalog::fixed_tables(),
          current_img2img_category,
          current_playbook_index,
          current_playbook_name};
}

// ---------------------------------------------------------------------------------------
// Frame and scrolling

void TaskPage::build_skeleton(tk::Widget& page) {
  // Nests the page as header above holder, with canvas and scroll bar side by side in the holder.
  // The canvas shows task_inner_ as a window item; inside that, task_columns_ holds the left panel
  // and later the prompt panel. Sections of the page go into the left panel's numbered rows.
  const std::string bg = workspace_palette(light()).background;
  header_ = std::make_unique<tk::TtkFrame>(page, tk::Options{{"-style", "PS.Workspace.TFrame"}});
  header_->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "ew"}, {"-pady", pad(0, 8)}});
  const RoundedButtonOptions back = back_button_options();
  task_back_btn_ = std::make_unique<RoundedButton>(
      *header_, "← 返回上级目录",
      [this] {
        if (host_.show_category) host_.show_category();
      },
      back);
  task_back_btn_->pack({{"-side", "left"}});
  task_title_ = std::make_unique<tk::TtkLabel>(
      *header_, tk::Options{{"-text", ""}, {"-style", "PS.WorkspaceTitle.TLabel"}});
  task_title_->pack({{"-side", "left"}, {"-padx", 18}});

  task_holder_ = std::make_unique<tk::Frame>(
      page, tk::Options{{"-background", bg}, {"-bd", 0}, {"-highlightthickness", 0}});
  task_holder_->grid({{"-row", 1}, {"-column", 0}, {"-sticky", "nsew"}});
  task_holder_->grid_columnconfigure(0, {{"-weight", 1}});
  task_holder_->grid_rowconfigure(0, {{"-weight", 1}});
  task_canvas_ = std::make_unique<tk::Canvas>(
      *task_holder_, tk::Options{{"-background", bg}, {"-bd", 0}, {"-highlightthickness", 0}});
  task_canvas_->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
  task_scroll_ = std::make_unique<tk::TtkScrollbar>(
      *task_holder_,
      tk::Options{{"-orient", "vertical"}, {"-command", task_canvas_->path() + " yview"}});
  task_scroll_->grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ns"}});
  // This closes the loop between the two widgets: the bar's command moves the canvas, and the
  // canvas reports its view back to the bar. Each command holds the other widget's path, so this
  // half has to wait until the bar exists.
  task_canvas_->configure({{"-yscrollcommand", task_scroll_->path() + " set"}});
  task_inner_ =
      std::make_unique<tk::TtkFrame>(*task_canvas_, tk::Options{{"-style", "PS.Workspace.TFrame"}});
  task_inner_->grid_columnconfigure(0, {{"-weight", 1}});
  task_inner_->grid_rowconfigure(0, {{"-weight", 1}});
  // The item's id is kept because the canvas does not stretch a window item by itself; the resize
  // handler below sets its width.
  task_window_ =
      task_canvas_->create("window", {0, 0}, {{"-window", task_inner_->path()}, {"-anchor", "nw"}});
  task_columns_ =
      std::make_unique<tk::TtkFrame>(*task_inner_, tk::Options{{"-style", "PS.Workspace.TFrame"}});
  task_columns_->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}, {"-pady", pad(0, 12)}});
  // The shared uniform group makes the widths follow the weights strictly, whatever the columns
  // contain: 1000 pixels split into 600 and 400.
  task_columns_->grid_columnconfigure(0, {{"-weight", 60}, {"-uniform", "task_columns"}});
  task_columns_->grid_columnconfigure(1, {{"-weight", 40}, {"-uniform", "task_columns"}});
  // The minimum height applies to the side-by-side layout; place_task_columns removes it when the
  // panels are stacked.
  task_columns_->grid_rowconfigure(0, {{"-weight", 1}, {"-minsize", 1200}});
  task_left_panel_ = std::make_unique<tk::TtkFrame>(*task_columns_,
                                                    tk::Options{{"-style", "PS.Workspace.TFrame"}});
  task_left_panel_->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}, {"-padx", pad(0, 7)}});
  task_left_panel_->grid_columnconfigure(0, {{"-weight", 1}});
  // Row 5 is the preview's row, so spare height in the left panel goes to the preview.
  task_left_panel_->grid_rowconfigure(5, {{"-weight", 1}});

  task_inner_->bind("<Configure>", [this] { _update_task_scrollregion(); });
  task_canvas_->bind("<Configure>", [this](const tk::Event& event) {
    // Setting the item's width makes the content follow the canvas, and the column choice is made
    // from that same new width.
    task_canvas_->itemconfigure(task_window_, {{"-width", event.width}});
    place_task_columns(event.width);
    // The content's requested height settles after the new width has been laid out, so measuring
    // it inside this event could use the old height.
    after_idle([this] { _update_task_scrollregion(); });
  });
}

void TaskPage::place_task_columns(int canvas_width) {
  // The canvas may report a size while the page is still being built, before the prompt panel and
  // its footer exist.
  if (!task_prompt_panel_ || task_prompt_footer_ == nullptr) return;
  // The prompt panel's column is 40 % of the page beside the 14-px gap; it must hold the
  // panel's footer (the three prompt buttons) between the panel's insets.
  const int prompt_least =
      task_prompt_footer_->winfo_reqwidth() + 2 * task_prompt_panel_->inset_x() + 7;
  // With a footer of 330 pixels and insets of 10, the panel needs 330 + 20 + 7 = 357 pixels, so
  // the columns stand side by side from a canvas width of 893. The 7 is this column's half of the
  // gap and must match the padding set below.
  const bool side_by_side = canvas_width * 0.4 >= prompt_least;
  // The stored choice is empty at first, so the first complete call arranges the panels. Later
  // calls with the same answer stop here and do not disturb the layout on each resize step.
  if (task_columns_side_by_side_ && *task_columns_side_by_side_ == side_by_side) return;
  task_columns_side_by_side_ = side_by_side;
  if (side_by_side) {
    task_columns_->grid_columnconfigure(0, {{"-weight", 60}, {"-uniform", "task_columns"}});
    task_columns_->grid_columnconfigure(1, {{"-weight", 40}, {"-uniform", "task_columns"}});
    task_columns_->grid_rowconfigure(0, {{"-minsize", 1200}});
    task_prompt_panel_->grid({{"-row", 0}, {"-column", 1}, {"-padx", pad(7, 0)}, {"-pady", 0}});
    // A grid call on a widget already in the grid changes just the options it names, so the row,
    // column and stickiness from build_skeleton stay.
    task_left_panel_->grid({{"-padx", pad(0, 7)}});
  } else {
    // A narrow page: the prompt panel under the left column, both the page's full width.
    task_columns_->grid_columnconfigure(0, {{"-weight", 1}, {"-uniform", ""}});
    // Column 1 loses its weight and its uniform group together. If it kept them, the empty column
    // would still claim its share of the width.
    task_columns_->grid_columnconfigure(1, {{"-weight", 0}, {"-uniform", ""}});
    // Without this the left row would stay at least 1200 pixels tall and could leave a gap above
    // the prompt panel now under it.
    task_columns_->grid_rowconfigure(0, {{"-minsize", 0}});
    task_prompt_panel_->grid({{"-row", 1}, {"-column", 0}, {"-padx", 0}, {"-pady", pad(14, 0)}});
    task_left_panel_->grid({{"-padx", 0}});
  }
}

void TaskPage::_update_task_scrollregion() {
  // The region is as wide as the canvas, or wider if the content asks for more. The height passed
  // on is the requested one, which follows the content even before the frame has been resized to
  // it.
  const int width = std::max(task_canvas_->winfo_width(), task_inner_->winfo_reqwidth());
  fit_scroll_region(*task_canvas_, *task_scroll_, width, task_inner_->winfo_reqheight());
}

tk::EventResult TaskPage::_scroll_task_canvas(const tk::Event& event) {
  const int units = task_wheel_units(event.button, event.delta);
  const std::string before = task_canvas_->call({"yview"}).str();
  // The view is recorded before this step as Tk's own text, so the comparison below notices
  // movement in either direction without parsing the numbers.
  if (units != 0) task_canvas_->call({"yview", "scroll", units, "units"});
  if (units < 0) {
    const std::vector<std::string> view = task_canvas_->call({"yview"}).as_strings();
    // An upward scroll can stop a hair below the top. A first fraction of 0.0015, for example, is
    // moved to exactly 0.
    if (!view.empty() && std::stod(view[0]) <= 0.002) task_canvas_->call({"yview", "moveto", 0.0});
  }
  // An open prompt popup stands beside its row on the screen: once the page moved, it would
  // cover whatever scrolled under it.
  if (prompt_popup_ && task_canvas_->call({"yview"}).str() != before) _hide_prompt_popup();
  // The event ends here even when nothing moved, so later bindings for the same wheel turn do not
  // act on it as well.
  return tk::EventResult::stop;
}

std::unique_ptr<tk::Widget> TaskPage::widget_at(const std::string& path) {
  // A short-lived handle: bindings stay with the widget, and no handle may outlive the
  // interpreter it was made in.
  return tk::Widget::reference(interp(), path);
}

// Binds the wheel on the widget at `path` and on its descendants. Tk does not hand a wheel event
// up to the parent, so a label or button left unbound would be a spot where the page does not
// scroll. The stack replaces recursion.
void TaskPage::_bind_task_mousewheel(const std::string& path) {
  std::vector<std::string> pending{path};
  while (!pending.empty()) {
    const std::string current = pending.back();
    pending.pop_back();
    const std::unique_ptr<tk::Widget> handle = widget_at(current);
    tk::Widget& widget = *handle;
    // X11 has traditionally reported the wheel as buttons 4 and 5, other platforms as
    // <MouseWheel>; task_wheel_units reads both forms.
    for (const char* wheel : {"<MouseWheel>", "<Button-4>", "<Button-5>"})
      widget.bind(
          wheel, [this](const tk::Event& event) { return _scroll_task_canvas(event); },
          tk::BindMode::add);
    std::vector<std::string> children = widget.winfo_children();
    // Pushing the children in reverse makes the first child come off the stack first, so widgets
    // are visited in their listed order.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
}

// ---------------------------------------------------------------------------------------
// Folder cards

TaskPage::FolderCard TaskPage::build_folder_card(tk::Widget& parent, const std::string& title,
                                                 const std::string& hint,
                                                 const tk::Variable* variable,
                                                 std::function<void()> browse,
                                                 std::function<void()> open) {
  // The optional parts follow from the arguments: an empty `open` gives a card without a folder
  // button, and a null `variable` one without an entry. The caller has to grid the panel, since
  // the two layouts of the page differ.
  FolderCard card;
  card.panel = std::make_unique<RoundedPanel>(parent);
  tk::Frame& inner = card.panel->inner();
  inner.grid_columnconfigure(0, {{"-weight", 1}});
  if (open) {
    inner.grid_columnconfigure(1, {{"-weight", 0}});
    inner.grid_columnconfigure(2, {{"-weight", 0}});
  }
  // The heading and hint span exactly the columns in use: entry and browse button, plus the open
  // button when there is one.
  const int span = open ? 3 : 2;
  auto heading = std::make_unique<tk::Label>(inner, tk::Options{{"-text", title},
                                                                {"-background", "#292929"},
                                                                {"-foreground", "#d96f3f"},
                                                                {"-font", font(12, true)}});
  heading->grid({{"-row", 0}, {"-column", 0}, {"-columnspan", span}, {"-sticky", "w"}});
  auto note = std::make_unique<tk::Label>(inner, tk::Options{{"-text", hint},
                                                             {"-background", "#292929"},
                                                             {"-foreground", "#929aa3"},
                                                             {"-font", font(10)}});
  note->grid({{"-row", 1},
              {"-column", 0},
              {"-columnspan", span},
              {"-sticky", "w"},
              {"-pady", pad(4, 12)}});
  if (variable != nullptr) {
    card.entry = std::make_unique<RoundedEntry>(inner, *variable, 36);
    card.entry->grid({{"-row", 2}, {"-column", 0}, {"-sticky", "ew"}, {"-padx", pad(0, 8)}});
  }
  RoundedButtonOptions blue;
  blue.width = 92;
  blue.height = 36;
  blue.bg = "#1473e6";
  blue.active = "#0d66d0";
  blue.radius = 8;
  auto browse_btn = std::make_unique<RoundedButton>(inner, "浏览", std::move(browse), blue);
  browse_btn->grid({{"-row", 2}, {"-column", 1}});
  // The raw pointer stays valid after the move below, because moving a unique_ptr does not move
  // the button. card.widgets owns it, so the pointer is good for as long as that list keeps it.
  card.browse = browse_btn.get();
  card.widgets.push_back(std::move(heading));
  card.widgets.push_back(std::move(note));
  card.widgets.push_back(std::move(browse_btn));
  if (open) {
    blue.width = 108;
    auto open_btn = std::make_unique<RoundedButton>(inner, "打开文件夹", std::move(open), blue);
    open_btn->grid({{"-row", 2}, {"-column", 2}, {"-padx", pad(8, 0)}});
    card.open = open_btn.get();
    card.widgets.push_back(std::move(open_btn));
  }
  return card;
}

// The first two cards share a row in equal halves through the uniform group. The third sits
// directly in the left panel, in a row of its own, so populate can take it out of the grid without
// touching the others.
void TaskPage::build_folder_cards() {
  folder_row_ = std::make_unique<tk::TtkFrame>(*task_left_panel_,
                                               tk::Options{{"-style", "PS.Workspace.TFrame"}});
  folder_row_->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "ew"}, {"-pady", pad(0, 14)}});
  folder_row_->grid_columnconfigure(0, {{"-weight", 1}, {"-uniform", "task_folder"}});
  folder_row_->grid_columnconfigure(1, {{"-weight", 1}, {"-uniform", "task_folder"}});
  folder_cards_[0] =
      build_folder_card(*folder_row_, "▰  选择图片文件夹", "选择需要处理的原始图片文件夹",
                        vars().input_dir, [this] { _choose_task_input(); }, {});
  folder_cards_[0].panel->grid(
      {{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}, {"-padx", pad(0, 7)}});
  folder_cards_[1] = build_folder_card(
      *folder_row_, "▰  保存图片文件夹", "选择生成结果的保存文件夹", vars().output_dir,
      [this] { _choose_task_output(); }, [this] { _open_task_output(); });
  folder_cards_[1].panel->grid(
      {{"-row", 0}, {"-column", 1}, {"-sticky", "nsew"}, {"-padx", pad(7, 0)}});
  folder_cards_[2] = build_folder_card(
      *task_left_panel_, "▰  选择参考图文件夹（可选）",
      "留空时不上传参考图；选择后固定使用文件夹内第一张图片", &task_reference_dir_var,
      [this] { _choose_task_reference(); }, [this] { _open_task_reference(); });
  folder_cards_[2].panel->grid(
      {{"-row", 1}, {"-column", 0}, {"-sticky", "ew"}, {"-pady", pad(0, 14)}});
  // Hover binding walks the widgets inside each card, so it runs once the cards are complete.
  for (int card = 0; card < 3; ++card) _bind_task_folder_hover(card);
}

// Crossing onto a label or button inside the card leaves the panel itself, so the descendants are
// bound too, with the same walk as the wheel binding.
void TaskPage::_bind_task_folder_hover(int card) {
  std::vector<std::string> pending{folder_cards_[card].panel->path()};
  while (!pending.empty()) {
    const std::string current = pending.back();
    pending.pop_back();
    const std::unique_ptr<tk::Widget> handle = widget_at(current);
    tk::Widget& widget = *handle;
    widget.bind(
        "<Enter>", [this, card] { _set_task_folder_hover(card, true); }, tk::BindMode::add);
    // Going from the panel to a child raises a leave and then an enter. Waiting for idle lets both
    // happen before the pointer is checked, so the highlight does not flicker inside the card.
    widget.bind(
        "<Leave>", [this, card] { after_idle([this, card] { _refresh_task_folder_hover(card); }); },
        tk::BindMode::add);
    std::vector<std::string> children = widget.winfo_children();
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
}

void TaskPage::_refresh_task_folder_hover(int card) {
  RoundedPanel& panel = *folder_cards_[card].panel;
  bool inside = false;
  try {
    // Pointer and panel positions are both in screen coordinates, so they compare directly
    // wherever the page is scrolled.
    inside = pointer_inside(host_.root.winfo_pointerx(), host_.root.winfo_pointery(),
                            panel.winfo_rootx(), panel.winfo_rooty(), panel.winfo_width(),
                            panel.winfo_height());
  } catch (const tk::TclError&) {
    inside = false;  // a pointer or geometry read that failed counts as outside
  }
  _set_task_folder_hover(card, inside);
}

// Repaints the card for the theme that light() reports, not for one passed in. The fill must reach
// the labels, buttons and entry as well as the panel, because each of them draws its own
// background.
void TaskPage::_set_task_folder_hover(int card, bool highlighted) {
  const bool is_light = light();
  const std::string bg = workspace_palette(is_light).background;
  const std::string fill =
      is_light ? (highlighted ? "#ffffff" : "#f7f7f7") : (highlighted ? "#353535" : "#292929");
  const std::string border =
      is_light ? (highlighted ? "#8fa4b7" : "#b7bec5") : (highlighted ? "#5b6672" : "#414141");
  FolderCard& folder = folder_cards_[card];
  folder.panel->set_palette(bg, fill, border);
  bool first = true;
  for (const std::string& child : folder.panel->inner().winfo_children()) {
    // Plain labels are told apart by their Tk class. The first one listed is the heading and gets
    // the accent colour, the next is the hint, so this relies on build_folder_card creating the
    // heading first.
    if (interp().call({"winfo", "class", child}).str() != "Label") continue;
    interp().call({child, "configure", "-background", fill, "-foreground",
                   first ? "#d96f3f" : (is_light ? "#68717a" : "#929aa3")});
    first = false;
  }
  // The first card has no folder button, so its `open` pointer is null.
  for (RoundedButton* button : {folder.browse, folder.open})
    if (button != nullptr) button->set_palette("#1473e6", "#0d66d0", fill, std::string("#ffffff"));
  if (folder.entry)
    folder.entry->set_palette(fill, is_light ? "#ffffff" : "#1d1d1d",
                              is_light ? "#c8cfd6" : "#4a4a4a", is_light ? "#20252b" : "#f4f6f8",
                              is_light ? "#20252b" : "#ffffff");
}

void TaskPage::_open_task_output() {
  _open_task_folder(var_text(vars().output_dir), "请先选择有效的保存图片文件夹。");
}

void TaskPage::_open_task_reference() {
  _open_task_folder(task_reference_dir_var.get(), "请先选择有效的参考图文件夹。");
}

// Cancelling the dialog, or a choice that comes back empty, leaves the old folder in place.
void TaskPage::_choose_task_folder(tk::Variable* variable, const std::string& title) {
  const std::optional<std::string> chosen = tk::dialogs().choose_directory(&host_.root, title, "");
  if (!chosen || chosen->empty()) return;
  // The page owns the reference variable and sets it directly; the host's variables are written by
  // name through set_var.
  if (variable == &task_reference_dir_var)
    task_reference_dir_var.set(*chosen);
  else
    set_var(variable, *chosen);
}

void TaskPage::_open_task_folder(const std::string& folder, const std::string& missing_text) {
  open_checked_folder(host_.root, folder, missing_text, host_.open_folder);
}

// ---------------------------------------------------------------------------------------
// Actions and preview

void TaskPage::build_actions() {
  // Builds the progress area and the buttons as two blocks that place_action_buttons can put
  // beside or under each other. Local widgets are handed to action_widgets_ at the end, and the
  // ones needed later keep a raw pointer.
  task_actions_row_ = std::make_unique<tk::TtkFrame>(
      *task_left_panel_, tk::Options{{"-style", "PS.Workspace.TFrame"}, {"-padding", pad(2, 10)}});
  task_actions_row_->grid({{"-row", 4}, {"-column", 0}, {"-sticky", "ew"}});
  task_actions_row_->grid_columnconfigure(0, {{"-weight", 1}});
  auto progress_area = std::make_unique<tk::TtkFrame>(
      *task_actions_row_, tk::Options{{"-style", "PS.Workspace.TFrame"}});
  progress_area->grid_columnconfigure(0, {{"-weight", 1}});
  auto status = std::make_unique<tk::TtkLabel>(
      *progress_area, tk::Options{{"-textvariable", task_status_lines_var.name()},
                                  {"-style", "PS.Workspace.TLabel"},
                                  {"-justify", "left"}});
  status->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nw"}, {"-pady", pad(0, 5)}});
  // A status longer than the progress column (an end with tasks left, on a narrow page)
  // wraps inside the column instead of being cut at the buttons.
  progress_area->bind("<Configure>", [this] { show_status_lines(); });
  // The label shows task_status_lines_var, not task_status_var. A write to the latter passes
  // through show_status_lines, which wraps the text and fills the former, so callers set the plain
  // status and need not know the width.
  task_status_var.trace_write([this] { show_status_lines(); });
  auto progress_line = std::make_unique<tk::TtkFrame>(
      *progress_area, tk::Options{{"-style", "PS.Workspace.TFrame"}});
  progress_line->grid({{"-row", 1}, {"-column", 0}, {"-sticky", "ew"}});
  // The bar is the only stretching column, so a narrow row shortens the bar and keeps the
  // waiting count and the percentage whole.
  progress_line->grid_columnconfigure(0, {{"-weight", 1}});
  task_progress_ = std::make_unique<tk::Progressbar>(
      *progress_line, tk::Options{{"-mode", "determinate"}, {"-length", 280}});
  task_progress_->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "ew"}, {"-padx", pad(0, 8)}});
  auto background = std::make_unique<tk::TtkLabel>(
      *progress_line, tk::Options{{"-textvariable", task_progress_background_var.name()},
                                  {"-style", "PS.Workspace.TLabel"},
                                  {"-foreground", "#1473e6"}});
  background->grid({{"-row", 0}, {"-column", 1}, {"-padx", pad(0, 12)}});
  auto percent = std::make_unique<tk::TtkLabel>(
      *progress_line, tk::Options{{"-textvariable", task_progress_percent_var.name()},
                                  {"-style", "PS.Workspace.TLabel"},
                                  {"-width", 5},
                                  {"-anchor", "e"}});
  percent->grid({{"-row", 0}, {"-column", 2}, {"-padx", pad(0, 14)}});
  auto buttons = std::make_unique<tk::TtkFrame>(*task_actions_row_,
                                                tk::Options{{"-style", "PS.Workspace.TFrame"}});
  RoundedButtonOptions start;
  start.width = 104;
  start.height = 38;
  start.bg = "#1473e6";
  start.active = "#0d66d0";
  start.radius = 9;
  task_start_btn_ = std::make_unique<RoundedButton>(
      *buttons, "开始生成", [this] { _start_tertiary_generation(); }, start);
  RoundedButtonOptions other;
  other.width = 112;
  other.height = 38;
  other.bg = "#353a40";
  other.active = "#484f57";
  other.radius = 9;
  task_resume_btn_ = std::make_unique<RoundedButton>(
      *buttons, "继续未完成",
      [this] {
        if (host_.confirm_resume_generation) host_.confirm_resume_generation();
      },
      other);
  other.width = 88;
  task_pause_btn_ = std::make_unique<RoundedButton>(
      *buttons, "暂停",
      [this] {
        if (host_.toggle_pause_generation) host_.toggle_pause_generation();
      },
      other);
  task_stop_btn_ = std::make_unique<RoundedButton>(
      *buttons, "停止",
      [this] {
        if (host_.stop_generation) host_.stop_generation();
      },
      other);
  for (RoundedButton* button :
       {task_start_btn_.get(), task_resume_btn_.get(), task_pause_btn_.get(), task_stop_btn_.get()})
    button->pack({{"-side", "left"}, {"-padx", pad(0, 8)}});
  // Pause and stop start out disabled and stay so until write_run_bar brings a run state that
  // enables them.
  task_pause_btn_->set_enabled(false);
  task_stop_btn_->set_enabled(false);
  task_progress_area_ = progress_area.get();
  task_status_label_ = status.get();
  // show_status_lines returns early until both pointers above are set, so this is the first call
  // that can set the reserved height.
  show_status_lines();
  task_action_buttons_frame_ = buttons.get();
  task_progress_line_ = progress_line.get();
  // Gives both blocks a first position, since the row's width is not known yet. The handler below
  // corrects the choice once a real width arrives.
  place_action_buttons(true);
  task_actions_row_->bind("<Configure>", [this](const tk::Event& event) {
    place_action_buttons(event.width >= actions_row_side_by_side_width());
  });
  // Ownership moves here while the widgets stay where they are, so the raw pointers taken above
  // remain valid as long as action_widgets_ holds them.
  action_widgets_.push_back(std::move(status));
  action_widgets_.push_back(std::move(background));
  action_widgets_.push_back(std::move(percent));
  action_widgets_.push_back(std::move(progress_line));
  action_widgets_.push_back(std::move(progress_area));
  action_widgets_.push_back(std::move(buttons));
}

void TaskPage::show_status_lines() {
  if (!task_progress_area_ || !task_status_label_) return;
  const std::string font =
      interp().call({"ttk::style", "lookup", "PS.Workspace.TLabel", "-font"}).str();
  // Tk gives 1 for a widget that has not been laid out, so a width that small is passed as 0
  // instead of being used for wrapping.
  const int width = task_progress_area_->winfo_width();
  const std::vector<std::string> lines =
      tk::font_lines(interp(), tk::Value(font), task_status_var.get(), width > 1 ? width : 0);
  const std::string shown = join(lines, "\n");
  // This function also runs when the progress area changes size. Writing an unchanged text could
  // ask for another layout and so call it again for nothing.
  if (task_status_lines_var.get() != shown) task_status_lines_var.set(shown);
  // Two lines' height whatever the text: the bar and the buttons stay where they are.
  const int line_height = tk::font_metrics(interp(), tk::Value(font)).linespace;
  // What the label asks for beyond its lines of text is its own frame. With two lines of 17 pixels
  // and a request of 38 the frame is 4, and the row below gets 34 + 4 + 5 = 43. The floor of 0
  // covers a request still measured for a shorter text. The 5 is the label's padding underneath.
  const int frame = std::max(0, task_status_label_->winfo_reqheight() -
                                    static_cast<int>(lines.size()) * line_height);
  task_progress_area_->grid_rowconfigure(
      0, {{"-minsize", 2 * line_height + frame + 5}});
}

int TaskPage::actions_row_side_by_side_width() {
  // The progress column keeps a short bar beside its two labels; the buttons keep their
  // own width and padding; the row's own padding is 2 px on each side.
  constexpr int kShortestBar = 120;
  // The line's request less the bar's leaves the two labels and the paddings between them, so
  // longer label text raises the threshold.
  const int labels = task_progress_line_->winfo_reqwidth() - task_progress_->winfo_reqwidth();
  const int progress = kShortestBar + labels + 8 + 16;
  // The sums repeat the paddings used in place_action_buttons and must change with them: 8 + 16
  // around the progress, 8 + 18 around the buttons. With labels of 160 and buttons of 424 the
  // result is 120 + 160 + 24 + 424 + 26 + 4 = 758.
  return progress + task_action_buttons_frame_->winfo_reqwidth() + 8 + 18 + 4;
}

void TaskPage::place_action_buttons(bool side_by_side) {
  // An empty stored choice lets the first call through; afterwards the blocks are moved only when
  // the answer changes, although the row's resize handler asks each time.
  if (actions_side_by_side_ && *actions_side_by_side_ == side_by_side) return;
  actions_side_by_side_ = side_by_side;
  task_progress_area_->grid(
      {{"-row", 0}, {"-column", 0}, {"-sticky", "ew"}, {"-padx", pad(8, 16)}});
  // Both branches name the same options, among them the column span and vertical padding, because
  // the grid remembers the values of the other arrangement.
  if (side_by_side) {
    // The buttons to the right of the progress, as on a wide page.
    task_action_buttons_frame_->grid({{"-row", 0},
                                      {"-column", 1},
                                      {"-columnspan", 1},
                                      {"-sticky", "e"},
                                      {"-padx", pad(8, 18)},
                                      {"-pady", 0}});
  } else {
    // Too narrow for both: the buttons on their own line under the progress, still at
    // the right, so each stays whole and clickable.
    task_action_buttons_frame_->grid({{"-row", 1},
                                      {"-column", 0},
                                      {"-columnspan", 2},
                                      {"-sticky", "e"},
                                      {"-padx", pad(8, 10)},
                                      {"-pady", pad(10, 0)}});
  }
}

// Copies a run's state onto the bar, the labels and the buttons. An absent optional value or an
// empty pause label leaves what is shown, so a view can carry just part of the state. Writing the
// status goes through the trace set in build_actions.
void TaskPage::write_run_bar(const RunMirrorView& view) {
  task_progress_background_var.set(view.background_text);
  // Both numbers are needed and are set in one call, so the bar is not drawn with a new value
  // against an old maximum.
  if (view.progress_maximum && view.progress_value)
    task_progress_->configure(
        {{"-maximum", *view.progress_maximum}, {"-value", *view.progress_value}});
  if (view.percent_text) task_progress_percent_var.set(*view.percent_text);
  task_start_btn_->set_enabled(view.start_enabled);
  task_resume_btn_->set_enabled(view.resume_enabled);
  task_pause_btn_->set_enabled(view.pause_enabled);
  if (!view.pause_label.empty()) task_pause_btn_->set_text(view.pause_label);
  task_stop_btn_->set_enabled(view.stop_enabled);
  if (view.status_text) task_status_var.set(*view.status_text);
}

void TaskPage::build_preview() {
  task_preview_box_ = std::make_unique<tk::TtkFrame>(
      *task_left_panel_, tk::Options{{"-padding", pad(14, 12)}, {"-style", "PS.Workspace.TFrame"}});
  task_preview_box_->grid({{"-row", 5}, {"-column", 0}, {"-sticky", "nsew"}, {"-pady", pad(6, 0)}});
  task_preview_box_->grid_columnconfigure(0, {{"-weight", 1}});
  task_preview_box_->grid_rowconfigure(1, {{"-weight", 1}, {"-minsize", 250}});
  auto heading = std::make_unique<tk::TtkLabel>(
      *task_preview_box_,
      tk::Options{
          {"-text", "▦  图片预览"}, {"-style", "PS.Workspace.TLabel"}, {"-font", font(12, true)}});
  heading->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "w"}, {"-pady", pad(0, 7)}});
  preview_widgets_.push_back(std::move(heading));
  task_preview_frame_ = std::make_unique<tk::TtkFrame>(
      *task_preview_box_, tk::Options{{"-style", "PS.Workspace.TFrame"}});
  task_preview_frame_->grid(
      {{"-row", 1}, {"-column", 0}, {"-sticky", "nsew"}, {"-padx", 4}, {"-pady", 4}});
  // The number of columns depends on the frame's width, so a resize asks for a redraw, delayed so
  // that dragging a window edge does not redraw at each step.
  task_preview_frame_->bind("<Configure>", [this] { _schedule_task_preview(); });
  add_empty_preview();
}

void TaskPage::add_empty_preview() {
  auto empty = std::make_unique<tk::TtkLabel>(
      *task_preview_frame_,
      tk::Options{{"-text", "生成后的图片将在这里显示"}, {"-style", "PS.Workspace.TLabel"}});
  empty->grid({{"-row", 0}, {"-column", 0}, {"-padx", 12}, {"-pady", 36}, {"-sticky", "w"}});
  // The label is kept among the tiles so that the next redraw clears it with them. It has no photo
  // or cell entry, so the three lists match again only after that clearing.
  preview_tiles_.push_back(std::move(empty));
}

// Each call replaces the waiting redraw, so a burst of resize events ends in one redraw 140 ms
// after the last of them.
void TaskPage::_schedule_task_preview() {
  if (task_preview_render_job) after_cancel(*task_preview_render_job);
  task_preview_render_job = after(140, [this] { _render_task_preview(); });
}

// Redraws the tile grid when the files, the revision or the width has changed. Kept thumbnails are
// placed at once and the others requested; their results come back through preview_tile_landed,
// possibly after this function has long returned.
void TaskPage::_render_task_preview() {
  // The stored id belongs to a timer that has fired, so it is cleared before anything tries to
  // cancel it.
  task_preview_render_job.reset();
  if (!task_preview_frame_) return;
  const int width = preview_width(task_preview_frame_->winfo_width());
  const std::vector<fs::path> all =
      host_.main_preview_paths ? host_.main_preview_paths() : std::vector<fs::path>{};
  PreviewSnapshot snapshot =
      preview_snapshot(all, host_.main_preview_revision ? host_.main_preview_revision() : 0, width);
  // populate and the resize handler may both ask for the same picture, and an equal snapshot means
  // the tiles already there, or on their way, are the right ones.
  if (task_preview_snapshot_ && *task_preview_snapshot_ == snapshot) return;
  task_preview_snapshot_ = snapshot;
  // The old requests go first, so that none of their results is placed among the new tiles.
  drop_preview_requests();
  // The labels go before the photos they display, and the three lists are emptied together because
  // place_preview_tile uses one offset for them all.
  preview_tiles_.clear();
  task_preview_photos_.clear();
  task_preview_cells_.clear();
  if (snapshot.paths.empty()) {
    add_empty_preview();
    return;
  }
  const int columns = preview_columns(width);
  // Kept in a member because tiles that arrive later still have to work out their cell from the
  // same number of columns.
  preview_columns_ = columns;
  for (int c = 0; c < columns; ++c) task_preview_frame_->grid_columnconfigure(c, {{"-weight", 1}});
  // The snapshot's paths stand for the end of the full list: with 30 files and 12 in the snapshot,
  // `first` is 18 and all[18] becomes tile 0.
  const std::size_t first = all.size() - snapshot.paths.size();
  for (std::size_t i = first; i < all.size(); ++i) {
    // Every tile stands at its own cell, whenever it comes and whether it comes at all.
    const int index = static_cast<int>(i - first);
    if (is_video_path(all[i])) {
      // A video has no picture to decode: the editor grid's video tile stands for it.
      place_preview_tile(index, all[i], *shared_video_tile());
      continue;
    }
    ThumbnailSpec spec = preview_tile_spec(all[i]);
    // A square already in the cache needs no worker and appears in this same pass. Without a
    // thumbnail service there is no cache either, and the lookup gets a null pointer.
    if (const std::shared_ptr<const PixelBuffer> kept = kept_preview_square(
            host_.thumbnails ? host_.thumbnails->cache().get() : nullptr, spec)) {
      place_preview_tile(index, all[i], *kept);
    } else {
      request_preview_tile(index, std::move(spec));
    }
  }
}

void TaskPage::request_preview_tile(int index, ThumbnailSpec spec) {
  if (!host_.thumbnails) return;
  // The number is copied into the callback, so a result can be matched with the redraw that asked
  // for it even if several have followed.
  const std::uint64_t generation = preview_generation_;
  try {
    // The worker's thread posts the result; the page's road drops it once the page is gone.
    const std::uint64_t ticket = host_.thumbnails->request(
        std::move(spec), [this, ui = preview_road_.poster(), generation](ThumbnailResult result) {
          // The outer callback merely passes the result on; members of the page are touched in the
          // posted part, on the event loop.
          ui.post([this, generation, result = std::move(result)] {
            preview_tile_landed(generation, result);
          });
        });
    // The posted result cannot land before this line, since the event loop is busy running this
    // function. The ticket is therefore on record when preview_tile_landed looks for it.
    preview_requests_.push_back({ticket, index});
  } catch (const std::exception&) {
    // No thread to decode it: the cell stays empty, as for a file that cannot be read.
  }
}

void TaskPage::preview_tile_landed(std::uint64_t generation, const ThumbnailResult& result) {
  if (generation != preview_generation_) return;  // an earlier redraw's
  const auto found =
      std::find_if(preview_requests_.begin(), preview_requests_.end(),
                   [&](const PreviewRequest& request) { return request.ticket == result.ticket; });
  if (found == preview_requests_.end()) return;
  // The index is copied out first because the erase below invalidates `found`.
  const int index = found->index;
  preview_requests_.erase(found);
  // A result that cannot be read as an image is left out; the others are shown.
  if (result.pixels) place_preview_tile(index, result.spec.file, *result.pixels);
}

// Creates one tile and files it in position order. Photo, label and bindings are made before the
// lists are touched, so a picture that the toolkit refuses leaves the lists as they were.
void TaskPage::place_preview_tile(int index, const fs::path& file, const PixelBuffer& square) {
  try {
    tk::PhotoImage photo =
        square.bands == 4
            ? tk::PhotoImage::from_rgba(interp(), square.width, square.height, square.pixels.data())
            : tk::PhotoImage::from_rgb(interp(), square.width, square.height, square.pixels.data());
    auto tile = std::make_unique<tk::TtkLabel>(
        *task_preview_frame_,
        tk::Options{
            {"-image", photo.name()}, {"-style", "PS.Workspace.TLabel"}, {"-cursor", "hand2"}});
    // With three columns, index 7 goes to row 2, column 1. A cell whose tile is missing stays
    // free, so the others do not shift.
    tile->grid({{"-row", index / preview_columns_},
                {"-column", index % preview_columns_},
                {"-padx", 7},
                {"-pady", 7}});
    // The handler holds its own copy of the path, because the reference passed in may be gone by
    // the time of a click.
    tile->bind("<Button-1>", [this, file] {
      if (host_.open_media_preview) host_.open_media_preview(file);
    });
    // Thumbnails can land in any order. If 0 and 5 are placed and 2 arrives, the lower bound gives
    // offset 1 and the cells become 0, 2, 5. The offset is taken as a number because the first
    // insert invalidates the iterator.
    const auto at = std::lower_bound(task_preview_cells_.begin(), task_preview_cells_.end(), index);
    const std::ptrdiff_t offset = at - task_preview_cells_.begin();
    task_preview_cells_.insert(at, index);
    // The label knows its image by name alone, so the photo object has to be kept for as long as
    // the tile shows it.
    task_preview_photos_.insert(task_preview_photos_.begin() + offset, std::move(photo));
    preview_tiles_.insert(preview_tiles_.begin() + offset, std::move(tile));
  } catch (const Error&) {
    // A picture the toolkit refuses leaves its cell empty, as an unreadable file does.
  }
}

// Cancelling may come too late for a result that is already posted. The raised generation makes
// preview_tile_landed turn such a result away.
void TaskPage::drop_preview_requests() {
  ++preview_generation_;
  if (host_.thumbnails)
    for (const PreviewRequest& request : preview_requests_)
      host_.thumbnails->cancel(request.ticket);
  preview_requests_.clear();
}

// ---------------------------------------------------------------------------------------
// Populating and starting

void TaskPage::_apply_task_section_order(const std::string& category_key) {
  // Rows 0 and 1 belong to the folder cards and row 5 to the preview; the three sections between
  // them change places. Both branches set each row, since the previous playbook may have used the
  // other order.
  if (category_key == "style_transfer") {
    task_params_panel_->grid({{"-row", 2}});
    task_actions_row_->grid({{"-row", 3}});
    task_style_prompt_row_->grid({{"-row", 4}});
  } else {
    task_style_prompt_row_->grid({{"-row", 2}});
    task_params_panel_->grid({{"-row", 3}});
    task_actions_row_->grid({{"-row", 4}});
  }
  task_preview_box_->grid({{"-row", 5}});
}

// Fills the page for one playbook. An unknown category returns false before the page's own state
// changes. Otherwise the tables and the current entry are set first, because
// task_style_definitions and the later steps read them through entry().
bool TaskPage::populate(const std::string& category_key, int playbook_index,
                        const std::string& playbook_name) {
  if (host_.reload_catalog) host_.reload_catalog();
  catalog::EntryTablesSnapshot tables = host_.entry_tables ? host_.entry_tables() : tables_;
  const auto& rows = tables->IMG2IMG_METHODS;
  const auto found = std::find_if(rows.begin(), rows.end(), [&](const catalog::EntryRow& row) {
    return row.key == category_key;
  });
  if (found == rows.end()) return false;
  // Moving the snapshot passes on the pointer, not the tables, so `found` still points into the
  // tables that tables_ now holds. The index below and the later use of the key depend on that.
  tables_ = std::move(tables);
  _hide_prompt_popup();
  current_img2img_category = static_cast<int>(found - tables_->IMG2IMG_METHODS.begin());
  current_playbook_index = playbook_index;
  current_playbook_name = playbook_name;

  task_title_->configure({{"-text", playbook_name}});
  task_style_heading_->configure({{"-text", "✿  选择" + playbook_name + "风格"}});
  // The choices go back to one selected style, the first, and one prompt, so an index from the
  // previous playbook cannot point past the new list of cards.
  task_style_var.set(0);
  task_style_select_mode_var.set("单选");
  task_selected_style_indices = {0};
  task_prompt_count_var.set(1);
  task_status_var.set("");
  task_style_cards_.clear();
  const std::vector<StyleDefinition> styles = task_style_definitions(entry());
  const std::string bg = workspace_palette(light()).background;
  for (std::size_t i = 0; i < styles.size(); ++i) {
    const int index = static_cast<int>(i);
    auto card =
        std::make_unique<tk::Canvas>(*task_style_frame_, tk::Options{{"-width", 210},
                                                                     {"-height", 266},
                                                                     {"-background", bg},
                                                                     {"-highlightthickness", 0},
                                                                     {"-bd", 0},
                                                                     {"-cursor", "hand2"}});
    card->grid({{"-row", 0}, {"-column", index}, {"-padx", 3}, {"-pady", 4}});
    card->bind("<Button-1>", [this, index] { _select_task_style(index); });
    card->bind("<Enter>", [this, index] { _paint_task_style_card(index, true); });
    card->bind("<Leave>", [this, index] { _paint_task_style_card(index, false); });
    // The path is saved first because `card` is empty after the move.
    const std::string path = card->path();
    task_style_cards_.push_back(std::move(card));
    // These cards are newer than the constructor's walk, so without this the page would not scroll
    // while the pointer is over them.
    _bind_task_mousewheel(path);
    _paint_task_style_card(index);
  }
  const std::string& key = found->key;
  _apply_task_section_order(key);
  if (catalog::fixed_tables().OPTIONAL_REFERENCE_CATEGORY_KEYS.contains(key))
    folder_cards_[2].panel->grid();
  else
    folder_cards_[2].panel->grid_remove();
  // This has to follow _apply_task_section_order, whose grid call puts the row back on the page
  // even if an earlier playbook had removed it.
  if (playbook_index == 0)
    task_style_prompt_row_->grid_remove();
  else
    task_style_prompt_row_->grid();
  // Prompts are stored per category and playbook. One-click categories add the name of their first
  // style to the key; others, or an empty style list, pass an empty name.
  const std::vector<std::string> saved = saved_prompts(
      read_prompt_store(host_.saved_prompts_file ? host_.saved_prompts_file() : fs::path()).store,
      task_prompt_store_key(
          key, playbook_name,
          catalog::is_one_click_category(key) && !styles.empty() ? styles[0].name : ""));
  _custom_prompt_cache = saved;
  _set_prompt_boxes(saved);
  const bool one_click = catalog::is_one_click_category(key);
  const bool full_custom = key == "custom_img2img";
  // One-click categories fix the storage mode and clear the five style settings in the host's
  // variables, so a value chosen on another page does not stay behind a control that is disabled
  // below.
  if (one_click) {
    set_var(vars().storage_mode, "单独文件夹");
    for (const tk::Variable* variable :
         {vars().art_style, vars().artist_style, vars().pattern_layout, vars().ornament_pattern,
          vars().similarity})
      set_var(variable, "无");
  }
  // The readonly state still allows a choice from the list but no typing; the product name below
  // uses normal because it is free text.
  for (const char* label : {"艺术风格", "艺术家风格", "图案排列", "装饰纹样", "相似度"})
    param_control(label).configure({{"-state", one_click ? "disabled" : "readonly"}});
  param_control("提示词模式")
      .configure({{"-state", one_click || full_custom ? "readonly" : "disabled"}});
  param_control("产品名字")
      .configure({{"-state", one_click || full_custom ? "normal" : "disabled"}});
  // The cards were all put in row 0 above, and their real arrangement waits for idle, when the new
  // widgets have been measured.
  after_idle([this] { _layout_task_style_cards(0); });
  _update_custom_prompt_state();
  _update_one_click_prompt_mode_state();
  _update_task_reference_mode_state();
  _update_task_prompt_summary();
  after_idle([this] { _layout_task_params(); });
  // Calls the redraw directly, without the delay; if files, revision and width are unchanged, the
  // snapshot check ends it early.
  _render_task_preview();
  return true;
}

// Collects the form's current values into one structure for plan_task_run, so the plan works from
// a single reading. Numbers typed by the user stay text here, and the two host callbacks are
// copied along with them.
TaskRunInputs TaskPage::run_inputs() {
  TaskRunInputs in;
  in.entry = entry();
  in.input_dir = var_text(vars().input_dir);
  in.output_dir = var_text(vars().output_dir);
  in.storage_mode = var_text(vars().storage_mode);
  in.product_name = var_text(vars().builtin_product_name);
  in.product_length = var_text(vars().builtin_product_length);
  in.product_width = var_text(vars().builtin_product_width);
  in.product_height = var_text(vars().builtin_product_height);
  in.select_mode = task_style_select_mode_var.get();
  in.selected_indices = task_selected_style_indices;
  // The variable is read as text and parsed, so content that is not a count becomes style 0
  // instead of an error.
  in.style_var = static_cast<int>(read_count(task_style_var.text()).value_or(0));
  in.pet_outfit_requirement = var_text(vars().pet_outfit_requirement);
  in.hot_element_text = var_text(vars().hot_element_text);
  in.hot_element = _is_hot_element_redraw();
  in.reference_dir = task_reference_dir_var.get();
  in.ref_mode = var_text(vars().ref_mode);
  in.max_refs_text = var_text(vars().max_refs);
  in.prompts = {task_prompt_count_var.text(), _task_custom_prompts(),
                var_text(vars().builtin_prompt_kind), host_.builtin_single_prompt};
  in.prepare_builtin_entry_prompt = host_.prepare_builtin_entry_prompt;
  in.asset_path = host_.asset_path;
  return in;
}

void TaskPage::_start_tertiary_generation() {
  // A live run takes no new start: the bridge's values would change the work mode, the
  // prompt box and its text for nothing. The start itself still lifts a pause.
  if (host_.run_busy && host_.run_busy()) {
    // The busy branch returns before the plan is made, so neither the host's values nor the status
    // text is touched.
    if (host_.start_generation) host_.start_generation(false);
    return;
  }
  const TaskRunPlan plan = plan_task_run(run_inputs());
  // Writes are applied before the refusal is looked at: a plan can carry both, and then its values
  // reach the host even though the run does not start.
  if (plan.writes && host_.apply_task_run) host_.apply_task_run(*plan.writes);
  if (plan.refusal) {
    tk::dialogs().message_box(&host_.root, tk::MessageKind::warning, plan.refusal->title,
                              plan.refusal->text);
    return;
  }
  // The status is set before the start, so a message written during the start replaces this text
  // and is not overwritten by it.
  task_status_var.set(std::string(kRunningStatusText));
  if (host_.start_generation) host_.start_generation(false);
}

// Recolours the existing widgets. The host's light_theme must already give the new theme when this
// is called, because _set_task_folder_hover asks light() and ignores the argument; otherwise the
// folder cards would keep the old colours while the rest changes.
void TaskPage::apply_theme(bool is_light) {
  const std::string bg = workspace_palette(is_light).background;
  task_holder_->configure({{"-background", bg}, {"-highlightbackground", bg}});
  task_canvas_->configure({{"-background", bg}});
  task_style_frame_->configure({{"-background", bg}});
  const ButtonLook& back = workspace_palette(is_light).back;
  task_back_btn_->set_palette(back.normal, back.active, bg, back.fg);
  const std::string panel_fill = is_light ? "#ffffff" : "#292929";
  const std::string panel_border = is_light ? "#c2c9d0" : "#414141";
  // Painting the cards as not hovered also drops the highlight of a card under the pointer until
  // the pointer next enters one of its widgets.
  for (int card = 0; card < 3; ++card) _set_task_folder_hover(card, false);
  task_params_panel_->set_palette(bg, is_light ? "#f5f7f9" : "#24292f",
                                  is_light ? "#c8d0d8" : "#343b44");
  task_prompt_panel_->set_palette(bg, panel_fill, panel_border);
  // The casts give the list one element type, since two entries are smart pointers and two are raw
  // pointers.
  for (tk::Widget* frame : {static_cast<tk::Widget*>(task_prompt_scroll_wrap_.get()),
                            static_cast<tk::Widget*>(task_prompt_list_.get()),
                            static_cast<tk::Widget*>(task_prompt_header_),
                            static_cast<tk::Widget*>(task_prompt_footer_)})
    frame->configure({{"-background", panel_fill}});
  task_prompt_title_label_->configure(
      {{"-background", panel_fill}, {"-foreground", is_light ? "#20252b" : "#f4f6f8"}});
  task_prompt_limit_label_->configure(
      {{"-background", panel_fill}, {"-foreground", is_light ? "#68717a" : "#929aa3"}});
  task_prompt_hint_label_->configure(
      {{"-background", panel_fill}, {"-foreground", is_light ? "#68717a" : "#c7cdd4"}});
  const std::string disabled = is_light ? "#d4d9de" : "#303030";
  // The third colour is what lies behind the button's rounded corners, so it has to match the
  // container: the parameter panel here, the page for the start button and the prompt panel for
  // the prompt buttons.
  task_save_btn_->set_palette("#1473e6", "#0d66d0", is_light ? "#f5f7f9" : "#24292f",
                              std::string("#ffffff"), std::nullopt, disabled);
  task_start_btn_->set_palette("#1473e6", "#0d66d0", bg, std::string("#ffffff"), std::nullopt,
                               disabled);
  task_prompt_save_btn_->set_palette("#1473e6", "#0d66d0", panel_fill, std::string("#ffffff"),
                                     std::nullopt, disabled);
  for (RoundedButton* button : {task_prompt_add_btn_.get(), task_prompt_delete_btn_.get()})
    button->set_palette(is_light ? "#e1e6eb" : "#353a40", is_light ? "#cfd6dd" : "#484f57",
                        panel_fill, std::string(is_light ? "#20252b" : "#ffffff"), std::nullopt,
                        disabled);
  for (RoundedButton* button :
       {task_resume_btn_.get(), task_pause_btn_.get(), task_stop_btn_.get()})
    button->set_palette(is_light ? "#e1e6eb" : "#353a40", is_light ? "#cfd6dd" : "#484f57", bg,
                        std::string(is_light ? "#20252b" : "#ffffff"), std::nullopt, disabled);
  // Each canvas gets its own background as well as a repaint, which brings the drawn card into
  // line with the new theme.
  for (std::size_t i = 0; i < task_style_cards_.size(); ++i) {
    task_style_cards_[i]->configure({{"-background", bg}});
    _paint_task_style_card(static_cast<int>(i));
  }
  _update_custom_prompt_state();
  _update_one_click_prompt_mode_state(/*restyle_only=*/true);
}

}  // namespace velmar
