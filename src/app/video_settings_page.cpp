/*
 * Builds the controls of the video modes in two separate parents and leaves both groups hidden.
 * The parameter fields go into a frame inside the image parameter frame, while the template
 * choice, the template switch and the run log go into a labelled group inside the prompt and log
 * frame. Each input is tied to a variable of `MainWindowVariables`, so its value is shared through
 * that variable and not held here. The constructor first creates the widgets, then lays them out,
 * and last takes the two outer frames off the grid.
 */
#include "app/video_settings_page.h"

#include <string>
#include <vector>

#include "app/main_window_widgets.h"
#include "app/product_image_app.h"
#include "app/video_settings_page_tables.h"
#include "records/builtin_services.h"

namespace velmar {

// Members are created in the order the struct declares them, not the order written here, so a
// parent must stay declared before its children: `video_page` before `video_log_panel`, and that
// before the text and scrollbar that live in its `inner()`. The log text starts disabled, and Tk
// ignores inserts and deletes in a disabled text even from code, so a writer sets it to normal
// first and back afterwards.
VideoSettingsPage::VideoSettingsPage(tk::Widget& prompt_log_frame, tk::Widget& image_params_frame,
                                     const MainWindowVariables& v)
    : video_page(prompt_log_frame, {{"-text", "提示词模板与视频生成运行日志"}}),
      video_left_frame(image_params_frame),
      video_model_box(video_left_frame,
                      choice_box(v.video_model_var, values_of(module_setup()->video_models))),
      video_ratio_box(video_left_frame,
                      choice_box(v.video_ratio_var, values_of(VIDEO_ASPECT_RATIOS))),
      video_duration_spin(video_left_frame, number_box(v.video_duration_var, 4, 15, 10)),
      video_resolution_box(video_left_frame,
                           choice_box(v.video_resolution_var, values_of(VIDEO_RESOLUTIONS))),
      video_language_box(video_left_frame,
                         choice_box(v.video_language_var, labels_of(VIDEO_LANGUAGES))),
      video_template_box(video_page,
                         choice_box(v.video_template_var, values_of(VIDEO_PROMPT_TEMPLATE_NAMES),
                                    {{"-width", 56}})),
      video_gpt_check(video_page,
                      {{"-text", "启用提示词模板"}, {"-variable", v.video_gpt_enabled_var.name()}}),
      video_log_panel(video_page, 285, std::string(UI_FIELD), std::string(UI_BORDER),
                      FIELD_PANEL_INSET, FIELD_PANEL_INSET),
      video_log_text(video_log_panel.inner(),
                     field_text({{"-height", 15}, {"-wrap", "word"}, {"-state", "disabled"}})),
      video_log_scroll(video_log_panel.inner(), {{"-orient", "vertical"}}) {
  video_page.grid({{"-row", 0},
                   {"-column", 0},
                   {"-rowspan", 4},
                   {"-sticky", "nsew"},
                   {"-padx", 8},
                   {"-pady", 6}});
  // Column 1 and row 4 alone take spare space: the template box widens and the log grows, while
  // captions and switch keep their size.
  video_page.grid_columnconfigure(1, {{"-weight", 1}});
  video_page.grid_rowconfigure(4, {{"-weight", 1}});

  video_left_frame.grid({{"-row", 0},
                         {"-column", 0},
                         {"-rowspan", 10},
                         {"-columnspan", 2},
                         {"-sticky", "nsew"},
                         {"-padx", 8},
                         {"-pady", 6}});
  video_left_frame.grid_columnconfigure(1, {{"-weight", 1}});
  // A caption and its field share a row only because both calls get the same number, here 0 to 4.
  const FormGrid form{video_left_frame, 9};
  form.caption(0, "模型");
  video_model_box.grid(form.cell(0, "ew"));
  form.caption(1, "画幅");
  video_ratio_box.grid(form.cell(1, "ew"));
  form.caption(2, "时长（秒）");
  video_duration_spin.grid(form.cell(2, "w"));
  form.caption(3, "清晰度");
  video_resolution_box.grid(form.cell(3, "ew"));
  form.caption(4, "视频语言");
  video_language_box.grid(form.cell(4, "ew"));
  // Row 5 is set by hand to follow the last form row, 4; another form row would have to push this
  // note down.
  video_left_frame
      .child<tk::TtkLabel>(tk::Options{{"-text", "图床已内置 · 全部参考图转为JPG压缩后上传"},
                                       {"-foreground", std::string(UI_TEXT_MUTED)}})
      .grid({{"-row", 5},
             {"-column", 0},
             {"-columnspan", 2},
             {"-sticky", "w"},
             {"-padx", 8},
             {"-pady", 7}});
  // Unlike `grid_forget`, `grid_remove` keeps the row, span and padding, so a plain `grid` later
  // brings the frame back in the same place.
  video_left_frame.grid_remove();

  video_page.child<tk::TtkLabel>(tk::Options{{"-text", "提示词模板"}})
      .grid({{"-row", 0}, {"-column", 0}, {"-sticky", "w"}, {"-padx", 8}, {"-pady", 9}});
  video_template_box.grid(
      {{"-row", 0}, {"-column", 1}, {"-sticky", "ew"}, {"-padx", 8}, {"-pady", 9}});
  video_gpt_check.grid({{"-row", 1},
                        {"-column", 0},
                        {"-columnspan", 2},
                        {"-sticky", "w"},
                        {"-padx", 8},
                        {"-pady", 7}});
  video_page.child<tk::Separator>(tk::Options{{"-orient", "horizontal"}})
      .grid({{"-row", 2},
             {"-column", 0},
             {"-columnspan", 2},
             {"-sticky", "ew"},
             {"-padx", 8},
             {"-pady", 6}});
  video_page.child<tk::TtkLabel>(tk::Options{{"-text", "视频生成运行日志"}})
      .grid({{"-row", 3},
             {"-column", 0},
             {"-columnspan", 2},
             {"-sticky", "w"},
             {"-padx", 8},
             {"-pady", pad_pair(4, 3)}});
  // Row 4 is the weighted row, so "nsew" lets the panel follow the height of the group.
  video_log_panel.grid({{"-row", 4},
                        {"-column", 0},
                        {"-columnspan", 3},
                        {"-sticky", "nsew"},
                        {"-padx", 8},
                        {"-pady", pad_pair(0, 8)}});
  fill_with_scrolled_text(video_log_panel.inner(), video_log_text, video_log_scroll);
  video_page.grid_remove();
}

}  // namespace velmar
