#pragma once

#include <functional>

#include "main_window/action_button.h"
#include "main_window/main_window_variables.h"
#include "tk/widget.h"
#include "rounded_widgets/rounded_panel.h"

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
  RoundedPanel& prompt_editor_panel() { return prompt_editor_panel_; }
  tk::Text& text_prompt_text() { return text_prompt_text_; }
  tk::TtkScrollbar& text_prompt_scroll() { return text_prompt_scroll_; }
  tk::TtkFrame& count_column() { return count_column_; }
  tk::TtkSpinbox& text_prompt_count_spin() { return text_prompt_count_spin_; }
  tk::TtkEntry& input_dir_entry() { return input_dir_entry_; }
  ActionButton& input_dir_btn() { return input_dir_btn_; }
  ActionButton& collector_quick_btn() { return collector_quick_btn_; }
  tk::TtkEntry& output_dir_entry() { return output_dir_entry_; }
  ActionButton& output_dir_btn() { return output_dir_btn_; }
  ActionButton& open_output_btn() { return open_output_btn_; }
  tk::TtkEntry& reference_dir_entry() { return reference_dir_entry_; }
  ActionButton& reference_dir_btn() { return reference_dir_btn_; }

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
