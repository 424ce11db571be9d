#pragma once

#include "main_window/main_window_variables.h"
#include "tk/widget.h"
#include "rounded_widgets/rounded_panel.h"

namespace velmar {

/// The controls of the video modes, laid over those of the image modes and hidden at
/// start: the video parameter panel over every row of "生成参数", and the group
/// "提示词模板与视频生成运行日志" (template choice, template switch, video run log) over
/// the image items of "提示词与运行日志".
class VideoSettingsPage {
 public:
  VideoSettingsPage(tk::Widget& prompt_log_frame, tk::Widget& image_params_frame,
                    const MainWindowVariables& vars);

  tk::Labelframe& video_page() { return video_page_; }
  tk::TtkFrame& video_left_frame() { return video_left_frame_; }
  tk::Combobox& video_model_box() { return video_model_box_; }
  tk::Combobox& video_ratio_box() { return video_ratio_box_; }
  tk::TtkSpinbox& video_duration_spin() { return video_duration_spin_; }
  tk::Combobox& video_resolution_box() { return video_resolution_box_; }
  tk::Combobox& video_language_box() { return video_language_box_; }
  tk::Combobox& video_template_box() { return video_template_box_; }
  tk::TtkCheckbutton& video_gpt_check() { return video_gpt_check_; }
  RoundedPanel& video_log_panel() { return video_log_panel_; }
  tk::Text& video_log_text() { return video_log_text_; }
  tk::TtkScrollbar& video_log_scroll() { return video_log_scroll_; }

 private:
  tk::Labelframe video_page_;
  tk::TtkFrame video_left_frame_;
  tk::Combobox video_model_box_;
  tk::Combobox video_ratio_box_;
  tk::TtkSpinbox video_duration_spin_;
  tk::Combobox video_resolution_box_;
  tk::Combobox video_language_box_;
  tk::Combobox video_template_box_;
  tk::TtkCheckbutton video_gpt_check_;
  RoundedPanel video_log_panel_;
  tk::Text video_log_text_;
  tk::TtkScrollbar video_log_scroll_;
};

}  // namespace velmar
