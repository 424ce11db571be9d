#include "title_writer/title_writer_page.h"

#include "base/errors.h"
#include "platform/program_dir.h"
#include "platform/shell_open.h"
#include "titles/tables.h"

namespace velmar {

namespace {

using tk::Value;

constexpr const char* kPanel = "#292929";
constexpr const char* kBorder = "#414141";
constexpr const char* kField = "#232323";
constexpr const char* kComboStyle = "Title.Dark.TCombobox";

Value font(int size, bool bold = false) {
  if (bold) return Value::list({"Microsoft YaHei UI", size, "bold"});
  return Value::list({"Microsoft YaHei UI", size});
}

Value pad(int a, int b) { return Value::list({a, b}); }

tk::Options label(const std::string& text, const std::string& bg, const std::string& fg, int size,
                  bool bold = false) {
  return {{"-text", text}, {"-background", bg}, {"-foreground", fg}, {"-font", font(size, bold)}};
}

tk::Options combobox(const tk::StringVar& variable, Value::List values, int width = 0) {
  tk::Options options = {{"-textvariable", variable.name()},
                         {"-values", Value::list(std::move(values))},
                         {"-state", "readonly"},
                         {"-style", kComboStyle}};
  if (width > 0) options.emplace_back("-width", width);
  return options;
}

tk::Options entry(const tk::StringVar& variable, int size) {
  return {{"-textvariable", variable.name()},
          {"-relief", "flat"},
          {"-bd", 0},
          {"-background", kField},
          {"-foreground", "#eeeeee"},
          {"-insertbackground", "#ffffff"},
          {"-selectbackground", "#1473e6"},
          {"-selectforeground", "#ffffff"},
          {"-font", font(size)}};
}

tk::Options check(const std::string& text, const tk::BooleanVar& variable) {
  return {{"-text", text},
          {"-variable", variable.name()},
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

TitleWriterSettings default_title_writer_settings() {
  TitleWriterSettings settings;
  settings.environment = platform::user_environment();
  settings.program_folder = titles::_runtime_dir();
  settings.open_path = [](const std::filesystem::path& path) { return platform::shell_open(path); };
  return settings;
}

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
                             {"-padx", 12},
                             {"-pady", 10}}),
      prompt_scroll_(prompt_wrap_, {}),
      settings_panel_(left_, 275, kPanel, kBorder, 8, 6),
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
      status_label_(action_, {{"-textvariable", status_var_.name()},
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
                                {"-padx", 12},
                                {"-pady", 10}}),
      log_scroll_(log_frame_.inner(), {}) {
  road_->queue = &app.ui_queue();
  if (!settings_.open_path) {
    settings_.open_path = [](const std::filesystem::path& path) {
      return platform::shell_open(path);
    };
  }
  load_models();
  theme_widgets_ = {&input_card_, &output_card_};
  _build();
  bind_all(
      "<Button-1>", [this](const tk::Event& e) { return _dismiss_prompt_popup_on_click(e); },
      tk::BindMode::add);
  for (const char* sequence : {"<MouseWheel>", "<Button-4>", "<Button-5>"}) {
    bind_all(
        sequence, [this](const tk::Event& e) { return _route_page_mousewheel(e); },
        tk::BindMode::add);
  }
}

TitleWriterPage::~TitleWriterPage() {
  road_->close();
  *alive_ = false;
  stop_event_->set();
}

void TitleWriterPage::load_models() {
  const titles::TitleModelFolderSetup setup =
      titles::title_model_folders(settings_.environment, settings_.program_folder);
  models_ = titles::load_title_models(setup.folders);
  builtin_title_prompts_ = titles::load_builtin_title_prompts(setup.folders);
  if (!setup.error.empty() && setup.error != logged_folder_error_) _append(setup.error);
  logged_folder_error_ = setup.error;
}

void TitleWriterPage::_build() {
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
  left_scroll_.configure({{"-command", Value::list({left_canvas_.path(), "yview"})}});
  left_scroll_.grid({{"-row", 1},
                     {"-column", 0},
                     {"-sticky", "nse"},
                     {"-padx", pad(0, 8)},
                     {"-pady", pad(0, 18)}});
  left_canvas_.configure({{"-yscrollcommand", left_scroll_.set_command()}});
  left_window_ =
      left_canvas_.create("window", {0, 0}, {{"-window", left_.path()}, {"-anchor", "nw"}});
  left_canvas_.configure({{"-yscrollincrement", 28}});
  left_.bind("<Configure>", [this] { _update_left_scroll(); });
  left_canvas_.bind("<Configure>", [this](const tk::Event& e) { _resize_left_canvas(e); });
  left_canvas_.bind("<MouseWheel>", [this](const tk::Event& e) { return _scroll_left(e); });
  left_.bind("<MouseWheel>", [this](const tk::Event& e) { return _scroll_left(e); });
  left_.grid_columnconfigure(0, {{"-weight", 1}});
  left_.grid_rowconfigure(1, {{"-weight", 0}});

  folders_.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "ew"}, {"-pady", pad(0, 10)}});
  folders_.grid_columnconfigure(0, {{"-weight", 1}, {"-uniform", "title_folders"}});
  folders_.grid_columnconfigure(1, {{"-weight", 1}, {"-uniform", "title_folders"}});

  // Prompt panel.
  prompt_panel_.grid({{"-row", 1}, {"-column", 0}, {"-sticky", "nsew"}, {"-pady", pad(0, 10)}});
  tk::Frame& prompt_host = prompt_panel_.inner();
  prompt_host.grid_columnconfigure(0, {{"-weight", 1}});
  prompt_host.grid_rowconfigure(2, {{"-weight", 1}});
  prompt_bar_.grid(
      {{"-row", 0}, {"-column", 0}, {"-sticky", "ew"}, {"-padx", 14}, {"-pady", pad(12, 7)}});
  prompt_title_.pack({{"-side", "left"}});
  prompt_hint_.pack({{"-side", "right"}});
  prompt_options_.grid(
      {{"-row", 1}, {"-column", 0}, {"-sticky", "ew"}, {"-padx", 14}, {"-pady", pad(0, 7)}});
  // One line from the left while it fits; the product name goes to a second line of its
  // own when the panel is narrower (_wrap_prompt_options).
  system_prompt_label_.grid({{"-row", 0}, {"-column", 0}});
  system_prompt_box_.grid({{"-row", 0}, {"-column", 1}, {"-padx", pad(7, 18)}});
  language_label_.grid({{"-row", 0}, {"-column", 2}});
  prompt_language_box_.grid({{"-row", 0}, {"-column", 3}, {"-padx", 7}});
  _wrap_prompt_options();
  prompt_options_.bind("<Configure>", [this] { _wrap_prompt_options(); });
  prompt_wrap_.grid(
      {{"-row", 2}, {"-column", 0}, {"-sticky", "nsew"}, {"-padx", 12}, {"-pady", pad(0, 12)}});
  prompt_wrap_.grid_columnconfigure(0, {{"-weight", 1}});
  prompt_wrap_.grid_rowconfigure(0, {{"-weight", 1}});
  prompt_.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
  prompt_scroll_.configure({{"-command", Value::list({prompt_.path(), "yview"})}});
  prompt_scroll_.grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ns"}});
  prompt_.configure({{"-yscrollcommand", prompt_scroll_.set_command()}});
  prompt_.insert("1.0", std::string(titles::DEFAULT_INSTRUCTION));
  system_prompt_box_.bind("<<ComboboxSelected>>", [this] { _change_system_prompt(); });
  prompt_.bind("<Enter>", [this] { _show_prompt_popup(); });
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
  style_title_combobox(title_page_palette(false));
  platform_box_.grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ew"}, {"-padx", 6}, {"-pady", 7}});
  _setting_label(model_label_, 0, 2);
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
  params_title_.grid({{"-row", 0},
                      {"-column", 0},
                      {"-columnspan", 4},
                      {"-sticky", "w"},
                      {"-padx", 14},
                      {"-pady", pad(5, 2)}});
  for (tk::Widget* moved : std::initializer_list<tk::Widget*>{&platform_label_, &model_label_,
                                                              &platform_box_, &model_box_}) {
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

  // Action row.
  action_.grid({{"-row", 3}, {"-column", 0}, {"-sticky", "ew"}, {"-pady", pad(10, 0)}});
  start_btn_.pack({{"-side", "left"}});
  stop_btn_.pack({{"-side", "left"}, {"-padx", 8}});
  status_label_.pack({{"-side", "left"}, {"-padx", 14}});
  progress_.pack({{"-side", "right"}});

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

void TitleWriterPage::_wrap_prompt_options() {
  const int one_line = system_prompt_label_.winfo_reqwidth() + system_prompt_box_.winfo_reqwidth() +
                       language_label_.winfo_reqwidth() + prompt_language_box_.winfo_reqwidth() +
                       product_name_prompt_label_.winfo_reqwidth() +
                       product_name_entry_.winfo_reqwidth() + 7 + 18 + 7 + 7 + 18 + 7;
  const int width = prompt_options_.winfo_width();
  const bool wrap = width > 1 && width < one_line;
  if (wrap) {
    product_name_prompt_label_.grid(
        {{"-row", 1}, {"-column", 0}, {"-sticky", "w"}, {"-padx", 0}, {"-pady", pad(7, 0)}});
    product_name_entry_.grid({{"-row", 1},
                              {"-column", 1},
                              {"-columnspan", 3},
                              {"-sticky", "w"},
                              {"-padx", pad(7, 0)},
                              {"-pady", pad(7, 0)},
                              {"-ipady", 4}});
  } else {
    product_name_prompt_label_.grid(
        {{"-row", 0}, {"-column", 4}, {"-columnspan", 1}, {"-padx", pad(18, 7)}, {"-pady", 0}});
    product_name_entry_.grid({{"-row", 0},
                              {"-column", 5},
                              {"-columnspan", 1},
                              {"-sticky", ""},
                              {"-padx", 0},
                              {"-pady", 0},
                              {"-ipady", 4}});
  }
}

void TitleWriterPage::_setting_label(tk::Label& label, int row, int column) {
  label.grid(
      {{"-row", row}, {"-column", column}, {"-sticky", "w"}, {"-padx", pad(14, 6)}, {"-pady", 7}});
}

bool TitleWriterPage::light_theme() { return app_.ui_theme() == "light"; }

}  // namespace velmar
