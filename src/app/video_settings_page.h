#pragma once

#include "app/main_window_variables.h"
#include "rounded_widgets/rounded_panel.h"
#include "tk/widget.h"

namespace velmar {

/// The controls of the video modes, laid over those of the image modes and hidden at
/// start: the video parameter panel over every row of "生成参数", and the group
/// "提示词模板与视频生成运行日志" (template choice, template switch, video run log) over
/// the image items of "提示词与运行日志".
struct VideoSettingsPage {
  VideoSettingsPage(tk::Widget& prompt_log_frame, tk::Widget& image_params_frame,
                    const MainWindowVariables& vars);

  tk::Labelframe video_page;
  tk::TtkFrame video_left_frame;
  tk::Combobox video_model_box;
  tk::Combobox video_ratio_box;
  tk::TtkSpinbox video_duration_spin;
  tk::Combobox video_resolution_box;
  tk::Combobox video_language_box;
  tk::Combobox video_template_box;
  tk::TtkCheckbutton video_gpt_check;
  RoundedPanel video_log_panel;
  tk::Text video_log_text;
  tk::TtkScrollbar video_log_scroll;
};

}  // namespace velmar
