// The task page's style box and prompt panel: style cards and selection, prompt rows, the
// prompt store, the custom prompt state and the prompt count.

#include <algorithm>
#include <cmath>

#include "base/path_text.h"
#include "base/text.h"
#include "platform/shell_open.h"
#include "tk/dialogs.h"
#include "visual_workspace/task_page.h"
#include "visual_workspace/task_page_parts.h"
#include "workspace_logic/entry_routes.h"
#include "workspace_logic/prompt_store.h"
#include "workspace_logic/workspace_palette.h"

namespace velmar {
namespace fs = std::filesystem;
using namespace task_page_parts;

// ---------------------------------------------------------------------------------------
// Style box and prompt panel

void TaskPage::build_style_box() {
  // Creates the row, the heading and the empty frame that style cards are gridded into. The
  // frame's <Configure> event drives the column count, so the cards flow again whenever the area
  // changes width.
  task_style_prompt_row_ = std::make_unique<tk::TtkFrame>(
      *task_left_panel_, tk::Options{{"-style", "PS.Workspace.TFrame"}});
  task_style_prompt_row_->grid(
      {{"-row", 2}, {"-column", 0}, {"-sticky", "ew"}, {"-pady", pad(0, 12)}});
  task_style_prompt_row_->grid_columnconfigure(0, {{"-weight", 1}});
  task_style_box_ = std::make_unique<tk::TtkFrame>(*task_style_prompt_row_,
                                                   tk::Options{{"-style", "PS.Workspace.TFrame"}});
  task_style_box_->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
  task_style_heading_ = std::make_unique<tk::TtkLabel>(
      *task_style_box_,
      tk::Options{
          {"-text", "✿  选择风格"}, {"-style", "PS.Workspace.TLabel"}, {"-font", font(12, true)}});
  task_style_heading_->pack({{"-fill", "x"}, {"-padx", 4}, {"-pady", pad(0, 5)}});
  task_style_frame_ = std::make_unique<tk::Frame>(
      *task_style_box_, tk::Options{{"-background", workspace_palette(light()).background},
                                    {"-bd", 0},
                                    {"-highlightthickness", 0}});
  task_style_frame_->pack({{"-fill", "x"}, {"-padx", 8}, {"-pady", 8}});
  task_style_frame_->bind(
      "<Configure>", [this](const tk::Event& event) { _layout_task_style_cards(event.width); });
}

// Repaints one card from nothing, so hover, selection and theme need no separate updates. The
// index is checked against the cards and again against the entry's styles, because the two lists
// are fetched separately and may differ in length.
void TaskPage::_paint_task_style_card(int index, bool hover) {
  if (index < 0 || static_cast<std::size_t>(index) >= task_style_cards_.size()) return;
  tk::Canvas& card = *task_style_cards_[static_cast<std::size_t>(index)];
  const std::vector<StyleDefinition> styles = task_style_definitions(entry());
  if (static_cast<std::size_t>(index) >= styles.size()) return;
  const StyleDefinition& style = styles[static_cast<std::size_t>(index)];
  const bool multi = task_style_select_mode_var.get() == "多选";
  // In multiple mode several cards can be marked, so the list decides; in single mode only
  // task_style_var counts.
  const bool selected =
      multi ? std::find(task_selected_style_indices.begin(), task_selected_style_indices.end(),
                        index) != task_selected_style_indices.end()
            : task_style_var.get() == index;
  const bool is_light = light();
  card.delete_items("all");
  const std::string fill =
      is_light ? (hover ? "#ffffff" : "#f7f7f7") : (hover ? "#353535" : "#292929");
  const std::string border =
      selected ? "#1473e6"
               : (is_light ? (hover ? "#9eb3c5" : "#cbd2d9") : (hover ? "#5b6672" : "#414141"));
  // The border is the visible rim of a larger filled shape: the body drawn next is 1 px smaller on
  // each side. The drawing order is therefore fixed, ring before body.
  card.create("polygon", RoundedPanel::rounded_points(1, 1, 209, 265, 12),
              {{"-smooth", true}, {"-fill", border}, {"-outline", ""}, {"-tags", "ring"}});
  card.create("polygon", RoundedPanel::rounded_points(2, 2, 208, 264, 11),
              {{"-smooth", true}, {"-fill", fill}, {"-outline", ""}, {"-tags", "body"}});
  // Index 0 is the custom prompt card throughout this page. It gets a plus badge and no picture is
  // looked up for it.
  if (index == 0) {
    card.create("oval", {75, 82, 135, 142},
                {{"-fill", "#d96f3f"}, {"-outline", ""}, {"-tags", "badge"}});
    card.create("text", {105, 112},
                {{"-text", "+"}, {"-fill", "#ffffff"}, {"-font", font(29)}, {"-tags", "badge"}});
  } else if (const tk::PhotoImage* picture = style_picture(style)) {
    // A picture 192 wide starting at 9 ends at 201, which leaves 9 px on both sides of a 210 px
    // card. The canvas refers to the picture by name only, so the cached PhotoImage must stay
    // alive while the card shows it.
    card.create("image", {9, 9},
                {{"-image", picture->name()}, {"-anchor", "nw"}, {"-tags", "picture"}});
  }
  card.create("text", {105, 229},
              {{"-text", style.name},
               {"-anchor", "center"},
               {"-width", 188},
               {"-fill", is_light ? "#20252b" : "#f4f6f8"},
               {"-font", font(10, true)},
               {"-tags", "name"}});
  card.create("oval", {10, 243, 24, 257},
              {{"-fill", selected ? "#1473e6" : fill},
               {"-outline", selected ? "#1473e6" : "#8c98a5"},
               {"-width", 2},
               {"-tags", "mark"}});
}

// Finds, and on first use decodes, the picture of a style; null means the card is drawn without
// one. No image name falls back to the category's thumbnail, a bare "a.png" becomes
// "tertiary/iron_art/a.png", and a name with a folder is used as it stands. Backslashes are turned
// first, so "x\a.png" counts as having a folder.
const tk::PhotoImage* TaskPage::style_picture(const StyleDefinition& style) {
  std::string relative = replace_all(style.image.value_or(""), "\\", "/");
  if (relative.empty())
    relative = "img2img_thumbs/" + task_category_key(entry()) + ".png";
  else if (!contains(relative, "/"))
    relative = "tertiary/iron_art/" + relative;
  const fs::path file = host_.asset_path(relative);
  std::error_code error;
  // The error_code form makes an unreadable path count as no file instead of throwing in the
  // middle of a repaint.
  if (file.empty() || !fs::is_regular_file(file, error)) return nullptr;
  // Keyed by the resolved path, so different spellings of one file share one decoded picture.
  const std::string key = path_text(fs::weakly_canonical(file, error));
  auto found = _task_style_image_cache.find(key);
  if (found == _task_style_image_cache.end()) {
    try {
      found = _task_style_image_cache.emplace(key, style_card_picture(interp(), file)).first;
    } catch (const Error&) {
      return nullptr;  // drawn without a picture; tried again at the next repaint
    }
  }
  // The cache keeps ownership; callers only borrow the pointer.
  return &found->second;
}

// Spreads the cards over a grid of one to eight columns. A width of 1100 gives 1094 / 216 = 5
// columns, so card 7 lands in row 1, column 2; from 1734 px on the limit of eight holds.
void TaskPage::_layout_task_style_cards(int width) {
  if (task_style_cards_.empty()) return;
  // A caller without an event passes 0 or less and gets the frame's present width, but at least
  // 200, since a frame not laid out yet reports 1.
  if (width <= 0) width = std::max(200, task_style_frame_->winfo_width());
  // Columns as many as fit: each card 210 wide plus 3 px on either side.
  const int columns = std::max(1, std::min(8, (width - 6) / 216));
  const std::string bg = workspace_palette(light()).background;
  for (std::size_t i = 0; i < task_style_cards_.size(); ++i) {
    task_style_cards_[i]->configure({{"-background", bg}});
    task_style_cards_[i]->grid({{"-row", static_cast<int>(i) / columns},
                                {"-column", static_cast<int>(i) % columns},
                                {"-padx", 3},
                                {"-pady", 4}});
  }
}

// Applies a click on a style card: it saves the typed prompts, changes the selection, refills the
// boxes, then refreshes whatever depends on the selection. The steps read each other's results
// through the page's members, so their order has to be kept.
void TaskPage::_select_task_style(int index) {
  _hide_prompt_popup();
  // Must come before the selection changes. The boxes are cleared for any other style, and this
  // copy is what brings typed prompts back on return to card 0.
  if (task_style_var.get() == 0) _custom_prompt_cache = _task_custom_prompt_values();
  if (task_style_select_mode_var.get() == "多选" && index != 0) {
    std::vector<int> picked = task_selected_style_indices;
    // The custom card cannot be combined with others, so it leaves the selection as soon as a real
    // style is picked.
    std::erase(picked, 0);
    if (std::find(picked.begin(), picked.end(), index) != picked.end())
      std::erase(picked, index);
    else
      picked.push_back(index);
    // The last remaining style cannot be switched off. From {2, 5} a click on 5 leaves {2};
    // another click on 2 leaves {2} again.
    if (picked.empty()) picked = {index};
    task_selected_style_indices = picked;
  } else {
    task_selected_style_indices = {index};
  }
  // The most recent pick stands for the whole selection wherever one index is needed. It is set
  // before the boxes are filled because _set_prompt_boxes reads it to decide on the delete button.
  task_style_var.set(task_selected_style_indices.back());
  if (index == 0) {
    // The cache wins as soon as it has entries, even blank ones, so clearing every box is not
    // undone by the file. The store is read only when the custom prompts have not been cached yet;
    // without a host function the path is empty.
    _set_prompt_boxes(
        !_custom_prompt_cache.empty()
            ? _custom_prompt_cache
            : saved_prompts(
                  read_prompt_store(host_.saved_prompts_file ? host_.saved_prompts_file()
                                                             : fs::path())
                      .store,
                  task_prompt_store_key(task_category_key(entry()), current_playbook_name, "")));
  } else {
    // An empty list blanks the boxes and trims them back to ten rows.
    _set_prompt_boxes({});
  }
  // All cards are repainted, as those that lost the selection must lose their blue border too.
  for (std::size_t i = 0; i < task_style_cards_.size(); ++i)
    _paint_task_style_card(static_cast<int>(i));
  // The custom state comes first and disables the count for built-in styles; the mode state then
  // enables it again where the entry allows a count. The summary goes last because it reads the
  // final number.
  _update_custom_prompt_state();
  _update_one_click_prompt_mode_state();
  _update_task_prompt_summary();
  // The hot-element group depends on the selected style's name, so the visible parameters may have
  // changed.
  after_idle([this] { _layout_task_params(); });
}

// Switching between single and multiple mode keeps just the current style. With {2, 5, 3}
// selected, only 3 remains, the last one picked. A negative index becomes 0, the custom card.
void TaskPage::_change_task_style_select_mode() {
  task_selected_style_indices = {std::max<int>(0, static_cast<int>(task_style_var.get()))};
  for (std::size_t i = 0; i < task_style_cards_.size(); ++i)
    _paint_task_style_card(static_cast<int>(i));
  _update_task_prompt_summary();
}

/// A plain frame of the prompt panel: its fill, no border, no highlight ring.
static std::unique_ptr<tk::Frame> prompt_panel_frame(tk::Widget& parent) {
  return std::make_unique<tk::Frame>(
      parent, tk::Options{{"-background", "#292929"}, {"-bd", 0}, {"-highlightthickness", 0}});
}

// Tk does not pass a wheel event up to the parent widget, so each surface of the panel needs its
// own binding or the page would stop scrolling over it. X11 reports the wheel as buttons 4 and 5,
// hence three events.
void TaskPage::bind_prompt_wheel(tk::Widget& widget) {
  for (const char* wheel : {"<MouseWheel>", "<Button-4>", "<Button-5>"})
    widget.bind(wheel, [this](const tk::Event& event) { return _scroll_task_canvas(event); });
}

// Decides who scrolls, the text or the page. yview gives the visible part as two fractions, for
// example 0.0 and 0.5 when the top half shows; text_keeps_wheel judges from these and the
// direction, and otherwise the event goes to the page.
tk::EventResult TaskPage::wheel_prompt_text(tk::Text& text, const tk::Event& event) {
  const std::vector<std::string> view = text.call({"yview"}).as_strings();
  const bool down = wheel_goes_down(event.button, event.delta);
  if (view.size() == 2 && text_keeps_wheel(std::stod(view[0]), std::stod(view[1]), down)) {
    // One line a wheel step: a row shows two.
    text.call({"yview", "scroll", down ? 1 : -1, "units"});
    // Stops the Text widget's built-in wheel binding as well, which would scroll a second time.
    return tk::EventResult::stop;
  }
  return _scroll_task_canvas(event);
}

// Lays out the header, ten rows and the footer, the list taking the spare height. It must run
// before the methods that fill, count or restyle the rows, as they use the panel and its buttons
// without a null check.
void TaskPage::build_prompt_panel() {
  // 1200 is the height for ten rows; _resize_task_prompt_panel starts from the same number, so the
  // two must change together.
  task_prompt_panel_ = std::make_unique<RoundedPanel>(*task_columns_, 1200, "#292929", "#414141");
  task_prompt_panel_->grid({{"-row", 0}, {"-column", 1}, {"-sticky", "new"}, {"-padx", pad(7, 0)}});
  custom_prompt_frame_ = &task_prompt_panel_->inner();
  custom_prompt_frame_->grid_columnconfigure(0, {{"-weight", 1}});
  custom_prompt_frame_->grid_rowconfigure(1, {{"-weight", 1}});
  auto header = prompt_panel_frame(*custom_prompt_frame_);
  header->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "ew"}, {"-pady", pad(0, 9)}});
  header->grid_columnconfigure(0, {{"-weight", 1}});
  auto title = std::make_unique<tk::Label>(*header, tk::Options{{"-text", "✎  提示词列表"},
                                                                {"-background", "#292929"},
                                                                {"-foreground", "#f4f6f8"},
                                                                {"-font", font(13, true)}});
  title->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "w"}});
  auto note = std::make_unique<tk::Label>(*header, tk::Options{{"-text", "固定10条，可继续新增"},
                                                               {"-background", "#292929"},
                                                               {"-foreground", "#929aa3"},
                                                               {"-font", font(9)}});
  note->grid({{"-row", 0}, {"-column", 1}, {"-sticky", "e"}});
  task_prompt_scroll_wrap_ = prompt_panel_frame(*custom_prompt_frame_);
  task_prompt_scroll_wrap_->grid({{"-row", 1}, {"-column", 0}, {"-sticky", "nsew"}});
  task_prompt_scroll_wrap_->grid_columnconfigure(0, {{"-weight", 1}});
  task_prompt_scroll_wrap_->grid_rowconfigure(0, {{"-weight", 1}});
  task_prompt_list_ = prompt_panel_frame(*task_prompt_scroll_wrap_);
  task_prompt_list_->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
  task_prompt_list_->grid_columnconfigure(0, {{"-weight", 1}});
  for (int i = 0; i < 10; ++i) _append_task_prompt_row();
  // Set only after the first ten rows: _append_task_prompt_row reads it to tell them from rows
  // added later.
  prompt_rows_built_ = true;
  auto footer = prompt_panel_frame(*custom_prompt_frame_);
  footer->grid({{"-row", 2}, {"-column", 0}, {"-sticky", "ew"}, {"-pady", pad(9, 0)}});
  footer->grid_columnconfigure(0, {{"-weight", 1}});
  task_prompt_hint_label_ = std::make_unique<tk::Label>(
      *footer, tk::Options{{"-textvariable", task_prompt_hint_var.name()},
                           {"-background", "#292929"},
                           {"-foreground", "#c7cdd4"},
                           {"-font", font(9)}});
  task_prompt_hint_label_->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "w"}});
  RoundedButtonOptions small;
  small.width = 112;
  small.height = 34;
  small.bg = "#1473e6";
  small.active = "#0d66d0";
  small.radius = 8;
  task_prompt_save_btn_ = std::make_unique<RoundedButton>(
      *footer, "保存提示词", [this] { _save_task_prompts(); }, small);
  small.bg = "#353a40";
  small.active = "#484f57";
  task_prompt_add_btn_ = std::make_unique<RoundedButton>(
      *footer, "新增提示词", [this] { _add_task_prompt(); }, small);
  task_prompt_delete_btn_ = std::make_unique<RoundedButton>(
      *footer, "删除提示词", [this] { _delete_task_prompt(); }, small);
  // Read from the left the footer shows delete, add, save; the weight on column 0 pushes all three
  // to the right edge.
  task_prompt_save_btn_->grid(
      {{"-row", 0}, {"-column", 3}, {"-sticky", "e"}, {"-padx", pad(8, 0)}});
  task_prompt_add_btn_->grid({{"-row", 0}, {"-column", 2}, {"-sticky", "e"}, {"-padx", pad(8, 0)}});
  task_prompt_delete_btn_->grid({{"-row", 0}, {"-column", 1}, {"-sticky", "e"}});
  // Ten rows are the minimum, so there is nothing to delete yet.
  task_prompt_delete_btn_->set_enabled(false);
  bind_prompt_wheel(*task_prompt_scroll_wrap_);
  bind_prompt_wheel(*task_prompt_list_);
  // The plain pointers are taken before the moves below, after which these locals are null. The
  // widgets then live as long as prompt_panel_widgets_.
  task_prompt_header_ = header.get();
  task_prompt_footer_ = footer.get();
  task_prompt_title_label_ = title.get();
  task_prompt_limit_label_ = note.get();
  prompt_panel_widgets_.push_back(std::move(title));
  prompt_panel_widgets_.push_back(std::move(note));
  prompt_panel_widgets_.push_back(std::move(header));
  prompt_panel_widgets_.push_back(std::move(footer));
}

// Adds one row at the end and returns its text widget, which stays valid until that row is
// removed. It does not resize the panel or update the count; callers do that after their last row.
tk::Text& TaskPage::_append_task_prompt_row() {
  const std::size_t n = task_prompt_texts_.size();
  // True while build_prompt_panel is still making the first ten rows. Those start in the dark
  // colours and are restyled by _update_custom_prompt_state; later rows take the current theme at
  // once.
  const bool built = !prompt_rows_built_;
  const RowColours colours = built ? row_colours(true, false) : row_colours(true, light());
  PromptRow row;
  row.card =
      std::make_unique<RoundedPanel>(*task_prompt_list_, 72, colours.fill, colours.border, 5, 4);
  row.card->grid(
      {{"-row", static_cast<int>(n)}, {"-column", 0}, {"-sticky", "nsew"}, {"-pady", 4}});
  // The shared uniform group keeps all rows equally high. Rows added later also get a minimum of
  // 72, the height of a card.
  task_prompt_list_->grid_rowconfigure(
      static_cast<int>(n),
      built ? tk::Options{{"-weight", 1}, {"-uniform", "prompt_rows"}}
            : tk::Options{{"-weight", 1}, {"-uniform", "prompt_rows"}, {"-minsize", 72}});
  tk::Frame& inner = row.card->inner();
  inner.grid_columnconfigure(1, {{"-weight", 1}});
  inner.grid_rowconfigure(0, {{"-weight", 1}});
  row.number = std::make_unique<tk::Label>(inner, tk::Options{{"-text", two_digits(n + 1)},
                                                              {"-width", 3},
                                                              {"-background", colours.fill},
                                                              {"-foreground", colours.number},
                                                              {"-font", font(9, true)}});
  row.number->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "ns"}, {"-padx", pad(3, 0)}});
  auto text = std::make_unique<tk::Text>(inner, tk::Options{{"-height", 2},
                                                            {"-wrap", "word"},
                                                            {"-undo", true},
                                                            {"-background", colours.fill},
                                                            {"-foreground", colours.text_fg},
                                                            {"-insertbackground", colours.number},
                                                            {"-relief", "flat"},
                                                            {"-borderwidth", 0},
                                                            {"-highlightthickness", 0},
                                                            {"-padx", 10},
                                                            {"-pady", 8},
                                                            {"-font", font(10)}});
  text->grid({{"-row", 0}, {"-column", 1}, {"-sticky", "nsew"}});
  // On release the key's character is already in the text, so the count sees the new content.
  text->bind("<KeyRelease>", [this] { _update_task_prompt_summary(); });
  // The index is captured by value. It stays right because rows are removed only from the end, so
  // no row ever changes its position.
  const int row_index = static_cast<int>(n);
  // Any change of the row's text (typing, pasting, undo, a fill) reaches its open popup.
  text->bind("<<Modified>>", [this, row_index] { _sync_prompt_popup_from_row(row_index); });
  text->bind("<Enter>", [this, row_index] { _schedule_prompt_popup(row_index); });
  text->bind("<Leave>", [this] { _schedule_hide_prompt_popup(); });
  // An overflowing text scrolls itself before the page does.
  tk::Text* wheeled = text.get();
  for (const char* wheel : {"<MouseWheel>", "<Button-4>", "<Button-5>"}) {
    text->bind(wheel, [this, wheeled](const tk::Event& event) {
      return wheel_prompt_text(*wheeled, event);
    });
  }
  bind_prompt_wheel(*row.number);
  tk::Text* field = text.get();
  const auto focus_text = [field] { field->focus_set(); };
  // The number and the card's margins act as part of the field: a click there puts the cursor into
  // the text.
  row.number->bind("<Button-1>", focus_text);
  bind_prompt_wheel(*row.card);
  bind_prompt_wheel(inner);
  row.card->bind("<Button-1>", focus_text, tk::BindMode::add);
  inner.bind("<Button-1>", focus_text, tk::BindMode::add);
  // Taken before the move, after which text is null.
  tk::Text& added = *text;
  task_prompt_texts_.push_back(std::move(text));
  task_prompt_rows_.push_back(std::move(row));
  // The card was made with the fill and border only; this also matches the canvas behind its
  // rounded corners to the theme.
  if (!built)
    task_prompt_rows_.back().card->set_palette(light() ? "#ffffff" : "#292929", colours.fill,
                                               colours.border);
  return added;
}

// Each row past ten adds 80 px: a card of 72 plus 4 px of padding above and below. Twelve rows
// give 1200 + 160 = 1360.
void TaskPage::_resize_task_prompt_panel() {
  const int n = static_cast<int>(task_prompt_texts_.size());
  task_prompt_panel_->configure({{"-height", 1200 + 80 * std::max(0, n - 10)}});
}

// Works only while the custom card is selected. The delete button can be enabled without a check,
// since ten rows plus one is always above the minimum.
void TaskPage::_add_task_prompt() {
  if (task_style_var.get() != 0) return;
  tk::Text& text = _append_task_prompt_row();
  _update_task_prompt_summary();
  _resize_task_prompt_panel();
  task_prompt_delete_btn_->set_enabled(true);
  text.focus_set();
  // The scroll region is measured at idle time, after the taller panel has been laid out.
  after_idle([this] { _update_task_scrollregion(); });
}

// Removes the last row, not the focused one, and never goes below ten.
void TaskPage::_delete_task_prompt() {
  if (task_style_var.get() != 0 || task_prompt_texts_.size() <= 10) return;
  const int row = static_cast<int>(task_prompt_texts_.size()) - 1;
  // A popup showing this row must close before the text it mirrors is destroyed.
  if (prompt_popup_index_ && *prompt_popup_index_ >= row) _hide_prompt_popup();
  // The text is a child of the card's inner frame, and Tk destroys children with their parent, so
  // the child goes first.
  task_prompt_texts_.pop_back();
  task_prompt_rows_.pop_back();
  // Tk's grid remembers the settings of an empty row; without this reset its weight and minimum
  // height would leave a gap.
  task_prompt_list_->grid_rowconfigure(row, {{"-weight", 0}, {"-minsize", 0}, {"-uniform", ""}});
  const auto rows = static_cast<long long>(task_prompt_texts_.size());
  // The count may not exceed the rows: with 11 rows and a count of 11 it drops to 10. Text that is
  // no number counts as 1 here and is left alone.
  if (read_count(task_prompt_count_var.text()).value_or(1) > rows) task_prompt_count_var.set(rows);
  _custom_prompt_cache = _task_custom_prompt_values();
  _resize_task_prompt_panel();
  task_prompt_delete_btn_->set_enabled(task_prompt_texts_.size() > 10);
  _update_task_prompt_summary();
  after_idle([this] { _update_task_scrollregion(); });
}

// Makes the rows match the given prompts and sets the count to the number that are not blank. For
// {"a", "", "b"} there are ten rows, the second stays empty and the count becomes 2; an empty list
// gives ten blank rows and a count of 1.
void TaskPage::_set_prompt_boxes(const std::vector<std::string>& values) {
  const std::size_t wanted = std::max<std::size_t>(10, values.size());
  // Surplus rows go from the end with the same steps as in _delete_task_prompt: popup, text, card,
  // grid row.
  while (task_prompt_texts_.size() > wanted) {
    const int row = static_cast<int>(task_prompt_texts_.size()) - 1;
    if (prompt_popup_index_ && *prompt_popup_index_ >= row) _hide_prompt_popup();
    task_prompt_texts_.pop_back();
    task_prompt_rows_.pop_back();
    task_prompt_list_->grid_rowconfigure(row, {{"-weight", 0}, {"-minsize", 0}, {"-uniform", ""}});
  }
  while (task_prompt_texts_.size() < wanted) _append_task_prompt_row();
  long long filled = 0;
  for (std::size_t i = 0; i < task_prompt_texts_.size(); ++i) {
    tk::Text& text = *task_prompt_texts_[i];
    const std::string state = text.cget("-state").str();
    // A disabled Text ignores inserts and deletes even from code, so it is opened for the change
    // and put back afterwards.
    text.configure({{"-state", "normal"}});
    text.erase("1.0", "end");
    if (i < values.size()) {
      text.insert("1.0", values[i]);
      if (!strip(values[i]).empty()) ++filled;
    }
    text.configure({{"-state", state}});
  }
  task_prompt_count_var.set(std::max(1LL, filled));
  _resize_task_prompt_panel();
  task_prompt_delete_btn_->set_enabled(task_style_var.get() == 0 && task_prompt_texts_.size() > 10);
}

// One stripped value per row, blanks included, so a value's position is its row number. "end-1c"
// leaves out the newline Tk keeps at the end of every Text.
std::vector<std::string> TaskPage::_task_custom_prompt_values() {
  std::vector<std::string> values;
  for (const auto& text : task_prompt_texts_) values.push_back(strip(text->get("1.0", "end-1c")));
  return values;
}

// The same values without the blank ones, for counting the prompts really written; positions no
// longer match the rows.
std::vector<std::string> TaskPage::_task_custom_prompts() {
  std::vector<std::string> values = _task_custom_prompt_values();
  std::erase_if(values, [](const std::string& v) { return v.empty(); });
  return values;
}

// Stores all rows, blank ones too, so each prompt returns to its row. Nothing happens unless the
// custom card is selected.
void TaskPage::_save_task_prompts() {
  if (task_style_var.get() != 0) return;
  const std::vector<std::string> values = _task_custom_prompt_values();
  // Cached before the write, so a failed save does not cost the text in the boxes.
  _custom_prompt_cache = values;
  const std::vector<StyleDefinition> styles = task_style_definitions(entry());
  const std::string key = task_category_key(entry());
  // Only one-click categories add a style name to the store key; other categories and an empty
  // style list use an empty name.
  const std::string style =
      catalog::is_one_click_category(key) && !styles.empty()
          ? styles[static_cast<std::size_t>(
                       clamp_style_index(static_cast<int>(task_style_var.get()), styles.size()))]
                .name
          : "";
  try {
    // Throws Error when the prompts cannot be written; the user then sees the reason, and the
    // success status below is not set.
    save_task_prompts(host_.saved_prompts_file(),
                      task_prompt_store_key(key, current_playbook_name, style), values,
                      host_.clock != nullptr ? *host_.clock : real_clock(), host_.log_line);
  } catch (const Error& error) {
    tk::dialogs().message_box(nullptr, tk::MessageKind::error, std::string(kPromptSaveFailedTitle),
                              error.what());
    return;
  }
  task_status_var.set("提示词已保存");
  tk::dialogs().message_box(nullptr, tk::MessageKind::info, "保存成功",
                            "当前入口的提示词已保存，更新安装后仍会保留。");
}

// Opens the prompt boxes for the custom card and locks and recolours them for any other style.
// Both build_params and build_prompt_panel must have run, because the count spinbox and the
// buttons are used unchecked.
void TaskPage::_update_custom_prompt_state() {
  const bool enabled = task_style_var.get() == 0;
  const RowColours colours = row_colours(enabled, light());
  for (std::size_t i = 0; i < task_prompt_texts_.size(); ++i) {
    tk::Text& text = *task_prompt_texts_[i];
    text.configure({{"-state", enabled ? "normal" : "disabled"},
                    {"-background", colours.text_bg},
                    {"-foreground", colours.text_fg}});
    if (i < task_prompt_rows_.size()) {
      PromptRow& row = task_prompt_rows_[i];
      row.card->set_palette(colours.canvas, colours.fill, colours.border);
      row.number->configure({{"-background", colours.fill}, {"-foreground", colours.number}});
      // Overrides the background set above, so the text blends into its card.
      text.configure({{"-background", colours.fill}});
    }
  }
  task_prompt_count_spin_->configure({{"-state", enabled ? "normal" : "disabled"}});
  task_prompt_save_btn_->set_enabled(enabled);
  task_prompt_add_btn_->set_enabled(enabled);
  task_prompt_delete_btn_->set_enabled(enabled && task_prompt_texts_.size() > 10);
  task_prompt_panel_->grid();
  // When the columns stand side by side, 7 px here and 7 px on the prompt panel form the gap
  // between them; stacked columns need none.
  task_left_panel_->grid(
      {{"-columnspan", 1}, {"-padx", pad(0, task_columns_side_by_side() ? 7 : 0)}});
}

// Lets task_count_mode decide whether the count can be edited, how high it may go and whether it
// changes. With restyle_only just the enabled state is renewed, so a theme change does not touch
// the user's number.
void TaskPage::_update_one_click_prompt_mode_state(bool restyle_only) {
  const CountMode mode =
      task_count_mode(entry(), static_cast<int>(task_style_var.get()), task_prompt_count_var.text(),
                      static_cast<int>(_task_custom_prompts().size()),
                      var_text(vars().builtin_prompt_kind), _last_builtin_multi_count);
  task_prompt_count_spin_->configure({{"-state", mode.enabled ? "normal" : "disabled"}});
  if (restyle_only) return;
  task_prompt_count_spin_->configure({{"-from", 1}, {"-to", mode.upper}});
  // Handed back in at the next call, which is how a count for the multiple kind can outlast a
  // switch to another kind.
  _last_builtin_multi_count = mode.last_multi_count;
  // Set after the new range; an empty value leaves the present count alone.
  if (mode.count) task_prompt_count_var.set(*mode.count);
}

// Recomputes the hint from the typed count and the filled rows. It may correct the count, the same
// variable whose write trace calls this method.
void TaskPage::_update_task_prompt_summary() {
  const PromptSummary summary = task_prompt_summary(
      entry(), static_cast<int>(task_style_var.get()), task_prompt_count_var.text(),
      static_cast<int>(_task_custom_prompts().size()), var_text(vars().builtin_prompt_kind));
  if (summary.new_count) task_prompt_count_var.set(*summary.new_count);
  task_prompt_hint_var.set(summary.text);
}

// Gathers the names that can mark a hot-element entry: the category's title, the playbook and the
// style. The category index is checked first, because a negative or too large one means there is
// no title to add.
bool TaskPage::_is_hot_element_redraw() {
  std::vector<std::string> texts;
  const auto& rows = tables_->IMG2IMG_METHODS;
  if (current_img2img_category >= 0 &&
      static_cast<std::size_t>(current_img2img_category) < rows.size())
    texts.push_back(rows[static_cast<std::size_t>(current_img2img_category)].title);
  texts.push_back(current_playbook_name);
  texts.push_back(_selected_style_name());
  return names_hot_element(texts);
}

std::string TaskPage::_selected_style_name() {
  try {
    const std::vector<StyleDefinition> styles = task_style_definitions(entry());
    if (!styles.empty())
      return styles[static_cast<std::size_t>(
                        clamp_style_index(static_cast<int>(task_style_var.get()), styles.size()))]
          .name;
  } catch (const std::exception&) {
    // A category index outside the table or an unreadable choice: no style name.
  }
  return {};
}

}  // namespace velmar
