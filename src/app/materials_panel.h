#pragma once

#include <functional>

#include "app/action_button.h"
#include "app/main_window_variables.h"
#include "rounded_widgets/rounded_panel.h"
#include "tk/widget.h"

namespace velmar {

/// The area "素材与提示词" in row 0 of the settings column: the prompt box on its
/// rounded panel with the prompt count beside it, and the rows of the input, output
/// and reference folders with their buttons.
struct MaterialsPanel {
  /// What the panel reports: the prompt text or the prompt count changed.
  struct Events {
    std::function<void()> prompt_text_changed;
  };
  MaterialsPanel(tk::Widget& settings, const MainWindowVariables& vars, Events events);

  tk::Labelframe frame;
  RoundedPanel prompt_editor_panel;
  tk::Text text_prompt_text;
  tk::TtkScrollbar text_prompt_scroll;
  tk::TtkFrame count_column;
  tk::TtkSpinbox text_prompt_count_spin;
  tk::TtkEntry input_dir_entry;
  ActionButton input_dir_btn;
  ActionButton collector_quick_btn;
  tk::TtkEntry output_dir_entry;
  ActionButton output_dir_btn;
  ActionButton open_output_btn;
  tk::TtkEntry reference_dir_entry;
  ActionButton reference_dir_btn;
};

}  // namespace velmar
