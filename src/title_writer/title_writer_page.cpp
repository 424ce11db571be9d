/*
 * Builds the title writer page and keeps its layout in step with the width it is given. The
 * constructor creates the widgets in member order, loads the title models and built-in prompts,
 * and then _build() places the widgets and attaches the handlers. From there control comes from
 * events: <Configure> on a part of the page calls the method that measures it and moves its
 * children onto more or fewer lines. Those methods remember the last arrangement or compare before
 * they write, because a change of layout can raise the next <Configure>. The status line follows
 * its variable through a write trace.
 */
#include "title_writer/title_writer_page.h"

#include <algorithm>

#include "base/errors.h"
#include "base/text.h"
#include "platform/program_dir.h"
#include "platform/shell_open.h"
#include "titles/tables.h"
#include "tk/font.h"
#include "tk/mouse_wheel.h"

namespace velmar {

namespace {

/// The settings panel's height as built.
constexpr int kSettingsPanelHeight = 275;

using tk::Value;

// Dark colours the widgets are created with. The light theme is put on afterwards by
// apply_theme(), so a colour changed here affects the dark start state.
constexpr const char* kPanel = "#292929";
constexpr const char* kBorder = "#414141";
constexpr const char* kField = "#232323";
// ttk takes the part after the last dot as the base style, so whatever this style leaves unset
// comes from TCombobox.
constexpr const char* kComboStyle = "Title.Dark.TCombobox";

// A Tk font description as a list of family, size and optional weight. A list keeps the family
// name, which contains blanks, as one element.
Value font(int size, bool bold = false) {
  if (bold) return Value::list({"Microsoft YaHei UI", size, "bold"});
  return Value::list({"Microsoft YaHei UI", size});
}

// Tk's two-sided padding: the first number goes to the left or top, the second to the right or
// bottom.
Value pad(int a, int b) { return Value::list({a, b}); }

tk::Options label(const std::string& text, const std::string& bg, const std::string& fg, int size,
                  bool bold = false) {
  return {{"-text", text}, {"-background", bg}, {"-foreground", fg}, {"-font", font(size, bold)}};
}

// Options of a box the user can pick from but not type into, since its state is readonly. The
// variable is passed by name, so it has to live as long as the box does.
tk::Options combobox(const tk::StringVar& variable, Value::List values, int width = 0) {
  tk::Options options = {{"-textvariable", variable.name()},
                         {"-values", Value::list(std::move(values))},
                         {"-state", "readonly"},
                         {"-style", kComboStyle}};
  // A width of 0 leaves the option out and the toolkit's default applies, as for the boxes of the
  // settings panel, which are stretched by their grid column instead.
  if (width > 0) options.emplace_back("-width", width);
  return options;
}

tk::Options entry(const tk::StringVar& variable, int size) {
  return {{"-textvariable", variable.name()},
          {"-relief", "flat"},
          {"-bd", 0},
          {"-highlightthickness", 0},
          {"-background", kField},
          {"-foreground", "#eeeeee"},
          {"-insertbackground", "#ffffff"},
          {"-selectbackground", "#1473e6"},
          {"-selectforeground", "#ffffff"},
          {"-font", font(size)}};
}

// The indicator and the text share one widget here, so -selectcolor sets the fill of the indicator
// apart from the panel's background.
tk::Options check(const std::string& text, const tk::BooleanVar& variable) {
  return {{"-text", text},
          {"-variable", variable.name()},
          {"-highlightthickness", 0},
          {"-background", kPanel},
          {"-foreground", "#1473e6"},
          {"-activebackground", kPanel},
          {"-activeforeground", "#2b8cff"},
          {"-selectcolor", "#171b20"},
          {"-font", font(11, true)}};
}

tk::Options setting_label_options(const std::string& text) {
  return {
      {"-text", text}, {"-background", "#24292f"}, {"-foreground", "#eeeeee"}, {"-font", font(11)}};
}

// Both buttons of the action row get the same size, so that they differ in colour alone. Their
// requested widths enter the calculation in _wrap_action_row().
RoundedButtonOptions action_button(const std::string& bg, const std::string& active) {
  RoundedButtonOptions options;
  options.width = 124;
  options.height = 42;
  options.bg = bg;
  options.active = active;
  options.radius = 10;
  return options;
}

Value::List language_values() {
  Value::List values;
  for (const std::string_view language : titles::TITLE_LANGUAGES) values.emplace_back(language);
  return values;
}

}  // namespace

// The settings for a normal start. The environment and the program folder are what load_models()
// later hands to titles::title_model_folders() to find the model files.
TitleWriterSettings default_title_writer_settings() {
  TitleWriterSettings settings;
  settings.environment = platform::user_environment();
  settings.program_folder = titles::_runtime_dir();
  settings.open_path = [](const std::filesystem::path& path) { return platform::shell_open(path); };
  return settings;
}

// The initialisers run in the order the members are declared in the class, not in the order
// written here. That order carries dependencies: bg_ and the variables come before the widgets
// that read them, and a panel or frame comes before the children created inside it. A new member
// has to be declared after everything its initialiser uses. The callbacks capture this, so the
// page must stay at one address.
TitleWriterPage::TitleWriterPage(tk::Widget& master, TitleWriterApp& app,
                                 TitleWriterSettings settings)
    : tk::Frame(master, {{"-background", "#1b1b1b"}}),
      app_(app),
      settings_(std::move(settings)),
      input_var_(interp()),
      output_var_(interp()),
      platform_var_(interp(), "TEMU"),
      system_prompt_var_(interp(), "无"),
      prompt_language_var_(interp(), "English"),
      prefix_var_(interp()),
      suffix_var_(interp()),
      product_name_var_(interp()),
      custom_prompt_buffer_(titles::DEFAULT_INSTRUCTION),
      model_var_(interp()),
      excel_var_(interp(), true),
      rename_var_(interp(), false),
      status_var_(interp(), "请选择图片文件夹。"),
      header_(*this, {{"-background", bg_}}),
      header_title_(header_, label("全自动图片写标题", bg_, "#eeeeee", 20, true)),
      header_subtitle_(header_, label("  图片分析 · Excel回填 · 批量重命名", bg_, "#929292", 10)),
      left_canvas_(*this, {{"-background", bg_}, {"-highlightthickness", 0}, {"-bd", 0}}),
      left_scroll_(*this, {{"-orient", "vertical"}, {"-style", "Vertical.TScrollbar"}}),
      left_(left_canvas_, {{"-background", bg_}}),
      folders_(left_, {{"-background", bg_}}),
      input_card_(
          folders_, 0, "选择图片文件夹", "选择需要分析标题的原始图片文件夹", input_var_,
          [this] { _choose_input(); }, [this](const std::string& value) { _open_folder(value); }),
      output_card_(
          folders_, 1, "保存标题结果", "Excel与重命名图片统一保存到这里", output_var_,
          [this] { _choose_output(); }, [this](const std::string& value) { _open_folder(value); }),
      prompt_panel_(left_, 380, kPanel, kBorder, 12, 10),
      prompt_bar_(prompt_panel_.inner(), {{"-background", kPanel}}),
      prompt_title_(prompt_bar_, label("提示词与交互要求", kPanel, "#f1f1f1", 11, true)),
      prompt_hint_(prompt_bar_, label("移入或点击可在右侧悬浮编辑", kPanel, "#929292", 9)),
      prompt_options_(prompt_panel_.inner(), {{"-background", kPanel}}),
      system_prompt_label_(prompt_options_, label("使用系统内置提示词", kPanel, "#eeeeee", 10)),
      system_prompt_box_(prompt_options_,
                         combobox(system_prompt_var_, {"无", "亚马逊", "TEMU"}, 10)),
      language_label_(prompt_options_, label("最终标题语言", kPanel, "#eeeeee", 10)),
      prompt_language_box_(prompt_options_, combobox(prompt_language_var_, language_values(), 12)),
      product_name_prompt_label_(prompt_options_, label("产品名称", kPanel, "#eeeeee", 10)),
      product_name_entry_(prompt_options_,
                          [this] {
                            // entry() has no width parameter, so the option is appended in a
                            // lambda called on the spot, which lets the member still be
                            // initialised in the list.
                            tk::Options options = entry(product_name_var_, 10);
                            options.emplace_back("-width", 18);
                            return options;
                          }()),
      prompt_wrap_(prompt_panel_.inner(), {{"-background", kField}}),
      prompt_(prompt_wrap_, {{"-height", 8},
                             {"-wrap", "word"},
                             {"-undo", true},
                             {"-background", kField},
                             {"-foreground", "#eeeeee"},
                             {"-insertbackground", "white"},
                             {"-relief", "flat"},
                             {"-highlightthickness", 0},
                             {"-padx", 12},
                             {"-pady", 10}}),
      prompt_scroll_(prompt_wrap_, {}),
      settings_panel_(left_, kSettingsPanelHeight, kPanel, kBorder, 8, 6),
      platform_label_(settings_panel_.inner(), setting_label_options("标题平台")),
      platform_box_(settings_panel_.inner(), combobox(platform_var_, {"亚马逊", "TEMU"})),
      model_label_(settings_panel_.inner(), setting_label_options("标题模型")),
      model_box_(settings_panel_.inner(), combobox(model_var_, {})),
      prefix_label_(settings_panel_.inner(), setting_label_options("标题前缀")),
      prefix_entry_(settings_panel_.inner(), entry(prefix_var_, 11)),
      suffix_label_(settings_panel_.inner(), setting_label_options("标题后缀")),
      suffix_entry_(settings_panel_.inner(), entry(suffix_var_, 11)),
      output_label_(settings_panel_.inner(), setting_label_options("结果输出")),
      params_title_(settings_panel_.inner(), label("标题生成参数", kPanel, "#f1f1f1", 12, true)),
      excel_check_(settings_panel_.inner(), check("生成Excel表格", excel_var_)),
      rename_check_(settings_panel_.inner(), check("按标题复制并重命名图片", rename_var_)),
      action_(left_, {{"-background", bg_}, {"-padx", 8}, {"-pady", 7}}),
      start_btn_(
          action_, "开始写标题", [this] { start(); }, action_button("#1473e6", "#0d66d0")),
      stop_btn_(
          action_, "停止", [this] { stop(); }, action_button("#353a40", "#484f57")),
      status_label_(action_, {{"-text", status_var_.get()},
                              {"-justify", "left"},
                              {"-background", bg_},
                              {"-foreground", "#d0d0d0"},
                              {"-font", font(10)}}),
      progress_(action_, {{"-mode", "determinate"}, {"-length", 260}}),
      log_frame_(*this, 700, kPanel, kBorder, 12, 10),
      log_header_(log_frame_.inner(), {{"-background", kPanel}}),
      log_title_(log_header_, label("任务列表", kPanel, "#f1f1f1", 13, true)),
      log_summary_(log_header_, label("按模型完成顺序逐条显示", kPanel, "#929292", 9)),
      log_(log_frame_.inner(), {{"-state", "disabled"},
                                {"-wrap", "word"},
                                {"-background", kField},
                                {"-foreground", "#d6d6d6"},
                                {"-insertbackground", "white"},
                                {"-relief", "flat"},
                                {"-highlightthickness", 0},
                                {"-padx", 12},
                                {"-pady", 10}}),
      log_scroll_(log_frame_.inner(), {}) {
  // Set up ahead of the rest of the body, since load_models() can already write a line to the log.
  road_ = std::make_unique<tk::UiRoad>(app.ui_queue().poster());
  // A caller may leave the opener empty; filling it in here means the page holds a callable one
  // from this point on.
  if (!settings_.open_path) {
    settings_.open_path = [](const std::filesystem::path& path) {
      return platform::shell_open(path);
    };
  }
  // Has to come before _build(), which fills the model box and picks the default model from
  // models_.
  load_models();
  theme_widgets_ = {&input_card_, &output_card_};
  _build();
  // Bound on Tk's "all" tag, so clicks anywhere in the application reach it, also those outside
  // the page. The add mode keeps handlers that others have put on the same tag.
  bind_all(
      "<Button-1>", [this](const tk::Event& e) { return _dismiss_prompt_popup_on_click(e); },
      tk::BindMode::add);
  close_prompt_popup_when_hidden();
  // Tk reports the wheel as <MouseWheel> or, on X11, as presses of buttons 4 and 5, so the handler
  // is bound to all three.
  for (const char* sequence : {"<MouseWheel>", "<Button-4>", "<Button-5>"}) {
    bind_all(
        sequence, [this](const tk::Event& e) { return _route_page_mousewheel(e); },
        tk::BindMode::add);
  }
  bind_column_wheel();
}

// Tk runs a widget's bindings tag by tag, in the order of its bindtags. The handlers are put on a
// tag of their own, and that tag is placed in front of the widget class, so the page sees the
// wheel before a combobox's class binding could step its value.
void TitleWriterPage::bind_column_wheel() {
  // The canvas path makes the tag unique to this page; a fixed name would let a second page
  // replace the handlers of the first.
  const std::string tag = "ColumnWheel" + left_canvas_.path();
  for (const char* sequence : {"<MouseWheel>", "<Button-4>", "<Button-5>"}) {
    left_canvas_.bind_class(tag, sequence,
                            [this](const tk::Event& e) { return _route_page_mousewheel(e); });
  }
  tk::put_tag_ahead_of_class(interp(), left_canvas_.path(), tag);
}

void TitleWriterPage::close_prompt_popup_when_hidden() {
  // The editor floats in a window of its own beside the page: hiding the page (or the
  // workspace page that holds it) must not leave it over another page. The holder's tag is
  // in the bindtags of every widget of a toplevel, hence the check of the event's window.
  const std::string holder = interp().call({"winfo", "parent", path()}).str();
  // Both windows are watched because unmapping the holder leaves the page itself mapped inside it,
  // so the page gets no <Unmap> of its own in that case.
  for (const std::string& hidden : {path(), holder}) {
    bind_class(
        hidden, "<Unmap>",
        [this, hidden](const tk::Event& event) {
          // Without this test, an <Unmap> of some inner widget that carries the tag, such as a
          // scrollbar that hides itself, would close the editor too.
          if (event.widget == hidden) _close_prompt_popup();
        },
        tk::BindMode::add);
  }
}

// The road is closed first, so whatever the run still posts in answer to the stop is dropped and
// no longer reaches a page being destroyed. The body sets the event and does not wait for the
// thread.
TitleWriterPage::~TitleWriterPage() {
  road_->close();
  stop_event_->set();
}

// Reads the models and the built-in prompts from the same list of folders. A folder error does not
// end the load: the folders that the setup did return are still read.
void TitleWriterPage::load_models() {
  const titles::TitleModelFolderSetup setup =
      titles::title_model_folders(settings_.environment, settings_.program_folder);
  models_ = titles::load_title_models(setup.folders);
  builtin_title_prompts_ = titles::load_builtin_title_prompts(setup.folders);
  // An error is logged when it differs from that of the previous load, so repeated loads do not
  // fill the log. For the results A, A, none, A it is logged at the first and the fourth load,
  // because the third clears the remembered text.
  if (!setup.error.empty() && setup.error != logged_folder_error_) _append(setup.error);
  logged_folder_error_ = setup.error;
}

// Places the widgets, which exist already, and connects scrollbars and handlers. The page's grid
// has the header in row 0 across both columns, and in row 1 the scrolling left column beside the
// log.
void TitleWriterPage::_build() {
  // Weights share out the spare width: of 500 spare pixels the left column gets 300 and the log
  // 200.
  grid_columnconfigure(0, {{"-weight", 3}});
  grid_columnconfigure(1, {{"-weight", 2}});
  grid_rowconfigure(1, {{"-weight", 1}});

  header_.grid({{"-row", 0},
                {"-column", 0},
                {"-columnspan", 2},
                {"-sticky", "ew"},
                {"-padx", 20},
                {"-pady", pad(18, 10)}});
  header_title_.pack({{"-side", "left"}});
  header_subtitle_.pack({{"-side", "left"}, {"-pady", pad(7, 0)}});

  left_canvas_.grid({{"-row", 1},
                     {"-column", 0},
                     {"-sticky", "nsew"},
                     {"-padx", pad(20, 8)},
                     {"-pady", pad(0, 18)}});
  // Canvas and bar drive each other: the bar's command moves the view, and -yscrollcommand below
  // reports the visible part back to the bar.
  left_scroll_.configure({{"-command", Value::list({left_canvas_.path(), "yview"})}});
  // The bar lies in the same grid cell as the canvas, at its right edge, and so covers part of it.
  // That is why the column inside is made narrower while the bar shows.
  left_scroll_.grid({{"-row", 1},
                     {"-column", 0},
                     {"-sticky", "nse"},
                     {"-padx", pad(0, 8)},
                     {"-pady", pad(0, 18)}});
  left_canvas_.configure({{"-yscrollcommand", left_scroll_.set_command()}});
  // The column is a window item of the canvas, which is what lets it scroll. The item's number is
  // kept because its size can be changed only through the canvas.
  left_window_ =
      left_canvas_.create("window", {0, 0}, {{"-window", left_.path()}, {"-anchor", "nw"}});
  // One scroll unit is 28 pixels, and Tk keeps the top of the view on multiples of that step.
  left_canvas_.configure({{"-yscrollincrement", 28}});
  left_.bind("<Configure>", [this] { _update_left_scroll(); });
  left_canvas_.bind("<Configure>", [this](const tk::Event& e) { _resize_left_canvas(e); });
  // Showing or hiding the bar does not resize the canvas, so no <Configure> comes from there; the
  // column has to be fitted to the changed room from here.
  for (const char* shown : {"<Map>", "<Unmap>"})
    left_scroll_.bind(shown, [this] { _fit_left_width(left_canvas_.winfo_width()); });
  left_canvas_.bind("<MouseWheel>", [this](const tk::Event& e) { return _scroll_left(e); });
  left_.bind("<MouseWheel>", [this](const tk::Event& e) { return _scroll_left(e); });
  left_.grid_columnconfigure(0, {{"-weight", 1}});
  left_.grid_rowconfigure(1, {{"-weight", 0}});

  folders_.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "ew"}, {"-pady", pad(0, 10)}});
  // The shared uniform group keeps both columns equally wide whatever their contents ask for.
  folders_.grid_columnconfigure(0, {{"-weight", 1}, {"-uniform", "title_folders"}});
  folders_.grid_columnconfigure(1, {{"-weight", 1}, {"-uniform", "title_folders"}});
  folders_.bind("<Configure>", [this] { _stack_folders(); });

  // Prompt panel.
  prompt_panel_.grid({{"-row", 1}, {"-column", 0}, {"-sticky", "nsew"}, {"-pady", pad(0, 10)}});
  tk::Frame& prompt_host = prompt_panel_.inner();
  prompt_host.grid_columnconfigure(0, {{"-weight", 1}});
  // The text row takes the panel's spare height, so a shorter panel takes its room from the text
  // and not from the title or the options.
  prompt_host.grid_rowconfigure(2, {{"-weight", 1}});
  prompt_bar_.grid(
      {{"-row", 0}, {"-column", 0}, {"-sticky", "ew"}, {"-padx", 14}, {"-pady", pad(12, 7)}});
  prompt_title_.pack({{"-side", "left"}});
  prompt_hint_.pack({{"-side", "right"}});
  prompt_options_.grid(
      {{"-row", 1}, {"-column", 0}, {"-sticky", "ew"}, {"-padx", 14}, {"-pady", pad(0, 7)}});
  // One line from the left while it fits, else in as many lines as the panel needs
  // (_wrap_prompt_options).
  _wrap_prompt_options();
  // Options laid in more lines leave the text less room: the panel is fitted again.
  prompt_options_.bind("<Configure>", [this] {
    _wrap_prompt_options();
    // Put off until idle, so that the new rows have been arranged before the column is measured.
    after_idle([this] { _update_left_scroll(); });
  });
  prompt_wrap_.grid(
      {{"-row", 2}, {"-column", 0}, {"-sticky", "nsew"}, {"-padx", 12}, {"-pady", pad(0, 12)}});
  prompt_wrap_.grid_columnconfigure(0, {{"-weight", 1}});
  prompt_wrap_.grid_rowconfigure(0, {{"-weight", 1}});
  prompt_.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
  prompt_scroll_.configure({{"-command", Value::list({prompt_.path(), "yview"})}});
  prompt_scroll_.grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ns"}});
  prompt_.configure({{"-yscrollcommand", prompt_scroll_.set_command()}});
  // The same text that custom_prompt_buffer_ was initialised with, so box and buffer agree at the
  // start.
  prompt_.insert("1.0", std::string(titles::DEFAULT_INSTRUCTION));
  system_prompt_box_.bind("<<ComboboxSelected>>", [this] { _change_system_prompt(); });
  prompt_.bind("<Enter>", [this] { _show_prompt_popup(); });
  // A click is needed beside <Enter>: if the editor is closed while the pointer rests in the box,
  // no new <Enter> arrives to open it again.
  prompt_.bind(
      "<Button-1>", [this] { _show_prompt_popup(); }, tk::BindMode::add);
  for (const char* sequence : {"<MouseWheel>", "<Button-4>", "<Button-5>"}) {
    prompt_.bind(
        sequence, [this](const tk::Event& e) { return _scroll_prompt_or_page(e); },
        tk::BindMode::add);
  }

  // Settings panel.
  settings_panel_.grid({{"-row", 2}, {"-column", 0}, {"-sticky", "ew"}});
  tk::Frame& settings_host = settings_panel_.inner();
  settings_host.grid_columnconfigure(1, {{"-weight", 1}});
  settings_host.grid_columnconfigure(3, {{"-weight", 1}});
  _setting_label(platform_label_, 0, 0);
  // The argument false asks for the dark palette, matching the colours the widgets were built
  // with.
  style_title_combobox(title_page_palette(false));
  platform_box_.grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ew"}, {"-padx", 6}, {"-pady", 7}});
  _setting_label(model_label_, 0, 2);
  // The box was created with an empty list; its entries are the names of the models load_models()
  // has read, in the same order.
  Value::List names;
  for (const titles::TitleModelConfig& model : models_) {
    names.emplace_back(titles::title_model_text(model, "name"));
  }
  model_box_.configure({{"-values", Value::list(names)}});
  model_var_.set(titles::preferred_title_model(models_));
  model_box_.grid(
      {{"-row", 0}, {"-column", 3}, {"-sticky", "ew"}, {"-padx", pad(6, 14)}, {"-pady", 7}});
  _setting_label(prefix_label_, 1, 0);
  prefix_entry_.grid(
      {{"-row", 1}, {"-column", 1}, {"-sticky", "ew"}, {"-padx", 6}, {"-pady", 7}, {"-ipady", 6}});
  _setting_label(suffix_label_, 1, 2);
  suffix_entry_.grid({{"-row", 1},
                      {"-column", 3},
                      {"-sticky", "ew"},
                      {"-padx", pad(6, 14)},
                      {"-pady", 7},
                      {"-ipady", 6}});
  _setting_label(output_label_, 2, 0);
  // The title takes row 0, where platform and model were placed above. The loops below move those
  // to row 1 and prefix and suffix from 1 to 2, while the output line ends in row 4.
  // _stack_settings() returns to these same rows when it undoes its stacking, so the numbers must
  // be changed in both places.
  params_title_.grid({{"-row", 0},
                      {"-column", 0},
                      {"-columnspan", 4},
                      {"-sticky", "w"},
                      {"-padx", 14},
                      {"-pady", pad(5, 2)}});
  for (tk::Widget* moved : std::initializer_list<tk::Widget*>{&platform_label_, &model_label_,
                                                              &platform_box_, &model_box_}) {
    // Calling grid again on a placed widget changes just the options given; column, padding and
    // stickiness stay as set before.
    moved->grid({{"-row", 1}});
  }
  for (tk::Widget* moved : std::initializer_list<tk::Widget*>{&prefix_label_, &suffix_label_,
                                                              &prefix_entry_, &suffix_entry_}) {
    moved->grid({{"-row", 2}});
  }
  excel_check_.grid({{"-row", 4}, {"-column", 1}, {"-sticky", "w"}, {"-padx", 6}, {"-pady", 7}});
  rename_check_.grid({{"-row", 4},
                      {"-column", 2},
                      {"-columnspan", 2},
                      {"-sticky", "w"},
                      {"-padx", 6},
                      {"-pady", 7}});
  output_label_.grid({{"-row", 4}});
  settings_host.bind("<Configure>", [this] { _stack_settings(); });

  // Action row.
  action_.grid({{"-row", 3}, {"-column", 0}, {"-sticky", "ew"}, {"-pady", pad(10, 0)}});
  // This packing is the one_line layout, the value action_layout_ starts with. _wrap_action_row()
  // leaves the packing alone while the layout is unchanged, so the two have to agree.
  start_btn_.pack({{"-side", "left"}});
  stop_btn_.pack({{"-side", "left"}, {"-padx", 8}});
  status_label_.pack({{"-side", "left"}, {"-padx", 14}});
  progress_.pack({{"-side", "right"}});
  action_.bind("<Configure>", [this] {
    _wrap_action_row();
    // The row takes its new size after the column's: the view follows it from here too.
    _update_left_scroll();
  });
  // The label shows the status at once, in the lines the row gives it; a longer text (a
  // run's progress) may leave the progress bar no room beside it.
  status_var_.trace_write([this] { _wrap_action_row(); });
  stop_btn_.set_enabled(false);  // enabled while a run goes

  // Log panel.
  log_frame_.grid({{"-row", 1},
                   {"-column", 1},
                   {"-sticky", "nsew"},
                   {"-padx", pad(8, 20)},
                   {"-pady", pad(0, 18)}});
  tk::Frame& log_host = log_frame_.inner();
  log_host.grid_columnconfigure(0, {{"-weight", 1}});
  log_host.grid_rowconfigure(1, {{"-weight", 1}});
  log_header_.grid(
      {{"-row", 0}, {"-column", 0}, {"-sticky", "ew"}, {"-padx", 2}, {"-pady", pad(2, 8)}});
  log_title_.pack({{"-side", "left"}});
  log_summary_.pack({{"-side", "right"}});
  log_scroll_.configure({{"-command", Value::list({log_.path(), "yview"})}});
  log_.configure({{"-yscrollcommand", log_scroll_.set_command()}});
  // The log is created disabled, which stops typing but also makes Tk ignore inserts from code; a
  // writer has to switch the state to normal around its insert.
  log_.grid({{"-row", 1},
             {"-column", 0},
             {"-sticky", "nsew"},
             {"-padx", pad(12, 0)},
             {"-pady", pad(0, 12)}});
  log_scroll_.grid({{"-row", 1},
                    {"-column", 1},
                    {"-sticky", "ns"},
                    {"-padx", pad(0, 12)},
                    {"-pady", pad(0, 12)}});
}

// Fills lines greedily. With pairs needing 200 pixels each and a width of 450, the first two use
// 200 + 18 + 200 = 418; the third would reach 636 and so starts row 1. It is safe to repeat, as
// grid moves widgets that are already placed.
void TitleWriterPage::_wrap_prompt_options() {
  struct Pair {
    tk::Widget& label;
    tk::Widget& field;
    int ipady;
  };
  const Pair pairs[] = {{system_prompt_label_, system_prompt_box_, 0},
                        {language_label_, prompt_language_box_, 0},
                        {product_name_prompt_label_, product_name_entry_, 4}};
  constexpr int kLabelGap = 7;
  constexpr int kPairGap = 18;
  // Tk reports 1 before the first layout. The call from _build() may therefore put all pairs on
  // one line, and the <Configure> handler corrects that once a real width is known.
  const int width = prompt_options_.winfo_width();
  // Pairs fill a line from the left; a pair that does not fit starts the next line, with
  // its field in the columns to the right of the labels.
  int row = 0;
  int used = 0;
  int column = 0;
  for (const Pair& pair : pairs) {
    const int needed = pair.label.winfo_reqwidth() + kLabelGap + pair.field.winfo_reqwidth();
    const int gap = column == 0 ? 0 : kPairGap;
    // The first pair of a line stays there even when it is too wide by itself; otherwise it would
    // leave an empty line behind it.
    if (column > 0 && width > 1 && used + gap + needed > width) {
      ++row;
      used = 0;
      column = 0;
    }
    // Worked out again instead of reusing gap, because the wrap above may have set column back to
    // 0, and a pair that opens a line has no gap before it.
    const int before = column == 0 ? 0 : kPairGap;
    pair.label.grid({{"-row", row},
                     {"-column", column},
                     {"-sticky", "w"},
                     {"-padx", pad(before, kLabelGap)},
                     {"-pady", pad(row == 0 ? 0 : 7, 0)}});
    const bool own_line = row > 0;
    pair.field.grid({{"-row", row},
                     {"-column", column + 1},
                     {"-columnspan", own_line ? 5 : 1},
                     {"-sticky", "w"},
                     {"-padx", 0},
                     {"-pady", pad(row == 0 ? 0 : 7, 0)},
                     {"-ipady", pair.ipady}});
    used += (column == 0 ? 0 : kPairGap) + needed;
    // A pair occupies two grid columns, one for the label and one for the field.
    column += 2;
  }
}

// Switches the settings between two pairs per row and one pair per row, and does work only when
// the switch changes.
void TitleWriterPage::_stack_settings() {
  tk::Frame& host = settings_panel_.inner();
  const int width = host.winfo_width();
  if (width <= 1) return;
  // Measured only while side by side, since the stacked rows ask for less. Suppose the
  // side-by-side rows need 520 and the stacked ones 300: at a width of 500 the panel stacks, and
  // measuring then would find 500 enough and unstack it again, without end.
  if (!settings_stacked_) settings_side_by_side_width_ = host.winfo_reqwidth();
  const bool stack = width < settings_side_by_side_width_;
  if (stack == settings_stacked_) return;
  // Recorded before the grid is touched, so that a nested <Configure> raised by the changes below
  // finds the new state and returns.
  settings_stacked_ = stack;
  // Stacked: the right-hand pairs (model, suffix, renamed copies) each take a row of their
  // own under their left-hand neighbours, in the same two columns.
  const int model_row = stack ? 2 : 1;
  const int prefix_row = stack ? 3 : 2;
  const int suffix_row = stack ? 4 : 2;
  const int check_row = stack ? 5 : 4;
  const int right_label = stack ? 0 : 2;
  const int right_field = stack ? 1 : 3;
  model_label_.grid({{"-row", model_row}, {"-column", right_label}});
  model_box_.grid({{"-row", model_row}, {"-column", right_field}});
  prefix_label_.grid({{"-row", prefix_row}});
  prefix_entry_.grid({{"-row", prefix_row}});
  suffix_label_.grid({{"-row", suffix_row}, {"-column", right_label}});
  suffix_entry_.grid({{"-row", suffix_row}, {"-column", right_field}});
  output_label_.grid({{"-row", check_row}});
  excel_check_.grid({{"-row", check_row}});
  rename_check_.grid({{"-row", stack ? check_row + 1 : check_row},
                      {"-column", stack ? 1 : 2},
                      {"-columnspan", stack ? 1 : 2}});
  // The panel as built holds the side-by-side rows; stacked ones make it taller.
  int height = kSettingsPanelHeight;
  if (stack) {
    // The requested height is recomputed by an idle task; without this call the next line would
    // read the height of the old rows.
    interp().update_idletasks();
    // The inset counts for top and bottom. A content of 340 with an inset of 8 gives 340 + 16 + 4
    // = 360, which beats the built 275; shorter content keeps 275.
    height = std::max(height, host.winfo_reqheight() + 2 * settings_panel_.inset_y() + 4);
  }
  settings_panel_.configure({{"-height", height}});
}

// Chooses the arrangement from the current width on each <Configure> of the folder row and sets
// all grid options that differ between the two.
void TitleWriterPage::_stack_folders() {
  // Both cards side by side while each has room for its two buttons, else one above the other.
  const int card_least = input_card_.buttons().winfo_reqwidth() + 2 * input_card_.inset_x() + 8;
  const bool stack = folders_.winfo_width() > 1 && folders_.winfo_width() < 2 * card_least + 12;
  if (stack) {
    // The group has to be dissolved along with the weight: in a uniform group the empty second
    // column would go on claiming half the width.
    folders_.grid_columnconfigure(0, {{"-weight", 1}, {"-uniform", ""}});
    folders_.grid_columnconfigure(1, {{"-weight", 0}, {"-uniform", ""}});
    input_card_.grid({{"-row", 0}, {"-column", 0}, {"-padx", 0}, {"-pady", 0}});
    output_card_.grid({{"-row", 1}, {"-column", 0}, {"-padx", 0}, {"-pady", pad(10, 0)}});
  } else {
    folders_.grid_columnconfigure(0, {{"-weight", 1}, {"-uniform", "title_folders"}});
    folders_.grid_columnconfigure(1, {{"-weight", 1}, {"-uniform", "title_folders"}});
    input_card_.grid({{"-row", 0}, {"-column", 0}, {"-padx", pad(0, 6)}, {"-pady", 0}});
    output_card_.grid({{"-row", 0}, {"-column", 1}, {"-padx", pad(6, 0)}, {"-pady", 0}});
  }
}

namespace {

/// The row's padding at each side, the gap after the stop button and the status text's gap
/// at each side.
constexpr int kRowPad = 8;
constexpr int kButtonGap = 8;
constexpr int kStatusGap = 14;

}  // namespace

// Tries the layouts from the flattest down. With buttons of 264 and a status of 200 the first sum
// is 16 + 264 + 28 + 200 = 508, and 768 with a bar of 260. A row of 800 thus gives one_line, 600
// gives bar_below and 480 gives status_below. A sum equal to the row width still fits.
ActionRowLayout action_row_layout(int row_width, int buttons, int status, int bar_length) {
  const int with_status = 2 * kRowPad + buttons + 2 * kStatusGap + status;
  if (with_status + bar_length <= row_width) return ActionRowLayout::one_line;
  if (with_status <= row_width) return ActionRowLayout::bar_below;
  return ActionRowLayout::status_below;
}

// Runs on each change of the status text and of the row's size. It copies the text into the label
// itself, since the label is not tied to the variable, then chooses the layout and repacks if that
// changed.
void TitleWriterPage::_wrap_action_row() {
  const std::string text = status_var_.get();
  const int width = action_.winfo_width();
  // Before the first layout there is no width to choose by, so the text alone is set; the row's
  // first <Configure> does the rest.
  if (width <= 1) {
    status_label_.configure({{"-text", text}});
    return;
  }
  // The gap counts twice because the stop button is packed with it on both sides.
  const int buttons = start_btn_.winfo_reqwidth() + stop_btn_.winfo_reqwidth() + 2 * kButtonGap;
  const tk::Value font(status_label_.cget("-font").str());
  // Measured as the unwrapped text. The label's own requested width would reflect the line breaks
  // set by an earlier call, and the status could then never return to the buttons' line.
  const int status = tk::font_measure(interp(), font, text);
  const ActionRowLayout layout = action_row_layout(
      width, buttons, status, static_cast<int>(progress_.cget("-length").as_int()));
  // The label's own border and padding lie outside its wrap length.
  const int frame = 2 * static_cast<int>(status_label_.cget("-padx").as_int() +
                                         status_label_.cget("-borderwidth").as_int() +
                                         status_label_.cget("-highlightthickness").as_int());
  // A wrap length of 0 turns wrapping off in Tk. The lower limit of 1 keeps a very narrow row from
  // yielding 0 or a negative length.
  const int wrap =
      layout == ActionRowLayout::status_below ? std::max(1, width - 2 * kRowPad - frame) : 0;
  // On a line of its own the status reads from the left, each line as full as it can be
  // (the toolkit's own wrap would break only at the blank after "正在分析").
  const std::string shown =
      wrap > 0 ? join(tk::font_lines(interp(), font, text, wrap), "\n") : text;
  // The label is touched only when something differs, since configuring it can resize the row and
  // bring the next <Configure> back here.
  if (wrap != status_wrap_ || status_label_.cget("-text").str() != shown) {
    status_wrap_ = wrap;
    status_label_.configure({{"-wraplength", wrap}, {"-text", shown}});
  }
  // Repacking is skipped for the same layout, which ends the chain of events that a repack sets
  // off.
  if (layout == action_layout_) return;
  action_layout_ = layout;
  // Packed anew in an order that gives each layout its lines: the parts packed at the
  // bottom first lie lowest.
  interp().call({"pack", "forget", start_btn_.path(), stop_btn_.path(), status_label_.path(),
                 progress_.path()});
  // The packer hands out the remaining space in packing order. In status_below the bar takes the
  // bottom strip, the status the strip above it, and the buttons share what is left at the top.
  if (layout != ActionRowLayout::one_line)
    progress_.pack({{"-side", "bottom"}, {"-fill", "x"}, {"-pady", pad(10, 0)}});
  if (layout == ActionRowLayout::status_below)
    status_label_.pack(
        {{"-side", "bottom"}, {"-anchor", "w"}, {"-padx", 0}, {"-pady", pad(10, 0)}});
  start_btn_.pack({{"-side", "left"}});
  stop_btn_.pack({{"-side", "left"}, {"-padx", kButtonGap}});
  if (layout != ActionRowLayout::status_below)
    status_label_.pack(
        {{"-side", "left"}, {"-anchor", "center"}, {"-padx", kStatusGap}, {"-pady", 0}});
  if (layout == ActionRowLayout::one_line)
    progress_.pack({{"-side", "right"}, {"-fill", "none"}, {"-pady", 0}});
}

// Common grid cell for the labels of the settings panel. The row given here is a first position
// that _build() and _stack_settings() may change later.
void TitleWriterPage::_setting_label(tk::Label& label, int row, int column) {
  label.grid(
      {{"-row", row}, {"-column", column}, {"-sticky", "w"}, {"-padx", pad(14, 6)}, {"-pady", 7}});
}

// Asks the application at each call and stores nothing, so the answer follows a theme change at
// once.
bool TitleWriterPage::light_theme() { return app_.ui_theme() == "light"; }

}  // namespace velmar
