/*
 * Builds the two panels of the video modes and ties their input controls to the variables in
 * `MainWindowVariables`, so the choices live there and not in the page. The constructor does all
 * the work in two stages: the initializer list creates the widgets, then the body lays them out
 * with Tk's grid. Both panels are placed over cells of frames the caller supplies and then taken
 * off the screen, so building the page changes nothing the user sees. Code that switches modes
 * reaches the panels and their controls through the accessors.
 */
#include "main_window/video_settings_page.h"

#include <string>
#include <vector>

#include "main_window/main_window_widgets.h"
#include "main_window/video_settings_page_tables.h"
#include "records/builtin_services.h"

namespace velmar {

// Members are built in the order the class declares them, and parents must come before their
// children: the two panels first, and the log panel before the text and scrollbar that live in its
// `inner()`. `module_setup()` is dereferenced here, so the setup must exist before the page is
// made. The log text starts disabled; a disabled Tk text ignores inserts, even from code, so a
// writer has to set it to normal first.
VideoSettingsPage::VideoSettingsPage(tk::Widget& prompt_log_frame, tk::Widget& image_params_frame,
                                     const MainWindowVariables& v)
    : video_page_(prompt_log_frame, {{"-text", "提示词模板与视频生成运行日志"}}),
      video_left_frame_(image_params_frame),
      video_model_box_(video_left_frame_,
                       choice_box(v.video_model_var, values_of(module_setup()->video_models))),
      video_ratio_box_(video_left_frame_,
                       choice_box(v.video_ratio_var, values_of(VIDEO_ASPECT_RATIOS))),
      video_duration_spin_(video_left_frame_, number_box(v.video_duration_var, 4, 15, 10)),
      video_resolution_box_(video_left_frame_,
                            choice_box(v.video_resolution_var, values_of(VIDEO_RESOLUTIONS))),
      video_language_box_(video_left_frame_,
                          choice_box(v.video_language_var, labels_of(VIDEO_LANGUAGES))),
      video_template_box_(video_page_,
                          choice_box(v.video_template_var, values_of(VIDEO_PROMPT_TEMPLATE_NAMES),
                                     {{"-width", 56}})),
      video_gpt_check_(video_page_, {{"-text", "启用提示词模板"},
                                     {"-variable", v.video_gpt_enabled_var.name()}}),
      video_log_panel_(video_page_, 285, std::string(UI_FIELD), std::string(UI_BORDER),
                       FIELD_PANEL_INSET, FIELD_PANEL_INSET),
      video_log_text_(video_log_panel_.inner(),
                      field_text({{"-height", 15}, {"-wrap", "word"}, {"-state", "disabled"}})),
      video_log_scroll_(video_log_panel_.inner(), {{"-orient", "vertical"}}) {
  video_page_.grid({{"-row", 0},
                    {"-column", 0},
                    {"-rowspan", 4},
                    {"-sticky", "nsew"},
                    {"-padx", 8},
                    {"-pady", 6}});
  video_page_.grid_columnconfigure(1, {{"-weight", 1}});
  // Row 4 holds the log panel, so spare height goes to the log while the rows above keep their
  // natural size.
  video_page_.grid_rowconfigure(4, {{"-weight", 1}});

  video_left_frame_.grid({{"-row", 0},
                          {"-column", 0},
                          {"-rowspan", 10},
                          {"-columnspan", 2},
                          {"-sticky", "nsew"},
                          {"-padx", 8},
                          {"-pady", 6}});
  // Column 1 holds the inputs; its weight lets the "ew" cells stretch, while the duration box,
  // stuck to "w", keeps its width.
  video_left_frame_.grid_columnconfigure(1, {{"-weight", 1}});
  const FormGrid form{video_left_frame_, 9};
  form.caption(0, "模型");
  video_model_box_.grid(form.cell(0, "ew"));
  form.caption(1, "画幅");
  video_ratio_box_.grid(form.cell(1, "ew"));
  form.caption(2, "时长（秒）");
  video_duration_spin_.grid(form.cell(2, "w"));
  form.caption(3, "清晰度");
  video_resolution_box_.grid(form.cell(3, "ew"));
  form.caption(4, "视频语言");
  video_language_box_.grid(form.cell(4, "ew"));
  // This note has no input beside it, so it spans both columns in the row after the five captioned
  // ones (0 to 4).
  video_left_frame_
      .child<tk::TtkLabel>(tk::Options{{"-text", "图床已内置 · 全部参考图转为JPG压缩后上传"},
                                       {"-foreground", std::string(UI_TEXT_MUTED)}})
      .grid({{"-row", 5},
             {"-column", 0},
             {"-columnspan", 2},
             {"-sticky", "w"},
             {"-padx", 8},
             {"-pady", 7}});
  // `grid_remove` keeps the grid options set above, unlike `grid_forget`, so a later plain `grid`
  // call puts the panel back in the same cells.
  video_left_frame_.grid_remove();

  video_page_.child<tk::TtkLabel>(tk::Options{{"-text", "提示词模板"}})
      .grid({{"-row", 0}, {"-column", 0}, {"-sticky", "w"}, {"-padx", 8}, {"-pady", 9}});
  video_template_box_.grid(
      {{"-row", 0}, {"-column", 1}, {"-sticky", "ew"}, {"-padx", 8}, {"-pady", 9}});
  video_gpt_check_.grid({{"-row", 1},
                         {"-column", 0},
                         {"-columnspan", 2},
                         {"-sticky", "w"},
                         {"-padx", 8},
                         {"-pady", 7}});
  video_page_.child<tk::Separator>(tk::Options{{"-orient", "horizontal"}})
      .grid({{"-row", 2},
             {"-column", 0},
             {"-columnspan", 2},
             {"-sticky", "ew"},
             {"-padx", 8},
             {"-pady", 6}});
  video_page_.child<tk::TtkLabel>(tk::Options{{"-text", "视频生成运行日志"}})
      .grid({{"-row", 3},
             {"-column", 0},
             {"-columnspan", 2},
             {"-sticky", "w"},
             {"-padx", 8},
             {"-pady", pad_pair(4, 3)}});
  video_log_panel_.grid({{"-row", 4},
                         {"-column", 0},
                         {"-columnspan", 3},
                         {"-sticky", "nsew"},
                         {"-padx", 8},
                         {"-pady", pad_pair(0, 8)}});
  fill_with_scrolled_text(video_log_panel_.inner(), video_log_text_, video_log_scroll_);
  // Hidden last, once its contents are laid out; its own cell options are remembered in the same
  // way.
  video_page_.grid_remove();
}

}  // namespace velmar
