#pragma once

#include <array>
#include <functional>

#include "app/action_button.h"
#include "app/main_window_variables.h"
#include "rounded_widgets/rounded_panel.h"
#include "tk/widget.h"

namespace velmar {

/// The group "提示词与运行日志" in the right column of the parameter row: the
/// prompt-source row, the one-click group "提示词一键出图", the prompt summary line and
/// the run log on its rounded panel.
struct PromptSourcePanel {
  /// What the panel reports: a choice that the prompt-source states follow was made.
  struct Events {
    std::function<void()> source_choice_made;
  };
  PromptSourcePanel(tk::Widget& row, const MainWindowVariables& vars, Events events);

  /// The image-mode items that the video page replaces, in order: the prompt-source
  /// row, the one-click group, the summary line and the run log panel.
  std::array<tk::Widget*, 4> image_right_widgets();

  tk::Labelframe prompt_log_frame;
  tk::TtkFrame prompt_source_row;
  ActionButton view_products_btn;
  ActionButton preview_group_btn;
  ActionButton manual_prompt_btn;
  tk::Combobox prompt_source_box;
  tk::Labelframe builtin_frame;
  tk::Combobox builtin_generation_mode_box;
  tk::Combobox builtin_prompt_kind_box;
  tk::Combobox builtin_style_box;
  tk::Combobox builtin_framework_box;
  tk::TtkSpinbox builtin_prompt_count_spin;
  tk::TtkEntry builtin_product_name_entry;
  tk::TtkFrame dimensions_frame;
  tk::TtkEntry builtin_product_length_entry;
  tk::TtkEntry builtin_product_width_entry;
  tk::TtkEntry builtin_product_height_entry;
  tk::Combobox output_language_box;
  tk::TtkLabel prompt_summary_label;
  RoundedPanel log_panel;
  tk::Text log_text;
  tk::TtkScrollbar log_scroll;
};

}  // namespace velmar
