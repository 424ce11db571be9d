#include "visual_workspace/task_page.h"

#include <algorithm>
#include <cmath>

#include "base/path_text.h"
#include "base/text.h"
#include "platform/shell_open.h"
#include "tk/dialogs.h"
#include "visual_workspace/prompt_store.h"

namespace velmar {
namespace fs = std::filesystem;
namespace {

const char* const kYaHei = "Microsoft YaHei UI";

tk::Value font(int size, bool bold = false) {
  tk::Value::List words{kYaHei, size};
  if (bold) words.emplace_back("bold");
  return tk::Value::list(words);
}

tk::Value value_list(const std::vector<std::string>& items) {
  tk::Value::List words(items.begin(), items.end());
  return tk::Value::list(words);
}

tk::Value pad(int a, int b) { return tk::Value::list({a, b}); }

const std::vector<std::string> kRatios = {"1:1 · 方",  "5:4 · 横",      "4:3 · 横",    "3:2 · 横",
                                          "16:9 · 横", "2:1 · 横",      "21:9 · 超宽", "3:1 · 超宽",
                                          "4:5 · 竖",  "3:4 · 竖",      "2:3 · 竖",    "9:16 · 竖",
                                          "1:2 · 竖",  "9:21 · 竖超宽", "1:3 · 竖"};
const std::vector<std::string> kLanguages = {"English",  "中文",      "日本語",     "Deutsch",
                                             "Français", "Español",   "Italiano",   "한국어",
                                             "العربية",  "Português", "Nederlands", "Русский"};

/// The colours of a prompt row: text background, text, card canvas, card fill, border,
/// number.
struct RowColours {
  const char* text_bg;
  const char* text_fg;
  const char* canvas;
  const char* fill;
  const char* border;
  const char* number;
};

RowColours row_colours(bool custom, bool light) {
  if (custom && light) return {"#ffffff", "#20252b", "#ffffff", "#ffffff", "#c6ced7", "#20252b"};
  if (custom) return {"#232323", "#f2f2f2", "#292929", "#232323", "#414141", "#ffffff"};
  if (light) return {"#e3e5e8", "#7b838b", "#ffffff", "#e1e4e8", "#c2c8cf", "#737b84"};
  return {"#303236", "#8d949c", "#292929", "#34373c", "#50555c", "#c7cbd0"};
}

std::string two_digits(std::size_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

bool pointer_inside(int x, int y, int left, int top, int width, int height) {
  return left <= x && x < left + width && top <= y && y < top + height;
}

int task_wheel_units(int button, int delta) {
  if (button == 4) return -3;
  if (button == 5) return 3;
  if (delta == 0) return 0;
  int n = delta / 120;
  if (n == 0) n = 1;
  const int m = std::clamp(std::abs(n), 1, 3);
  return delta > 0 ? -m : m;
}

TaskPage::TaskPage(tk::Widget& page, TaskPageHost host)
    : tk::TimerOwner(host.root.interp()),
      task_style_var(host.root.interp(), 0),
      task_style_select_mode_var(host.root.interp(), "单选"),
      task_status_var(host.root.interp()),
      task_reference_dir_var(host.root.interp()),
      task_prompt_count_var(host.root.interp(), 1),
      task_prompt_hint_var(host.root.interp(), "已填写 0 条 · 本次使用前 10 条"),
      task_progress_background_var(host.root.interp(), "后台等待：0"),
      task_progress_percent_var(host.root.interp(), "0%"),
      host_(std::move(host)) {
  if (host_.entry_tables) tables_ = host_.entry_tables();
  build_skeleton(page);
  build_folder_cards();
  build_style_box();
  build_prompt_panel();
  build_params();
  build_actions();
  build_preview();
  _bind_task_mousewheel(task_canvas_->path());
  task_holder_->bind_all(
      "<Button-1>",
      [this](const tk::Event& event) { _dismiss_prompt_popup_on_click(event.widget); },
      tk::BindMode::add);
  std::weak_ptr<bool> life = alive_;
  host_.root.bind(
      "<FocusOut>",
      [this, life] {
        if (life.lock()) _dismiss_prompt_popup_on_deactivate();
      },
      tk::BindMode::add);
}

TaskPage::~TaskPage() {
  alive_.reset();
  if (background_var_ != nullptr) background_var_->trace_remove(background_trace_);
  _hide_prompt_popup();
  cancel_timers();
}

bool TaskPage::light() const { return host_.light_theme && host_.light_theme(); }

std::string TaskPage::var_name(std::string_view name) {
  tk::Variable* variable = host_.variable ? host_.variable(name) : nullptr;
  return variable != nullptr ? variable->name() : "";
}

std::string TaskPage::var_text(std::string_view name) {
  tk::Variable* variable = host_.variable ? host_.variable(name) : nullptr;
  return variable != nullptr ? variable->text() : "";
}

void TaskPage::set_var(std::string_view name, const std::string& value) {
  const std::string global = var_name(name);
  if (!global.empty()) interp().call({"set", "::" + global, value});
}

std::vector<std::string> TaskPage::box_values(std::string_view box,
                                              std::vector<std::string> fallback) {
  if (!host_.box_values) return fallback;
  std::vector<std::string> values = host_.box_values(box);
  return values.empty() ? fallback : values;
}

TaskEntry TaskPage::entry() const {
  return {&tables_,
          host_.maps,
          &catalog::fixed_tables(),
          current_img2img_category,
          current_playbook_index,
          current_playbook_name};
}

// ---------------------------------------------------------------------------------------
// Frame and scrolling

void TaskPage::build_skeleton(tk::Widget& page) {
  const std::string bg = light() ? "#ececec" : "#1b1b1b";
  header_ = std::make_unique<tk::TtkFrame>(page, tk::Options{{"-style", "PS.Workspace.TFrame"}});
  header_->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "ew"}, {"-pady", pad(0, 8)}});
  RoundedButtonOptions back;
  back.width = 152;
  back.height = 36;
  back.bg = "#30343a";
  back.active = "#414851";
  back.radius = 9;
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
  task_canvas_->configure({{"-yscrollcommand", task_scroll_->path() + " set"}});
  task_inner_ =
      std::make_unique<tk::TtkFrame>(*task_canvas_, tk::Options{{"-style", "PS.Workspace.TFrame"}});
  task_inner_->grid_columnconfigure(0, {{"-weight", 1}});
  task_inner_->grid_rowconfigure(0, {{"-weight", 1}});
  task_window_ =
      task_canvas_->create("window", {0, 0}, {{"-window", task_inner_->path()}, {"-anchor", "nw"}});
  task_columns_ =
      std::make_unique<tk::TtkFrame>(*task_inner_, tk::Options{{"-style", "PS.Workspace.TFrame"}});
  task_columns_->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}, {"-pady", pad(0, 12)}});
  task_columns_->grid_columnconfigure(0, {{"-weight", 60}, {"-uniform", "task_columns"}});
  task_columns_->grid_columnconfigure(1, {{"-weight", 40}, {"-uniform", "task_columns"}});
  task_columns_->grid_rowconfigure(0, {{"-weight", 1}, {"-minsize", 1200}});
  task_left_panel_ = std::make_unique<tk::TtkFrame>(*task_columns_,
                                                    tk::Options{{"-style", "PS.Workspace.TFrame"}});
  task_left_panel_->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}, {"-padx", pad(0, 7)}});
  task_left_panel_->grid_columnconfigure(0, {{"-weight", 1}});
  task_left_panel_->grid_rowconfigure(5, {{"-weight", 1}});

  task_inner_->bind("<Configure>", [this] { _update_task_scrollregion(); });
  task_canvas_->bind("<Configure>", [this](const tk::Event& event) {
    task_canvas_->itemconfigure(task_window_, {{"-width", event.width}});
    after_idle([this] { _update_task_scrollregion(); });
  });
}

void TaskPage::_update_task_scrollregion() {
  const int width = std::max(task_canvas_->winfo_width(), task_inner_->winfo_reqwidth());
  const int height = std::max(task_canvas_->winfo_height(), task_inner_->winfo_reqheight());
  task_canvas_->configure({{"-scrollregion", tk::Value::list({0, 0, width, height})}});
  if (!task_scroll_) return;
  if (task_inner_->winfo_reqheight() > task_canvas_->winfo_height() + 3) {
    task_scroll_->grid();
  } else {
    task_canvas_->call({"yview", "moveto", 0.0});
    task_scroll_->grid_remove();
  }
}

tk::EventResult TaskPage::_scroll_task_canvas(const tk::Event& event) {
  const int units = task_wheel_units(event.button, event.delta);
  if (units != 0) task_canvas_->call({"yview", "scroll", units, "units"});
  if (units < 0) {
    const std::vector<std::string> view = task_canvas_->call({"yview"}).as_strings();
    if (!view.empty() && std::stod(view[0]) <= 0.002) task_canvas_->call({"yview", "moveto", 0.0});
  }
  return tk::EventResult::stop;
}

tk::Widget& TaskPage::widget_at(const std::string& path) {
  static thread_local std::unique_ptr<tk::Widget> handle;
  handle = tk::Widget::reference(interp(), path);
  return *handle;
}

void TaskPage::_bind_task_mousewheel(const std::string& path) {
  std::vector<std::string> pending{path};
  while (!pending.empty()) {
    const std::string current = pending.back();
    pending.pop_back();
    tk::Widget& widget = widget_at(current);
    for (const char* wheel : {"<MouseWheel>", "<Button-4>", "<Button-5>"})
      widget.bind(
          wheel, [this](const tk::Event& event) { return _scroll_task_canvas(event); },
          tk::BindMode::add);
    std::vector<std::string> children = widget.winfo_children();
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
}

// ---------------------------------------------------------------------------------------
// Folder cards

TaskPage::FolderCard TaskPage::build_folder_card(tk::Widget& parent, const std::string& title,
                                                 const std::string& hint,
                                                 const std::string& variable_name,
                                                 std::function<void()> browse,
                                                 std::function<void()> open) {
  FolderCard card;
  card.panel = std::make_unique<RoundedPanel>(parent, 138);
  tk::Frame& inner = card.panel->inner();
  inner.grid_columnconfigure(0, {{"-weight", 1}});
  auto heading = std::make_unique<tk::Label>(inner, tk::Options{{"-text", "▰  " + title},
                                                                {"-background", card.panel->fill()},
                                                                {"-foreground", "#d96f3f"},
                                                                {"-font", font(11, true)},
                                                                {"-anchor", "w"}});
  heading->grid({{"-row", 0}, {"-column", 0}, {"-columnspan", 3}, {"-sticky", "ew"}});
  auto note = std::make_unique<tk::Label>(inner, tk::Options{{"-text", hint},
                                                             {"-background", card.panel->fill()},
                                                             {"-foreground", "#929aa3"},
                                                             {"-font", font(9)},
                                                             {"-anchor", "w"}});
  note->grid(
      {{"-row", 1}, {"-column", 0}, {"-columnspan", 3}, {"-sticky", "ew"}, {"-pady", pad(2, 8)}});
  const tk::Variable* variable = variable_name == "task_reference_dir_var"
                                     ? static_cast<tk::Variable*>(&task_reference_dir_var)
                                     : (host_.variable ? host_.variable(variable_name) : nullptr);
  if (variable != nullptr) {
    card.entry = std::make_unique<RoundedEntry>(inner, *variable);
    card.entry->grid({{"-row", 2}, {"-column", 0}, {"-sticky", "ew"}});
  }
  RoundedButtonOptions blue;
  blue.width = 72;
  blue.height = 34;
  blue.bg = "#1473e6";
  blue.active = "#0d66d0";
  auto browse_btn = std::make_unique<RoundedButton>(inner, "浏览", std::move(browse), blue);
  browse_btn->grid({{"-row", 2}, {"-column", 1}, {"-padx", pad(8, 0)}});
  card.browse = browse_btn.get();
  card.widgets.push_back(std::move(heading));
  card.widgets.push_back(std::move(note));
  card.widgets.push_back(std::move(browse_btn));
  if (open) {
    blue.width = 104;
    auto open_btn = std::make_unique<RoundedButton>(inner, "打开文件夹", std::move(open), blue);
    open_btn->grid({{"-row", 2}, {"-column", 2}, {"-padx", pad(8, 0)}});
    card.widgets.push_back(std::move(open_btn));
  }
  return card;
}

void TaskPage::build_folder_cards() {
  folder_row_ = std::make_unique<tk::TtkFrame>(*task_left_panel_,
                                               tk::Options{{"-style", "PS.Workspace.TFrame"}});
  folder_row_->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "ew"}, {"-pady", pad(0, 14)}});
  folder_row_->grid_columnconfigure(0, {{"-weight", 1}, {"-uniform", "task_folder"}});
  folder_row_->grid_columnconfigure(1, {{"-weight", 1}, {"-uniform", "task_folder"}});
  folder_cards_[0] = build_folder_card(
      *folder_row_, "输入图片文件夹", "选择要处理的产品图片所在文件夹", "input_dir_var",
      [this] { _choose_task_folder("input_dir_var", "选择图片文件夹"); }, {});
  folder_cards_[0].panel->grid(
      {{"-row", 0}, {"-column", 0}, {"-sticky", "ew"}, {"-padx", pad(0, 7)}});
  folder_cards_[1] = build_folder_card(
      *folder_row_, "保存图片文件夹", "生成的图片保存到这里", "output_dir_var",
      [this] { _choose_task_folder("output_dir_var", "选择保存图片文件夹"); },
      [this] { _open_task_folder(var_text("output_dir_var"), "请先选择有效的保存图片文件夹。"); });
  folder_cards_[1].panel->grid(
      {{"-row", 0}, {"-column", 1}, {"-sticky", "ew"}, {"-padx", pad(7, 0)}});
  folder_cards_[2] = build_folder_card(
      *task_left_panel_, "参考图文件夹（可选）", "放入固定参考图；留空则按无参考图生成",
      "task_reference_dir_var",
      [this] { _choose_task_folder("task_reference_dir_var", "选择参考图文件夹"); },
      [this] { _open_task_folder(task_reference_dir_var.get(), "请先选择有效的参考图文件夹。"); });
  folder_cards_[2].panel->grid(
      {{"-row", 1}, {"-column", 0}, {"-sticky", "ew"}, {"-pady", pad(0, 14)}});
  for (int card = 0; card < 3; ++card) _bind_task_folder_hover(card);
}

void TaskPage::_bind_task_folder_hover(int card) {
  std::vector<std::string> pending{folder_cards_[card].panel->path()};
  while (!pending.empty()) {
    const std::string current = pending.back();
    pending.pop_back();
    tk::Widget& widget = widget_at(current);
    widget.bind(
        "<Enter>", [this, card] { _set_task_folder_hover(card, true); }, tk::BindMode::add);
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
    inside = pointer_inside(host_.root.winfo_pointerx(), host_.root.winfo_pointery(),
                            panel.winfo_rootx(), panel.winfo_rooty(), panel.winfo_width(),
                            panel.winfo_height());
  } catch (const std::exception&) {
    inside = false;  // a pointer or geometry read that failed counts as outside
  }
  _set_task_folder_hover(card, inside);
}

void TaskPage::_set_task_folder_hover(int card, bool highlighted) {
  const bool is_light = light();
  const std::string bg = is_light ? "#ececec" : "#1b1b1b";
  const std::string fill =
      is_light ? (highlighted ? "#ffffff" : "#f7f7f7") : (highlighted ? "#353535" : "#292929");
  const std::string border =
      is_light ? (highlighted ? "#8fa4b7" : "#b7bec5") : (highlighted ? "#5b6672" : "#414141");
  FolderCard& folder = folder_cards_[card];
  folder.panel->set_palette(bg, fill, border);
  bool first = true;
  for (const std::string& child : folder.panel->inner().winfo_children()) {
    if (interp().call({"winfo", "class", child}).str() != "Label") continue;
    interp().call({child, "configure", "-background", fill, "-foreground",
                   first ? "#d96f3f" : (is_light ? "#68717a" : "#929aa3")});
    first = false;
  }
  if (folder.browse != nullptr)
    folder.browse->set_palette("#1473e6", "#0d66d0", fill, std::string("#ffffff"));
  if (folder.entry)
    folder.entry->set_palette(fill, is_light ? "#ffffff" : "#1d1d1d",
                              is_light ? "#c8cfd6" : "#4a4a4a", is_light ? "#20252b" : "#f4f6f8",
                              is_light ? "#20252b" : "#ffffff");
}

void TaskPage::_choose_task_folder(const std::string& variable_name, const std::string& title) {
  const std::string current = variable_name == "task_reference_dir_var"
                                  ? task_reference_dir_var.get()
                                  : var_text(variable_name);
  const std::optional<std::string> chosen =
      tk::dialogs().choose_directory(&host_.root, title, strip(current));
  if (!chosen || chosen->empty()) return;
  if (variable_name == "task_reference_dir_var")
    task_reference_dir_var.set(*chosen);
  else
    set_var(variable_name, *chosen);
}

void TaskPage::_open_task_folder(const std::string& folder, const std::string& missing_text) {
  const std::string text = strip(folder);
  std::error_code error;
  const fs::path path = path_from_text(text);
  if (text.empty() || !fs::is_directory(path, error)) {
    tk::dialogs().message_box(&host_.root, tk::MessageKind::warning, "文件夹不存在", missing_text);
    return;
  }
  platform::shell_open(fs::absolute(path, error));
}

// ---------------------------------------------------------------------------------------
// Style box and prompt panel

void TaskPage::build_style_box() {
  task_style_prompt_row_ = std::make_unique<tk::TtkFrame>(
      *task_left_panel_, tk::Options{{"-style", "PS.Workspace.TFrame"}});
  task_style_prompt_row_->grid(
      {{"-row", 2}, {"-column", 0}, {"-sticky", "ew"}, {"-pady", pad(0, 12)}});
  task_style_heading_ = std::make_unique<tk::TtkLabel>(
      *task_style_prompt_row_,
      tk::Options{
          {"-text", "✿  选择风格"}, {"-style", "PS.Workspace.TLabel"}, {"-font", font(12, true)}});
  task_style_heading_->pack({{"-anchor", "w"}, {"-padx", 8}, {"-pady", pad(0, 6)}});
  task_style_frame_ = std::make_unique<tk::Frame>(
      *task_style_prompt_row_, tk::Options{{"-background", light() ? "#ececec" : "#1b1b1b"},
                                           {"-bd", 0},
                                           {"-highlightthickness", 0}});
  task_style_frame_->pack({{"-fill", "x"}, {"-padx", 8}});
  task_style_frame_->bind(
      "<Configure>", [this](const tk::Event& event) { _layout_task_style_cards(event.width); });
}

void TaskPage::_paint_task_style_card(int index, bool hover) {
  if (index < 0 || static_cast<std::size_t>(index) >= task_style_cards_.size()) return;
  tk::Canvas& card = *task_style_cards_[static_cast<std::size_t>(index)];
  const std::vector<StyleDefinition> styles = task_style_definitions(entry());
  if (static_cast<std::size_t>(index) >= styles.size()) return;
  const StyleDefinition& style = styles[static_cast<std::size_t>(index)];
  const bool multi = task_style_select_mode_var.get() == "多选";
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
  card.create("polygon", RoundedPanel::rounded_points(1, 1, 209, 265, 12),
              {{"-smooth", true}, {"-fill", border}, {"-outline", ""}, {"-tags", "ring"}});
  card.create("polygon", RoundedPanel::rounded_points(2, 2, 208, 264, 11),
              {{"-smooth", true}, {"-fill", fill}, {"-outline", ""}, {"-tags", "body"}});
  if (index == 0) {
    card.create("oval", {75, 82, 135, 142},
                {{"-fill", "#d96f3f"}, {"-outline", ""}, {"-tags", "badge"}});
    card.create("text", {105, 112},
                {{"-text", "+"}, {"-fill", "#ffffff"}, {"-font", font(29)}, {"-tags", "badge"}});
  } else if (const tk::PhotoImage* picture = style_picture(style)) {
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

const tk::PhotoImage* TaskPage::style_picture(const StyleDefinition& style) {
  std::string relative = replace_all(style.image.value_or(""), "\\", "/");
  if (relative.empty())
    relative = "img2img_thumbs/" + task_category_key(entry()) + ".png";
  else if (!contains(relative, "/"))
    relative = "tertiary/iron_art/" + relative;
  const fs::path file = host_.asset_path(relative);
  std::error_code error;
  if (file.empty() || !fs::is_regular_file(file, error)) return nullptr;
  const std::string key = path_text(fs::weakly_canonical(file, error));
  auto found = _task_style_image_cache.find(key);
  if (found == _task_style_image_cache.end()) {
    try {
      found = _task_style_image_cache.emplace(key, style_card_picture(interp(), file)).first;
    } catch (const Error&) {
      return nullptr;  // drawn without a picture; tried again at the next repaint
    }
  }
  return &found->second;
}

void TaskPage::_layout_task_style_cards(int width) {
  if (task_style_cards_.empty()) return;
  if (width <= 0) width = std::max(200, task_style_frame_->winfo_width());
  // Columns as many as fit: each card 210 wide plus 3 px on either side.
  const int columns = std::max(1, std::min(8, (width - 6) / 216));
  const std::string bg = light() ? "#ececec" : "#1b1b1b";
  for (std::size_t i = 0; i < task_style_cards_.size(); ++i) {
    task_style_cards_[i]->configure({{"-background", bg}});
    task_style_cards_[i]->grid({{"-row", static_cast<int>(i) / columns},
                                {"-column", static_cast<int>(i) % columns},
                                {"-padx", 3},
                                {"-pady", 4}});
  }
}

void TaskPage::_select_task_style(int index) {
  _hide_prompt_popup();
  if (task_style_var.get() == 0) _custom_prompt_cache = _task_custom_prompt_values();
  if (task_style_select_mode_var.get() == "多选" && index != 0) {
    std::vector<int> picked = task_selected_style_indices;
    std::erase(picked, 0);
    if (std::find(picked.begin(), picked.end(), index) != picked.end())
      std::erase(picked, index);
    else
      picked.push_back(index);
    if (picked.empty()) picked = {index};
    task_selected_style_indices = picked;
  } else {
    task_selected_style_indices = {index};
  }
  task_style_var.set(task_selected_style_indices.back());
  if (index == 0) {
    _set_prompt_boxes(
        !_custom_prompt_cache.empty()
            ? _custom_prompt_cache
            : saved_prompts(
                  read_prompt_store(host_.saved_prompts_file ? host_.saved_prompts_file()
                                                             : fs::path())
                      .store,
                  task_prompt_store_key(task_category_key(entry()), current_playbook_name, "")));
  } else {
    _set_prompt_boxes({});
  }
  for (std::size_t i = 0; i < task_style_cards_.size(); ++i)
    _paint_task_style_card(static_cast<int>(i));
  _update_custom_prompt_state();
  _update_one_click_prompt_mode_state();
  _update_task_prompt_summary();
  after_idle([this] { _layout_task_params(); });
}

void TaskPage::_change_task_style_select_mode() {
  task_selected_style_indices = {std::max<int>(0, static_cast<int>(task_style_var.get()))};
  for (std::size_t i = 0; i < task_style_cards_.size(); ++i)
    _paint_task_style_card(static_cast<int>(i));
  _update_task_prompt_summary();
}

void TaskPage::build_prompt_panel() {
  task_prompt_panel_ = std::make_unique<RoundedPanel>(*task_columns_, 1200, "#292929", "#414141");
  task_prompt_panel_->grid({{"-row", 0}, {"-column", 1}, {"-sticky", "new"}, {"-padx", pad(7, 0)}});
  tk::Frame& inner = task_prompt_panel_->inner();
  inner.grid_columnconfigure(0, {{"-weight", 1}});
  inner.grid_rowconfigure(0, {{"-weight", 1}});
  custom_prompt_frame_ = std::make_unique<tk::Frame>(
      inner, tk::Options{{"-background", "#292929"}, {"-bd", 0}, {"-highlightthickness", 0}});
  custom_prompt_frame_->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
  custom_prompt_frame_->grid_columnconfigure(0, {{"-weight", 1}});
  custom_prompt_frame_->grid_rowconfigure(1, {{"-weight", 1}});
  auto header =
      std::make_unique<tk::Frame>(*custom_prompt_frame_, tk::Options{{"-background", "#292929"}});
  header->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "ew"}, {"-pady", pad(0, 8)}});
  auto title = std::make_unique<tk::Label>(*header, tk::Options{{"-text", "✎  提示词列表"},
                                                                {"-background", "#292929"},
                                                                {"-foreground", "#f2f2f2"},
                                                                {"-font", font(12, true)}});
  title->pack({{"-side", "left"}});
  auto note = std::make_unique<tk::Label>(*header, tk::Options{{"-text", "固定10条，可继续新增"},
                                                               {"-background", "#292929"},
                                                               {"-foreground", "#9a9a9a"},
                                                               {"-font", font(9)}});
  note->pack({{"-side", "right"}});
  task_prompt_list_ =
      std::make_unique<tk::Frame>(*custom_prompt_frame_, tk::Options{{"-background", "#292929"}});
  task_prompt_list_->grid({{"-row", 1}, {"-column", 0}, {"-sticky", "nsew"}});
  task_prompt_list_->grid_columnconfigure(0, {{"-weight", 1}});
  auto footer =
      std::make_unique<tk::Frame>(*custom_prompt_frame_, tk::Options{{"-background", "#292929"}});
  footer->grid({{"-row", 2}, {"-column", 0}, {"-sticky", "ew"}, {"-pady", pad(8, 0)}});
  footer->grid_columnconfigure(0, {{"-weight", 1}});
  task_prompt_hint_label_ = std::make_unique<tk::Label>(
      *footer, tk::Options{{"-textvariable", task_prompt_hint_var.name()},
                           {"-background", "#292929"},
                           {"-foreground", "#c8c8c8"},
                           {"-font", font(9)},
                           {"-anchor", "w"}});
  task_prompt_hint_label_->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "w"}});
  RoundedButtonOptions small;
  small.width = 112;
  small.height = 34;
  task_prompt_delete_btn_ = std::make_unique<RoundedButton>(
      *footer, "删除提示词", [this] { _delete_task_prompt(); }, small);
  task_prompt_add_btn_ = std::make_unique<RoundedButton>(
      *footer, "新增提示词", [this] { _add_task_prompt(); }, small);
  small.bg = "#1473e6";
  small.active = "#0d66d0";
  task_prompt_save_btn_ = std::make_unique<RoundedButton>(
      *footer, "保存提示词", [this] { _save_task_prompts(); }, small);
  task_prompt_delete_btn_->grid({{"-row", 0}, {"-column", 1}, {"-padx", pad(6, 0)}});
  task_prompt_add_btn_->grid({{"-row", 0}, {"-column", 2}, {"-padx", pad(6, 0)}});
  task_prompt_save_btn_->grid({{"-row", 0}, {"-column", 3}, {"-padx", pad(6, 0)}});
  task_prompt_delete_btn_->set_enabled(false);
  prompt_panel_widgets_.push_back(std::move(title));
  prompt_panel_widgets_.push_back(std::move(note));
  prompt_panel_widgets_.push_back(std::move(header));
  prompt_panel_widgets_.push_back(std::move(footer));
  for (int i = 0; i < 10; ++i) _append_task_prompt_row();
  prompt_rows_built_ = true;
}

tk::Text& TaskPage::_append_task_prompt_row() {
  const std::size_t n = task_prompt_texts_.size();
  const bool built = !prompt_rows_built_;
  const RowColours colours = row_colours(true, light());
  PromptRow row;
  row.card =
      std::make_unique<RoundedPanel>(*task_prompt_list_, 72, colours.fill, colours.border, 10, 6);
  row.card->grid(
      {{"-row", static_cast<int>(n)}, {"-column", 0}, {"-sticky", "nsew"}, {"-pady", 3}});
  task_prompt_list_->grid_rowconfigure(
      static_cast<int>(n),
      built ? tk::Options{{"-weight", 1}, {"-uniform", "prompt_rows"}}
            : tk::Options{{"-weight", 1}, {"-uniform", "prompt_rows"}, {"-minsize", 72}});
  tk::Frame& inner = row.card->inner();
  inner.grid_columnconfigure(1, {{"-weight", 1}});
  inner.grid_rowconfigure(0, {{"-weight", 1}});
  row.number = std::make_unique<tk::Label>(inner, tk::Options{{"-text", two_digits(n + 1)},
                                                              {"-background", colours.fill},
                                                              {"-foreground", colours.number},
                                                              {"-font", font(11, true)}});
  row.number->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "n"}, {"-padx", pad(0, 8)}});
  auto text = std::make_unique<tk::Text>(inner, tk::Options{{"-height", 2},
                                                            {"-wrap", "word"},
                                                            {"-relief", "flat"},
                                                            {"-borderwidth", 0},
                                                            {"-background", colours.fill},
                                                            {"-foreground", colours.text_fg},
                                                            {"-insertbackground", colours.text_fg},
                                                            {"-font", font(10)}});
  text->grid({{"-row", 0}, {"-column", 1}, {"-sticky", "nsew"}});
  text->bind(
      "<KeyRelease>", [this] { _update_task_prompt_summary(); }, tk::BindMode::add);
  const int row_index = static_cast<int>(n);
  text->bind(
      "<Enter>", [this, row_index] { _schedule_prompt_popup(row_index); }, tk::BindMode::add);
  text->bind(
      "<Leave>", [this] { _schedule_hide_prompt_popup(); }, tk::BindMode::add);
  tk::Text& added = *text;
  task_prompt_texts_.push_back(std::move(text));
  task_prompt_rows_.push_back(std::move(row));
  if (!built) {
    task_prompt_rows_.back().card->set_palette(light() ? "#ffffff" : "#292929", colours.fill,
                                               colours.border);
    _bind_task_mousewheel(task_prompt_rows_.back().card->path());
  }
  return added;
}

void TaskPage::_resize_task_prompt_panel() {
  const int n = static_cast<int>(task_prompt_texts_.size());
  task_prompt_panel_->configure({{"-height", 1200 + 80 * std::max(0, n - 10)}});
}

void TaskPage::_add_task_prompt() {
  if (task_style_var.get() != 0) return;
  tk::Text& text = _append_task_prompt_row();
  _update_task_prompt_summary();
  _resize_task_prompt_panel();
  task_prompt_delete_btn_->set_enabled(true);
  text.focus_set();
  after_idle([this] { _update_task_scrollregion(); });
}

void TaskPage::_delete_task_prompt() {
  if (task_style_var.get() != 0 || task_prompt_texts_.size() <= 10) return;
  const int row = static_cast<int>(task_prompt_texts_.size()) - 1;
  if (prompt_popup_index_ && *prompt_popup_index_ >= row) _hide_prompt_popup();
  task_prompt_texts_.pop_back();
  task_prompt_rows_.pop_back();
  task_prompt_list_->grid_rowconfigure(row, {{"-weight", 0}, {"-minsize", 0}, {"-uniform", ""}});
  const auto rows = static_cast<long long>(task_prompt_texts_.size());
  if (read_count(task_prompt_count_var.text()).value_or(1) > rows) task_prompt_count_var.set(rows);
  _custom_prompt_cache = _task_custom_prompt_values();
  _resize_task_prompt_panel();
  task_prompt_delete_btn_->set_enabled(task_prompt_texts_.size() > 10);
  _update_task_prompt_summary();
  after_idle([this] { _update_task_scrollregion(); });
}

void TaskPage::_set_prompt_boxes(const std::vector<std::string>& values) {
  const std::size_t wanted = std::max<std::size_t>(10, values.size());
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

std::vector<std::string> TaskPage::_task_custom_prompt_values() {
  std::vector<std::string> values;
  for (const auto& text : task_prompt_texts_) values.push_back(strip(text->get("1.0", "end-1c")));
  return values;
}

std::vector<std::string> TaskPage::_task_custom_prompts() {
  std::vector<std::string> values = _task_custom_prompt_values();
  std::erase_if(values, [](const std::string& v) { return v.empty(); });
  return values;
}

void TaskPage::_save_task_prompts() {
  if (task_style_var.get() != 0) return;
  const std::vector<std::string> values = _task_custom_prompt_values();
  _custom_prompt_cache = values;
  const std::vector<StyleDefinition> styles = task_style_definitions(entry());
  const std::string key = task_category_key(entry());
  const std::string style =
      catalog::is_one_click_category(key) && !styles.empty()
          ? styles[static_cast<std::size_t>(
                       clamp_style_index(static_cast<int>(task_style_var.get()), styles.size()))]
                .name
          : "";
  try {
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
      text.configure({{"-background", colours.fill}});
    }
  }
  task_prompt_count_spin_->configure({{"-state", enabled ? "normal" : "disabled"}});
  task_prompt_save_btn_->set_enabled(enabled);
  task_prompt_add_btn_->set_enabled(enabled);
  task_prompt_delete_btn_->set_enabled(enabled && task_prompt_texts_.size() > 10);
  task_prompt_panel_->grid();
  task_left_panel_->grid({{"-columnspan", 1}, {"-padx", pad(0, 7)}});
}

void TaskPage::_update_one_click_prompt_mode_state(bool restyle_only) {
  const CountMode mode =
      task_count_mode(entry(), static_cast<int>(task_style_var.get()), task_prompt_count_var.text(),
                      static_cast<int>(_task_custom_prompts().size()),
                      var_text("builtin_prompt_kind_var"), _last_builtin_multi_count);
  task_prompt_count_spin_->configure({{"-state", mode.enabled ? "normal" : "disabled"}});
  if (restyle_only) return;
  task_prompt_count_spin_->configure({{"-from", 1}, {"-to", mode.upper}});
  _last_builtin_multi_count = mode.last_multi_count;
  if (mode.count) task_prompt_count_var.set(*mode.count);
}

void TaskPage::_update_task_prompt_summary() {
  const PromptSummary summary = task_prompt_summary(
      entry(), static_cast<int>(task_style_var.get()), task_prompt_count_var.text(),
      static_cast<int>(_task_custom_prompts().size()), var_text("builtin_prompt_kind_var"));
  if (summary.new_count) task_prompt_count_var.set(*summary.new_count);
  task_prompt_hint_var.set(summary.text);
}

bool TaskPage::_is_hot_element_redraw() {
  std::string joined;
  const auto& rows = tables_.IMG2IMG_METHODS;
  if (current_img2img_category >= 0 &&
      static_cast<std::size_t>(current_img2img_category) < rows.size())
    joined += rows[static_cast<std::size_t>(current_img2img_category)].title;
  joined += current_playbook_name;
  try {
    const std::vector<StyleDefinition> styles = task_style_definitions(entry());
    if (!styles.empty())
      joined += styles[static_cast<std::size_t>(clamp_style_index(
                           static_cast<int>(task_style_var.get()), styles.size()))]
                    .name;
  } catch (const std::exception&) {
    // A category index outside the table: the style name is left out.
  }
  std::string compact;
  for (const std::string& piece : split_whitespace(joined)) compact += piece;
  return contains(compact, "爆款元素重绘");
}

// ---------------------------------------------------------------------------------------
// Parameters

std::unique_ptr<tk::Widget> TaskPage::param_combo(const std::string& variable,
                                                  const std::vector<std::string>& values,
                                                  int width) {
  return std::make_unique<tk::Combobox>(task_params_panel_->inner(),
                                        tk::Options{{"-textvariable", var_name(variable)},
                                                    {"-values", value_list(values)},
                                                    {"-state", "readonly"},
                                                    {"-style", "PS.Params.TCombobox"},
                                                    {"-font", font(11)},
                                                    {"-width", width}});
}

std::unique_ptr<tk::Widget> TaskPage::param_spin(const std::string& variable, int from, int to,
                                                 int width) {
  return std::make_unique<tk::TtkSpinbox>(task_params_panel_->inner(),
                                          tk::Options{{"-textvariable", var_name(variable)},
                                                      {"-from", from},
                                                      {"-to", to},
                                                      {"-increment", 1},
                                                      {"-wrap", false},
                                                      {"-style", "PS.Params.TSpinbox"},
                                                      {"-font", font(11)},
                                                      {"-width", width}});
}

std::unique_ptr<tk::Widget> TaskPage::param_entry(const std::string& variable, int width) {
  return std::make_unique<tk::TtkEntry>(
      task_params_panel_->inner(),
      tk::Options{{"-textvariable", var_name(variable)}, {"-width", width}});
}

void TaskPage::add_param(ParamGroup group, const std::string& text,
                         std::unique_ptr<tk::Widget> control) {
  ParamPair pair;
  pair.text = text;
  pair.label = std::make_unique<tk::TtkLabel>(
      task_params_panel_->inner(), tk::Options{{"-text", text}, {"-style", "PS.Params.TLabel"}});
  pair.control = std::move(control);
  params_.emplace_back(group, std::move(pair));
}

tk::Widget& TaskPage::param_control(const std::string& label) {
  for (auto& [group, pair] : params_)
    if (pair.text == label) return *pair.control;
  throw Error("没有这个参数：" + label);
}

void TaskPage::build_params() {
  task_params_panel_ = std::make_unique<RoundedPanel>(*task_left_panel_, 164, "#24292f", "#343b44");
  task_params_panel_->grid({{"-row", 3}, {"-column", 0}, {"-sticky", "ew"}, {"-pady", pad(0, 18)}});
  tk::Frame& frame = task_params_panel_->inner();
  task_params_title_label_ = std::make_unique<tk::TtkLabel>(
      frame, tk::Options{{"-text", "⚙  生成参数"}, {"-style", "PS.ParamsTitle.TLabel"}});
  using G = ParamGroup;
  auto ratio = param_combo("image_ratio_var", box_values("image_ratio_box", kRatios), 10);
  ratio->bind("<<ComboboxSelected>>", [this] {
    if (host_.update_linked_image_size) host_.update_linked_image_size();
  });
  add_param(G::general, "尺寸", std::move(ratio));
  auto level = param_combo("image_size_level_var",
                           box_values("image_size_level_box", {"1K", "2K", "4K"}), 6);
  level->bind("<<ComboboxSelected>>", [this] {
    if (host_.update_linked_image_size) host_.update_linked_image_size();
  });
  add_param(G::general, "分辨率", std::move(level));
  add_param(G::general, "质量", param_combo("quality_var", {"low", "medium", "high"}, 7));
  add_param(G::general, "背景",
            param_combo("image_background_var",
                        box_values("image_background_box", {"透明背景", "正常", "自动"}), 7));
  add_param(G::general, "格式", param_combo("format_var", {"png", "jpg", "jpeg", "webp"}, 6));
  add_param(G::general, "并发数", param_spin("concurrency_var", 1, 20, 5));
  auto count = std::make_unique<tk::TtkSpinbox>(
      frame, tk::Options{{"-textvariable", task_prompt_count_var.name()},
                         {"-from", 1},
                         {"-to", 999},
                         {"-increment", 1},
                         {"-wrap", false},
                         {"-style", "PS.Params.TSpinbox"},
                         {"-font", font(11)},
                         {"-width", 4}});
  count->configure({{"-command", count->command([this] { _update_task_prompt_summary(); })}});
  task_prompt_count_spin_ = count.get();
  add_param(G::general, "提示词数量", std::move(count));
  task_prompt_count_var.trace_write([this] { _update_task_prompt_summary(); });
  add_param(G::general, "储存位置",
            param_combo("storage_mode_var", {"单独文件夹", "总文件夹", "无文件夹"}, 10));
  add_param(G::general, "艺术风格",
            param_combo("art_style_var", box_values("art_style_options", {"无"}), 14));
  add_param(G::general, "艺术家风格",
            param_combo("artist_style_var", box_values("artist_style_options", {"无"}), 14));
  add_param(G::general, "图案排列",
            param_combo("pattern_layout_var", box_values("pattern_layout_options", {"无"}), 12));
  add_param(
      G::general, "装饰纹样",
      param_combo("ornament_pattern_var", box_values("ornament_pattern_options", {"无"}), 12));
  add_param(G::general, "相似度", param_combo("similarity_var", {"无", "高", "中", "低"}, 7));
  add_param(G::general, "语言",
            param_combo("output_language_var", box_values("output_language_box", kLanguages), 10));
  auto select_mode = std::make_unique<tk::Combobox>(
      frame, tk::Options{{"-textvariable", task_style_select_mode_var.name()},
                         {"-values", value_list({"单选", "多选"})},
                         {"-state", "readonly"},
                         {"-style", "PS.Params.TCombobox"},
                         {"-font", font(11)},
                         {"-width", 10}});
  select_mode->bind("<<ComboboxSelected>>", [this] { _change_task_style_select_mode(); });
  add_param(G::general, "入口选择", std::move(select_mode));

  auto kind = param_combo("builtin_prompt_kind_var", {"Amazon A+ 提示词", "轮播图提示词"}, 16);
  kind->bind("<<ComboboxSelected>>", [this] {
    _update_one_click_prompt_mode_state();
    _update_task_prompt_summary();
  });
  add_param(G::one_click, "提示词模式", std::move(kind));
  add_param(G::one_click, "产品名字", param_entry("builtin_product_name_var", 14));
  auto sizes = std::make_unique<tk::TtkFrame>(frame, tk::Options{{"-style", "PS.Params.TFrame"}});
  const std::pair<const char*, const char*> fields[] = {{"长", "builtin_product_length_var"},
                                                        {"宽", "builtin_product_width_var"},
                                                        {"高", "builtin_product_height_var"}};
  for (const auto& [letter, variable] : fields) {
    auto label = std::make_unique<tk::TtkLabel>(
        *sizes, tk::Options{{"-text", letter}, {"-style", "PS.Params.TLabel"}});
    label->pack({{"-side", "left"}});
    auto field = std::make_unique<tk::TtkEntry>(
        *sizes, tk::Options{{"-textvariable", var_name(variable)}, {"-width", 5}});
    field->pack({{"-side", "left"}, {"-padx", pad(2, 5)}});
    product_size_widgets_.push_back(std::move(label));
    product_size_widgets_.push_back(std::move(field));
  }
  add_param(G::one_click, "产品实物尺寸", std::move(sizes));
  auto ref_mode = param_combo("ref_mode_var", {"单参考图", "多参考图"}, 10);
  ref_mode->bind("<<ComboboxSelected>>", [this] { _update_task_reference_mode_state(); });
  add_param(G::reference, "参考图模式", std::move(ref_mode));
  auto max_refs = param_spin("max_refs_var", 2, 9, 5);
  task_max_refs_spin_ = static_cast<tk::TtkSpinbox*>(max_refs.get());
  add_param(G::reference, "每组参考图", std::move(max_refs));
  add_param(G::custom_full, "产品分组",
            param_combo(
                "group_mode_var",
                {"自动识别", "每张图片一个产品", "每个子文件夹一组产品", "递归扫描全部图片"}, 17));
  add_param(G::pet_outfit, "换装要求", param_entry("pet_outfit_requirement_var", 28));
  add_param(G::hot_element_text, "增加文字", param_entry("hot_element_text_var", 28));

  RoundedButtonOptions save;
  save.width = 104;
  save.height = 36;
  save.bg = "#1473e6";
  save.active = "#0d66d0";
  save.radius = 9;
  task_save_btn_ = std::make_unique<RoundedButton>(
      frame, "保存设置",
      [this] {
        if (host_.save_current_settings) host_.save_current_settings();
      },
      save);
  task_params_panel_->bind(
      "<Configure>", [this](const tk::Event& event) { _schedule_task_params_layout(event.width); },
      tk::BindMode::add);
  after_idle([this] { _layout_task_params(); });
  background_var_ = host_.variable ? host_.variable("image_background_var") : nullptr;
  if (background_var_ != nullptr) {
    std::weak_ptr<bool> life = alive_;
    background_trace_ = background_var_->trace_write([this, life] {
      if (life.lock()) update_format_box();
    });
  }
  update_format_box();
}

void TaskPage::update_format_box() {
  tk::Widget& box = param_control("格式");
  if (strip(var_text("image_background_var")) == "透明背景") {
    if (var_text("format_var") != "png") set_var("format_var", "png");
    box.configure({{"-state", "disabled"}});
  } else {
    box.configure({{"-state", "readonly"}});
  }
}

void TaskPage::_schedule_task_params_layout(int width) {
  if (width <= 0) width = task_params_panel_->winfo_width();
  if (!params_width_schedules(width, task_params_layout_width)) return;
  task_params_layout_width = width;
  if (task_params_layout_job) after_cancel(*task_params_layout_job);
  task_params_layout_job = after(80, [this] { _layout_task_params(); });
}

void TaskPage::_layout_task_params() {
  task_params_layout_job.reset();
  tk::Frame& frame = task_params_panel_->inner();
  interp().update_idletasks();
  const int available = frame.winfo_width();
  if (available < kParamsMinWidth) return;
  task_params_title_label_->place({{"-x", 0}, {"-y", 0}});
  std::string key;
  try {
    key = task_category_key(entry());
  } catch (const Error&) {
    key.clear();
  }
  const std::vector<ParamGroup> groups = visible_param_groups(key, _is_hot_element_redraw());
  for (auto& [group, pair] : params_) {
    pair.label->place_forget();
    pair.control->place_forget();
  }
  std::vector<ParamPair*> visible;
  for (const ParamGroup wanted : groups)
    for (auto& [group, pair] : params_)
      if (group == wanted) visible.push_back(&pair);
  std::vector<PairSize> sizes;
  for (ParamPair* pair : visible)
    sizes.push_back({{pair->label->winfo_reqwidth(), pair->label->winfo_reqheight()},
                     {pair->control->winfo_reqwidth(), pair->control->winfo_reqheight()}});
  const std::optional<ParamsPlacement> placement =
      layout_params(available, task_params_title_label_->winfo_reqheight(), sizes,
                    {task_save_btn_->winfo_reqwidth(), task_save_btn_->winfo_reqheight()},
                    task_params_panel_->inset_y());
  if (!placement) return;
  placed_param_labels_.clear();
  for (std::size_t i = 0; i < visible.size(); ++i) {
    const auto& [label, control] = placement->pairs[i];
    visible[i]->label->place({{"-x", label.x}, {"-y", label.y}});
    visible[i]->control->place({{"-x", control.x}, {"-y", control.y}});
    placed_param_labels_.push_back(visible[i]->text);
  }
  task_save_btn_->place({{"-x", placement->save_button.x}, {"-y", placement->save_button.y}});
  task_params_panel_->configure({{"-height", placement->panel_height}});
  after_idle([this] { _update_task_scrollregion(); });
}

void TaskPage::_update_task_reference_mode_state() {
  if (task_max_refs_spin_ == nullptr) return;
  if (strip(var_text("ref_mode_var")) == "多参考图") {
    const long long value = read_count(var_text("max_refs_var")).value_or(3);
    set_var("max_refs_var", std::to_string(std::clamp(value, 2LL, 9LL)));
    task_max_refs_spin_->configure({{"-state", "normal"}});
  } else {
    set_var("max_refs_var", "1");
    task_max_refs_spin_->configure({{"-state", "disabled"}});
  }
}

// ---------------------------------------------------------------------------------------
// Actions and preview

void TaskPage::build_actions() {
  task_actions_row_ = std::make_unique<tk::TtkFrame>(
      *task_left_panel_, tk::Options{{"-style", "PS.Workspace.TFrame"},
                                     {"-padding", tk::Value::list({2, 10, 2, 10})}});
  task_actions_row_->grid({{"-row", 4}, {"-column", 0}, {"-sticky", "ew"}});
  task_actions_row_->grid_columnconfigure(0, {{"-weight", 1}});
  auto status = std::make_unique<tk::TtkLabel>(
      *task_actions_row_,
      tk::Options{{"-textvariable", task_status_var.name()}, {"-style", "PS.Workspace.TLabel"}});
  status->grid(
      {{"-row", 0}, {"-column", 0}, {"-columnspan", 3}, {"-sticky", "w"}, {"-pady", pad(0, 8)}});
  task_progress_ = std::make_unique<tk::Progressbar>(
      *task_actions_row_, tk::Options{{"-mode", "determinate"}, {"-length", 280}, {"-maximum", 1}});
  task_progress_->grid({{"-row", 1}, {"-column", 0}, {"-sticky", "w"}});
  auto background = std::make_unique<tk::TtkLabel>(
      *task_actions_row_, tk::Options{{"-textvariable", task_progress_background_var.name()},
                                      {"-style", "PS.Workspace.TLabel"}});
  background->grid({{"-row", 1}, {"-column", 1}, {"-padx", 8}});
  auto percent = std::make_unique<tk::TtkLabel>(
      *task_actions_row_, tk::Options{{"-textvariable", task_progress_percent_var.name()},
                                      {"-style", "PS.Workspace.TLabel"}});
  percent->grid({{"-row", 1}, {"-column", 2}});
  auto buttons = std::make_unique<tk::TtkFrame>(*task_actions_row_,
                                                tk::Options{{"-style", "PS.Workspace.TFrame"}});
  buttons->grid(
      {{"-row", 2}, {"-column", 0}, {"-columnspan", 3}, {"-sticky", "w"}, {"-pady", pad(10, 0)}});
  RoundedButtonOptions start;
  start.width = 128;
  start.height = 40;
  start.bg = "#1473e6";
  start.active = "#0d66d0";
  start.radius = 9;
  task_start_btn_ = std::make_unique<RoundedButton>(
      *buttons, "开始生成", [this] { _start_tertiary_generation(); }, start);
  RoundedButtonOptions other;
  other.width = 112;
  other.height = 40;
  other.bg = "#30343a";
  other.active = "#414851";
  other.radius = 9;
  task_resume_btn_ = std::make_unique<RoundedButton>(
      *buttons, "继续未完成",
      [this] {
        if (host_.confirm_resume_generation) host_.confirm_resume_generation();
      },
      other);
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
    button->pack({{"-side", "left"}, {"-padx", pad(0, 10)}});
  task_pause_btn_->set_enabled(false);
  task_stop_btn_->set_enabled(false);
  action_widgets_.push_back(std::move(status));
  action_widgets_.push_back(std::move(background));
  action_widgets_.push_back(std::move(percent));
  action_widgets_.push_back(std::move(buttons));
}

void TaskPage::write_run_bar(const RunMirrorView& view) {
  task_progress_background_var.set(view.background_text);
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
      *task_left_panel_, tk::Options{{"-style", "PS.Workspace.TFrame"},
                                     {"-padding", tk::Value::list({14, 12, 14, 12})}});
  task_preview_box_->grid({{"-row", 5}, {"-column", 0}, {"-sticky", "nsew"}, {"-pady", pad(6, 0)}});
  auto heading = std::make_unique<tk::TtkLabel>(
      *task_preview_box_,
      tk::Options{
          {"-text", "▦  生成结果"}, {"-style", "PS.Workspace.TLabel"}, {"-font", font(12, true)}});
  heading->pack({{"-anchor", "w"}});
  preview_widgets_.push_back(std::move(heading));
  task_preview_frame_ = std::make_unique<tk::TtkFrame>(
      *task_preview_box_, tk::Options{{"-style", "PS.Workspace.TFrame"}});
  task_preview_frame_->pack({{"-fill", "both"}, {"-expand", true}, {"-pady", pad(8, 0)}});
  task_preview_frame_->bind("<Configure>", [this] { _schedule_task_preview(); });
}

void TaskPage::_schedule_task_preview() {
  if (task_preview_render_job) after_cancel(*task_preview_render_job);
  task_preview_render_job = after(140, [this] { _render_task_preview(); });
}

void TaskPage::_render_task_preview() {
  task_preview_render_job.reset();
  if (!task_preview_frame_) return;
  const int width = preview_width(task_preview_frame_->winfo_width());
  const std::vector<fs::path> all =
      host_.main_preview_paths ? host_.main_preview_paths() : std::vector<fs::path>{};
  PreviewSnapshot snapshot =
      preview_snapshot(all, host_.main_preview_revision ? host_.main_preview_revision() : 0, width);
  if (task_preview_snapshot_ && *task_preview_snapshot_ == snapshot) return;
  task_preview_snapshot_ = snapshot;
  preview_tiles_.clear();
  task_preview_photos_.clear();
  if (snapshot.paths.empty()) {
    auto empty = std::make_unique<tk::TtkLabel>(
        *task_preview_frame_,
        tk::Options{{"-text", "生成后的图片将在这里显示"}, {"-style", "PS.Workspace.TLabel"}});
    empty->grid({{"-row", 0}, {"-column", 0}, {"-padx", 12}, {"-pady", 36}, {"-sticky", "w"}});
    preview_tiles_.push_back(std::move(empty));
    return;
  }
  const int columns = preview_columns(width);
  for (int c = 0; c < columns; ++c) task_preview_frame_->grid_columnconfigure(c, {{"-weight", 1}});
  const std::size_t first = all.size() - snapshot.paths.size();
  int index = 0;
  for (std::size_t i = first; i < all.size(); ++i) {
    const fs::path path = all[i];
    try {
      tk::PhotoImage photo = preview_thumbnail(interp(), path);
      auto tile = std::make_unique<tk::TtkLabel>(
          *task_preview_frame_,
          tk::Options{
              {"-image", photo.name()}, {"-style", "PS.Workspace.TLabel"}, {"-cursor", "hand2"}});
      tile->grid(
          {{"-row", index / columns}, {"-column", index % columns}, {"-padx", 7}, {"-pady", 7}});
      tile->bind("<Button-1>", [this, path] {
        if (host_.open_media_preview) host_.open_media_preview(path);
      });
      task_preview_photos_.push_back(std::move(photo));
      preview_tiles_.push_back(std::move(tile));
      ++index;
    } catch (const Error&) {
      // A result that cannot be read as an image is left out; the others are shown.
    }
  }
}

// ---------------------------------------------------------------------------------------
// Populating and starting

void TaskPage::_apply_task_section_order(const std::string& category_key) {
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

bool TaskPage::populate(const std::string& category_key, int playbook_index,
                        const std::string& playbook_name) {
  if (host_.reload_catalog) host_.reload_catalog();
  catalog::EntryTables tables = host_.entry_tables ? host_.entry_tables() : tables_;
  const auto& rows = tables.IMG2IMG_METHODS;
  const auto found = std::find_if(rows.begin(), rows.end(), [&](const catalog::EntryRow& row) {
    return row.key == category_key;
  });
  if (found == rows.end()) return false;
  tables_ = std::move(tables);
  _hide_prompt_popup();
  current_img2img_category = static_cast<int>(found - tables_.IMG2IMG_METHODS.begin());
  current_playbook_index = playbook_index;
  current_playbook_name = playbook_name;

  task_title_->configure({{"-text", playbook_name}});
  task_style_heading_->configure({{"-text", "✿  选择" + playbook_name + "风格"}});
  task_style_var.set(0);
  task_style_select_mode_var.set("单选");
  task_selected_style_indices = {0};
  task_prompt_count_var.set(1);
  task_status_var.set("");
  task_style_cards_.clear();
  const std::vector<StyleDefinition> styles = task_style_definitions(entry());
  const std::string bg = light() ? "#ececec" : "#1b1b1b";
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
    const std::string path = card->path();
    task_style_cards_.push_back(std::move(card));
    _bind_task_mousewheel(path);
    _paint_task_style_card(index);
  }
  const std::string& key = found->key;
  _apply_task_section_order(key);
  if (catalog::fixed_tables().OPTIONAL_REFERENCE_CATEGORY_KEYS.contains(key))
    folder_cards_[2].panel->grid();
  else
    folder_cards_[2].panel->grid_remove();
  if (playbook_index == 0)
    task_style_prompt_row_->grid_remove();
  else
    task_style_prompt_row_->grid();
  const std::vector<std::string> saved = saved_prompts(
      read_prompt_store(host_.saved_prompts_file ? host_.saved_prompts_file() : fs::path()).store,
      task_prompt_store_key(
          key, playbook_name,
          catalog::is_one_click_category(key) && !styles.empty() ? styles[0].name : ""));
  _custom_prompt_cache = saved;
  _set_prompt_boxes(saved);
  const bool one_click = catalog::is_one_click_category(key);
  const bool full_custom = key == "custom_img2img";
  if (one_click) {
    set_var("storage_mode_var", "单独文件夹");
    for (const char* name : {"art_style_var", "artist_style_var", "pattern_layout_var",
                             "ornament_pattern_var", "similarity_var"})
      set_var(name, "无");
  }
  for (const char* label : {"艺术风格", "艺术家风格", "图案排列", "装饰纹样", "相似度"})
    param_control(label).configure({{"-state", one_click ? "disabled" : "readonly"}});
  param_control("提示词模式")
      .configure({{"-state", one_click || full_custom ? "readonly" : "disabled"}});
  param_control("产品名字")
      .configure({{"-state", one_click || full_custom ? "normal" : "disabled"}});
  after_idle([this] { _layout_task_style_cards(0); });
  _update_custom_prompt_state();
  _update_one_click_prompt_mode_state();
  _update_task_reference_mode_state();
  _update_task_prompt_summary();
  after_idle([this] { _layout_task_params(); });
  _render_task_preview();
  return true;
}

TaskRunInputs TaskPage::run_inputs() {
  TaskRunInputs in;
  in.entry = entry();
  in.input_dir = var_text("input_dir_var");
  in.output_dir = var_text("output_dir_var");
  in.storage_mode = var_text("storage_mode_var");
  in.product_name = var_text("builtin_product_name_var");
  in.product_length = var_text("builtin_product_length_var");
  in.product_width = var_text("builtin_product_width_var");
  in.product_height = var_text("builtin_product_height_var");
  in.select_mode = task_style_select_mode_var.get();
  in.selected_indices = task_selected_style_indices;
  in.style_var = static_cast<int>(read_count(task_style_var.text()).value_or(0));
  in.pet_outfit_requirement = var_text("pet_outfit_requirement_var");
  in.hot_element_text = var_text("hot_element_text_var");
  in.hot_element = _is_hot_element_redraw();
  in.reference_dir = task_reference_dir_var.get();
  in.ref_mode = var_text("ref_mode_var");
  in.max_refs_text = var_text("max_refs_var");
  in.prompts = {task_prompt_count_var.text(), _task_custom_prompts(),
                var_text("builtin_prompt_kind_var"), host_.builtin_single_prompt};
  in.prepare_builtin_entry_prompt = host_.prepare_builtin_entry_prompt;
  in.asset_path = host_.asset_path;
  return in;
}

void TaskPage::_start_tertiary_generation() {
  const TaskRunPlan plan = plan_task_run(run_inputs());
  if (plan.writes && host_.apply_task_run) host_.apply_task_run(*plan.writes);
  if (plan.refusal) {
    tk::dialogs().message_box(&host_.root, tk::MessageKind::warning, plan.refusal->title,
                              plan.refusal->text);
    return;
  }
  task_status_var.set(std::string(kRunningStatusText));
  if (host_.start_generation) host_.start_generation(false);
}

void TaskPage::apply_theme(bool is_light) {
  const std::string bg = is_light ? "#ececec" : "#1b1b1b";
  task_holder_->configure({{"-background", bg}, {"-highlightbackground", bg}});
  task_canvas_->configure({{"-background", bg}});
  task_style_frame_->configure({{"-background", bg}});
  task_back_btn_->set_palette(is_light ? "#e2e6ea" : "#30343a", is_light ? "#d2d8de" : "#414851",
                              bg, std::string(is_light ? "#20252b" : "#f4f6f8"));
  const std::string panel_fill = is_light ? "#ffffff" : "#292929";
  const std::string panel_border = is_light ? "#c8d0d8" : "#414141";
  for (int card = 0; card < 3; ++card) _set_task_folder_hover(card, false);
  task_params_panel_->set_palette(bg, is_light ? "#f5f7f9" : "#24292f",
                                  is_light ? "#c8d0d8" : "#343b44");
  task_prompt_panel_->set_palette(bg, panel_fill, panel_border);
  for (std::size_t i = 0; i < task_style_cards_.size(); ++i)
    _paint_task_style_card(static_cast<int>(i));
  _update_custom_prompt_state();
  _update_one_click_prompt_mode_state(/*restyle_only=*/true);
}

// ---------------------------------------------------------------------------------------
// The hover popup

namespace {

/// Whether the widget at `widget` is `ancestor` or lies below it.
bool path_inside(const std::string& widget, const std::string& ancestor) {
  if (widget.empty() || ancestor.empty()) return false;
  return widget == ancestor ||
         (widget.size() > ancestor.size() && widget.compare(0, ancestor.size(), ancestor) == 0 &&
          widget[ancestor.size()] == '.');
}

const char* const kPopupFont = "{Microsoft YaHei UI} 11";

}  // namespace

void TaskPage::_schedule_prompt_popup(int index) {
  if (prompt_popup_ && prompt_popup_index_ == index) return;
  if (prompt_popup_after) after_cancel(*prompt_popup_after);
  prompt_popup_after = after(320, [this, index] { _show_prompt_popup(index); });
}

void TaskPage::_schedule_hide_prompt_popup() {
  if (prompt_popup_) return;
  if (prompt_popup_after) after_cancel(*prompt_popup_after);
  prompt_popup_after.reset();
}

void TaskPage::_hide_prompt_popup() {
  if (prompt_popup_after) after_cancel(*prompt_popup_after);
  prompt_popup_after.reset();
  popup_editor_ = nullptr;
  popup_widgets_.clear();
  prompt_popup_.reset();
  prompt_popup_index_.reset();
  prompt_popup_source_.clear();
}

int TaskPage::char_width(char32_t c) {
  auto [found, added] = font_widths_.try_emplace(c, 0);
  if (added)
    found->second =
        static_cast<int>(interp().call({"font", "measure", kPopupFont, utf8_encode(c)}).as_int());
  return found->second;
}

void TaskPage::_show_prompt_popup(int index) {
  prompt_popup_after.reset();
  if (index < 0 || static_cast<std::size_t>(index) >= task_prompt_texts_.size()) return;
  tk::Text& source = *task_prompt_texts_[static_cast<std::size_t>(index)];
  if (!source.winfo_exists()) return;
  _hide_prompt_popup();
  const bool editable = task_style_var.get() == 0;
  const bool is_light = light();
  const std::string frame_bg = is_light ? "#ffffff" : "#292929";
  auto popup = std::make_unique<tk::Toplevel>(host_.root, tk::Options{{"-background", "#1473e6"}});
  popup->overrideredirect(true);
  popup->transient(host_.root);
  auto frame = std::make_unique<tk::Frame>(
      *popup, tk::Options{{"-background", frame_bg}, {"-padx", 12}, {"-pady", 10}});
  frame->pack({{"-fill", "both"}, {"-expand", true}, {"-padx", 1}, {"-pady", 1}});
  auto header = std::make_unique<tk::Label>(
      *frame, tk::Options{{"-text", "提示词 " + two_digits(static_cast<std::size_t>(index) + 1) +
                                        (editable ? "（可直接修改）" : "（当前风格只读）")},
                          {"-background", frame_bg},
                          {"-foreground", is_light ? "#20252b" : "#f4f6f8"},
                          {"-font", font(10, true)}});
  header->pack({{"-anchor", "w"}, {"-pady", pad(0, 7)}});
  auto editor_frame = std::make_unique<tk::Frame>(*frame, tk::Options{{"-background", frame_bg}});
  editor_frame->pack({{"-fill", "both"}, {"-expand", true}});
  const std::string editor_text = is_light ? "#20252b" : "#ffffff";
  auto editor = std::make_unique<tk::Text>(
      *editor_frame, tk::Options{{"-wrap", "word"},
                                 {"-undo", true},
                                 {"-height", 8},
                                 {"-relief", "flat"},
                                 {"-borderwidth", 0},
                                 {"-background", is_light ? "#f4f5f6" : "#202020"},
                                 {"-foreground", editor_text},
                                 {"-insertbackground", editor_text},
                                 {"-padx", 10},
                                 {"-pady", 8},
                                 {"-font", font(11)}});
  editor->pack({{"-side", "left"}, {"-fill", "both"}, {"-expand", true}});
  auto scroll = std::make_unique<tk::TtkScrollbar>(
      *editor_frame, tk::Options{{"-orient", "vertical"}, {"-command", editor->path() + " yview"}});
  scroll->pack({{"-side", "right"}, {"-fill", "y"}});
  editor->configure({{"-yscrollcommand", scroll->path() + " set"}});
  const std::string content = source.get("1.0", "end-1c");
  editor->insert("1.0", content);
  if (editable) {
    tk::Text* row = &source;
    tk::Text* edited = editor.get();
    editor->bind("<KeyRelease>", [this, row, edited] {
      row->erase("1.0", "end");
      row->insert("1.0", edited->get("1.0", "end-1c"));
      _custom_prompt_cache = _task_custom_prompt_values();
      _update_task_prompt_summary();
    });
  } else {
    editor->configure(
        {{"-foreground", "#92979d"}, {"-background", "#34363a"}, {"-state", "disabled"}});
  }
  const int window_width = std::max(1, host_.root.winfo_width());
  const int window_height = std::max(1, host_.root.winfo_height());
  const ScreenBounds bounds{host_.root.winfo_rootx(), host_.root.winfo_rooty(),
                            host_.root.winfo_rootx() + window_width,
                            host_.root.winfo_rooty() + window_height};
  const PopupSize size = popup_size(
      content, window_width, window_height, host_.root.winfo_screenwidth(),
      host_.root.winfo_screenheight(), [this](char32_t c) { return char_width(c); },
      static_cast<int>(interp().call({"font", "metrics", kPopupFont, "-linespace"}).as_int()));
  editor->configure({{"-height", std::max(3, size.lines)}});
  interp().update_idletasks();
  popup_editor_ = editor.get();
  popup_widgets_.push_back(std::move(editor));
  popup_widgets_.push_back(std::move(scroll));
  popup_widgets_.push_back(std::move(editor_frame));
  popup_widgets_.push_back(std::move(header));
  popup_widgets_.push_back(std::move(frame));
  prompt_popup_ = std::move(popup);
  prompt_popup_index_ = index;
  prompt_popup_source_ = source.path();
  const std::uint64_t showing = ++popup_showing_;
  place_popup(showing, size, bounds);
  after_idle([this, showing, size, bounds] { place_popup(showing, size, bounds); });
  after(80, [this, showing, size, bounds] { place_popup(showing, size, bounds); });
}

void TaskPage::place_popup(std::uint64_t showing, PopupSize size, ScreenBounds bounds) {
  if (!prompt_popup_ || showing != popup_showing_ || !prompt_popup_index_) return;
  const std::size_t index = static_cast<std::size_t>(*prompt_popup_index_);
  if (index >= task_prompt_texts_.size()) return;
  tk::Text& source = *task_prompt_texts_[index];
  const PopupPlace place =
      popup_place(size, bounds, host_.root.winfo_pointerx(), host_.root.winfo_pointery(),
                  source.winfo_rootx(), source.winfo_rooty(), source.winfo_width());
  prompt_popup_->geometry(popup_geometry(size, place));
  prompt_popup_->lift();
}

void TaskPage::_dismiss_prompt_popup_on_click(const std::string& widget) {
  if (!prompt_popup_) return;
  if (path_inside(widget, prompt_popup_->path())) return;
  if (!prompt_popup_source_.empty() && path_inside(widget, prompt_popup_source_)) return;
  _hide_prompt_popup();
}

void TaskPage::_dismiss_prompt_popup_on_deactivate() {
  after(100, [this] { _close_prompt_popup_if_app_inactive(); });
}

void TaskPage::_close_prompt_popup_if_app_inactive() {
  if (!prompt_popup_) return;
  if (interp().call({"focus", "-displayof", host_.root.path()}).str().empty()) _hide_prompt_popup();
}

}  // namespace velmar
