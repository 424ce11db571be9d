#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "main_window/action_button.h"
#include "main_window/main_window_variables.h"
#include "rounded_widgets/rounded_panel.h"
#include "tk/widget.h"

namespace velmar {

/// The group "提示词与运行日志" in the right column of the parameter row: the
/// prompt-source row, the one-click group "提示词一键出图", the prompt summary line and
/// the run log on its rounded panel.
class PromptSourcePanel {
 public:
  /// What the panel reports: a choice that the prompt-source states follow was made.
  struct Events {
    std::function<void()> source_choice_made;
  };
  PromptSourcePanel(tk::Widget& row, const MainWindowVariables& vars, Events events);

  /// The image-mode items that the video page replaces, in order: the prompt-source
  /// row, the one-click group, the summary line and the run log panel.
  std::array<tk::Widget*, 4> image_right_widgets();

  tk::Labelframe& prompt_log_frame() { return prompt_log_frame_; }
  tk::TtkFrame& prompt_source_row() { return prompt_source_row_; }
  ActionButton& view_products_btn() { return view_products_btn_; }
  ActionButton& preview_group_btn() { return preview_group_btn_; }
  ActionButton& manual_prompt_btn() { return manual_prompt_btn_; }
  tk::Combobox& prompt_source_box() { return prompt_source_box_; }
  tk::Labelframe& builtin_frame() { return builtin_frame_; }
  tk::Combobox& builtin_generation_mode_box() { return builtin_generation_mode_box_; }
  tk::Combobox& builtin_prompt_kind_box() { return builtin_prompt_kind_box_; }
  tk::Combobox& builtin_style_box() { return builtin_style_box_; }
  tk::Combobox& builtin_framework_box() { return builtin_framework_box_; }
  tk::TtkSpinbox& builtin_prompt_count_spin() { return builtin_prompt_count_spin_; }
  tk::TtkEntry& builtin_product_name_entry() { return builtin_product_name_entry_; }
  tk::TtkFrame& dimensions_frame() { return dimensions_frame_; }
  tk::TtkEntry& builtin_product_length_entry() { return builtin_product_length_entry_; }
  tk::TtkEntry& builtin_product_width_entry() { return builtin_product_width_entry_; }
  tk::TtkEntry& builtin_product_height_entry() { return builtin_product_height_entry_; }
  tk::Combobox& output_language_box() { return output_language_box_; }
  tk::TtkLabel& prompt_summary_label() { return prompt_summary_label_; }
  /// Shows the prompt summary `text` in the summary line, in as many lines as its width
  /// needs (a count such as "6 条" stays on one line).
  void show_summary(const std::string& text);
  RoundedPanel& log_panel() { return log_panel_; }
  tk::Text& log_text() { return log_text_; }
  /// Inserts `lines` at the end of the log view, removes what lies beyond `line_cap` lines
  /// and scrolls the end into view.
  void append_log_lines(const std::string& lines, std::int64_t line_cap);
  tk::TtkScrollbar& log_scroll() { return log_scroll_; }

 private:
  tk::Labelframe prompt_log_frame_;
  tk::TtkFrame prompt_source_row_;
  ActionButton view_products_btn_;
  ActionButton preview_group_btn_;
  ActionButton manual_prompt_btn_;
  tk::Combobox prompt_source_box_;
  tk::Labelframe builtin_frame_;
  tk::Combobox builtin_generation_mode_box_;
  tk::Combobox builtin_prompt_kind_box_;
  tk::Combobox builtin_style_box_;
  tk::Combobox builtin_framework_box_;
  tk::TtkSpinbox builtin_prompt_count_spin_;
  tk::TtkEntry builtin_product_name_entry_;
  tk::TtkFrame dimensions_frame_;
  tk::TtkEntry builtin_product_length_entry_;
  tk::TtkEntry builtin_product_width_entry_;
  tk::TtkEntry builtin_product_height_entry_;
  tk::Combobox output_language_box_;
  tk::TtkLabel prompt_summary_label_;
  /// The summary shown, unbroken.
  std::string summary_text_;
  /// Breaks the summary into the lines the label's width holds.
  void wrap_summary();
  RoundedPanel log_panel_;
  tk::Text log_text_;
  tk::TtkScrollbar log_scroll_;
};

/// The first line of `view_lines` lines to remove so that `cap` remain ("" when none
/// is to go): the index "N.0" up to which the view is cut.
std::string log_view_cut_index(std::int64_t view_lines, std::int64_t cap);

}  // namespace velmar
