#include "app/main_window_controls.h"
#include "app/main_window_start_values.h"
#include "app/main_window_widgets.h"
#include "app/product_image_app.h"
#include "app/video_settings_page_tables.h"
#include "records/builtin_services.h"
#include "visual_workspace/rounded_panel.h"

namespace velmar {

namespace {

std::vector<std::string> video_model_names() {
  const std::vector<std::string>& models = module_setup()->video_models;
  return models;
}

}  // namespace

void MainWindowControls::_build_video_settings_page() {
  ProductImageApp& app = self();
  tk::Interp& in = app.interp();

  video_page = std::make_unique<tk::Labelframe>(
      *prompt_log_frame, tk::Options{{"-text", "提示词模板与视频生成运行日志"}});
  video_page->grid({{"-row", 0},
                    {"-column", 0},
                    {"-rowspan", 4},
                    {"-sticky", "nsew"},
                    {"-padx", 8},
                    {"-pady", 6}});
  video_page->grid_columnconfigure(1, {{"-weight", 1}});
  video_page->grid_rowconfigure(4, {{"-weight", 1}});

  const VideoStartValues start = start_video_values(app.settings, _startup_notes);
  video_model_var = std::make_unique<tk::StringVar>(in, start.model);
  video_ratio_var = std::make_unique<tk::StringVar>(in, start.aspect_ratio);
  video_duration_var = std::make_unique<tk::IntVar>(in, start.duration);
  video_resolution_var = std::make_unique<tk::StringVar>(in, start.resolution);
  video_gpt_enabled_var = std::make_unique<tk::BooleanVar>(in, start.gpt_enabled);
  image_video_template_enabled = start.gpt_enabled;
  video_template_var = std::make_unique<tk::StringVar>(in, start.prompt_template);
  video_language_var = std::make_unique<tk::StringVar>(in, start.language);

  video_left_frame = std::make_unique<tk::TtkFrame>(*image_params_frame);
  video_left_frame->grid({{"-row", 0},
                          {"-column", 0},
                          {"-rowspan", 10},
                          {"-columnspan", 2},
                          {"-sticky", "nsew"},
                          {"-padx", 8},
                          {"-pady", 6}});
  video_left_frame->grid_columnconfigure(1, {{"-weight", 1}});
  tk::TtkFrame& left = *video_left_frame;
  const FormGrid form{left, 9};
  form.caption(0, "模型");
  video_model_box = make_choice_box(left, *video_model_var, values_of(video_model_names()));
  video_model_box->grid(form.cell(0, "ew"));
  form.caption(1, "画幅");
  video_ratio_box = make_choice_box(
      left, *video_ratio_var,
      values_of(std::vector<std::string>{"16:9", "9:16", "1:1", "21:9", "3:4", "4:3"}));
  video_ratio_box->grid(form.cell(1, "ew"));
  form.caption(2, "时长（秒）");
  video_duration_spin = std::make_unique<tk::TtkSpinbox>(
      left, tk::Options{{"-from", 4},
                        {"-to", 15},
                        {"-textvariable", video_duration_var->name()},
                        {"-width", 10}});
  video_duration_spin->grid(form.cell(2, "w"));
  form.caption(3, "清晰度");
  video_resolution_box = make_choice_box(left, *video_resolution_var,
                                         values_of(std::vector<std::string>{"480p", "720p"}));
  video_resolution_box->grid(form.cell(3, "ew"));
  form.caption(4, "视频语言");
  std::vector<std::string> languages;
  for (const auto& [display, english] : VIDEO_LANGUAGES) languages.emplace_back(display);
  video_language_box = make_choice_box(left, *video_language_var, values_of(languages));
  video_language_box->grid(form.cell(4, "ew"));
  left.child<tk::TtkLabel>(tk::Options{{"-text", "图床已内置 · 全部参考图转为JPG压缩后上传"},
                                       {"-foreground", std::string(UI_TEXT_MUTED)}})
      .grid({{"-row", 5},
             {"-column", 0},
             {"-columnspan", 2},
             {"-sticky", "w"},
             {"-padx", 8},
             {"-pady", 7}});
  video_left_frame->grid_remove();

  tk::Labelframe& page = *video_page;
  page.child<tk::TtkLabel>(tk::Options{{"-text", "提示词模板"}})
      .grid({{"-row", 0}, {"-column", 0}, {"-sticky", "w"}, {"-padx", 8}, {"-pady", 9}});
  video_template_box = make_choice_box(page, *video_template_var,
                                       values_of(VIDEO_PROMPT_TEMPLATE_NAMES), {{"-width", 56}});
  video_template_box->grid(
      {{"-row", 0}, {"-column", 1}, {"-sticky", "ew"}, {"-padx", 8}, {"-pady", 9}});
  video_gpt_check = std::make_unique<tk::TtkCheckbutton>(
      page, tk::Options{{"-text", "启用提示词模板"}, {"-variable", video_gpt_enabled_var->name()}});
  video_gpt_check->grid({{"-row", 1},
                         {"-column", 0},
                         {"-columnspan", 2},
                         {"-sticky", "w"},
                         {"-padx", 8},
                         {"-pady", 7}});
  page.child<tk::Separator>(tk::Options{{"-orient", "horizontal"}})
      .grid({{"-row", 2},
             {"-column", 0},
             {"-columnspan", 2},
             {"-sticky", "ew"},
             {"-padx", 8},
             {"-pady", 6}});
  page.child<tk::TtkLabel>(tk::Options{{"-text", "视频生成运行日志"}})
      .grid({{"-row", 3},
             {"-column", 0},
             {"-columnspan", 2},
             {"-sticky", "w"},
             {"-padx", 8},
             {"-pady", pad_pair(4, 3)}});
  video_log_panel = make_field_panel(app, page, 285);
  video_log_panel->grid({{"-row", 4},
                         {"-column", 0},
                         {"-columnspan", 3},
                         {"-sticky", "nsew"},
                         {"-padx", 8},
                         {"-pady", pad_pair(0, 8)}});

  tk::Frame& inner = video_log_panel->inner();
  app.video_log_text =
      make_field_text(inner, {{"-height", 15}, {"-wrap", "word"}, {"-state", "disabled"}});
  video_log_scroll = attach_text_scrollbar(inner, *app.video_log_text);

  for (tk::Variable* var : std::initializer_list<tk::Variable*>{
           video_model_var.get(), video_resolution_var.get(), video_duration_var.get(),
           video_gpt_enabled_var.get()}) {
    var->trace_write([this] { _update_video_controls(); });
  }
  _update_video_controls();
  video_page->grid_remove();

  _image_right_widgets = {prompt_source_row.get(), builtin_frame.get(), prompt_summary_label.get(),
                          log_panel.get()};
}

void MainWindowControls::_update_video_controls() {
  if (!video_model_var) return;
  ProductImageApp& app = self();
  // Fitting the resolution, ratio and duration choices to the chosen model belongs to
  // the video models; it runs here once they are built. The states below follow the
  // work mode alone.
  const std::string mode = app.work_mode_var->get();
  const bool image_video = mode == "图生视频";
  const bool text_video = mode == "文生视频";
  const bool template_on = video_gpt_enabled_var->get();
  if (image_video) image_video_template_enabled = template_on;
  _set_widget_state(video_gpt_check.get(), image_video ? "normal" : "disabled");
  _set_widget_state(video_template_box.get(), image_video && template_on ? "readonly" : "disabled");
  _set_widget_state(video_language_box.get(), image_video || text_video ? "readonly" : "disabled");
  if (!image_video && !text_video) return;

  const bool locked = image_video && template_on;
  _show_prompt_editor(!locked);
  main_prompt_label_var->set(locked ? "模板模式\n（无需填写）" : "视频提示词\n（每段一条）");
  _set_widget_state(text_prompt_count_spin.get(), text_video ? "normal" : "disabled");
  _update_text_prompt_summary();
}

}  // namespace velmar
