#pragma once

#include <functional>

#include "main_window/action_button.h"
#include "main_window/main_window_variables.h"
#include "tk/widget.h"
#include "visual_workspace/rounded_panel.h"

namespace velmar {

/// The area "素材与提示词" in row 0 of the settings column: the prompt box on its
/// rounded panel with the prompt count beside it, and the rows of the input, output
/// and reference folders with their buttons.
class MaterialsPanel {
 public:
  /// What the panel reports: the prompt text or the prompt count changed.
  struct Events {
    std::function<void()> prompt_text_changed;
  };
  MaterialsPanel(tk::Widget& settings, const MainWindowVariables& vars, Events events);

  tk::Labelframe& frame() { return frame_; }
  const tk::Labelframe& frame() const { return frame_; }
  RoundedPanel& prompt_editor_panel() { return prompt_editor_panel_; }
  const RoundedPanel& prompt_editor_panel() const { return prompt_editor_panel_; }
  tk::Text& text_prompt_text() { return text_prompt_text_; }
  const tk::Text& text_prompt_text() const { return text_prompt_text_; }
  tk::TtkScrollbar& text_prompt_scroll() { return text_prompt_scroll_; }
  const tk::TtkScrollbar& text_prompt_scroll() const { return text_prompt_scroll_; }
  tk::TtkFrame& count_column() { return count_column_; }
  const tk::TtkFrame& count_column() const { return count_column_; }
  tk::TtkSpinbox& text_prompt_count_spin() { return text_prompt_count_spin_; }
  const tk::TtkSpinbox& text_prompt_count_spin() const { return text_prompt_count_spin_; }
  tk::TtkEntry& input_dir_entry() { return input_dir_entry_; }
  const tk::TtkEntry& input_dir_entry() const { return input_dir_entry_; }
  ActionButton& input_dir_btn() { return input_dir_btn_; }
  const ActionButton& input_dir_btn() const { return input_dir_btn_; }
  ActionButton& collector_quick_btn() { return collector_quick_btn_; }
  const ActionButton& collector_quick_btn() const { return collector_quick_btn_; }
  tk::TtkEntry& output_dir_entry() { return output_dir_entry_; }
  const tk::TtkEntry& output_dir_entry() const { return output_dir_entry_; }
  ActionButton& output_dir_btn() { return output_dir_btn_; }
  const ActionButton& output_dir_btn() const { return output_dir_btn_; }
  ActionButton& open_output_btn() { return open_output_btn_; }
  const ActionButton& open_output_btn() const { return open_output_btn_; }
  tk::TtkEntry& reference_dir_entry() { return reference_dir_entry_; }
  const tk::TtkEntry& reference_dir_entry() const { return reference_dir_entry_; }
  ActionButton& reference_dir_btn() { return reference_dir_btn_; }
  const ActionButton& reference_dir_btn() const { return reference_dir_btn_; }

 private:
  tk::Labelframe frame_;
  RoundedPanel prompt_editor_panel_;
  tk::Text text_prompt_text_;
  tk::TtkScrollbar text_prompt_scroll_;
  tk::TtkFrame count_column_;
  tk::TtkSpinbox text_prompt_count_spin_;
  tk::TtkEntry input_dir_entry_;
  ActionButton input_dir_btn_;
  ActionButton collector_quick_btn_;
  tk::TtkEntry output_dir_entry_;
  ActionButton output_dir_btn_;
  ActionButton open_output_btn_;
  tk::TtkEntry reference_dir_entry_;
  ActionButton reference_dir_btn_;
};

}  // namespace velmar
