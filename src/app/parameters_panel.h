#pragma once

#include <functional>

#include "app/main_window_variables.h"
#include "tk/widget.h"

namespace velmar {

/// The row under the materials (row 1 of the settings column), with the group
/// "生成参数" in its left column; the right column holds the prompt-source panel.
struct ParametersPanel {
  /// What the panel reports: the ratio or the level of the size was chosen, the
  /// reference mode was chosen.
  struct Events {
    std::function<void()> size_chosen;
    std::function<void()> reference_mode_chosen;
  };
  ParametersPanel(tk::Widget& settings, const MainWindowVariables& vars, Events events);

  /// Keeps the row readable at any width: every combo box of the row is as wide as its
  /// longest value, and `right` (the row's right column) moves under the left one while
  /// the row is narrower than both side by side. `least_width` is told the narrowest row
  /// that shows the stacked columns whole (the wider column with its padding), whenever
  /// that changes.
  void keep_columns_whole(tk::Widget& right, std::function<void(int)> least_width);
  /// Whether the right column stands under the left one.
  bool columns_stacked() const { return stacked_; }

  tk::TtkFrame params_row_frame;
  tk::Labelframe image_params_frame;
  tk::Combobox group_mode_box;
  tk::Combobox prompt_mode_box;
  tk::Combobox image_ratio_box;
  tk::TtkFrame resolution_frame;
  tk::Combobox image_size_level_box;
  tk::TtkLabel image_pixel_size_label;
  tk::Combobox quality_box;
  tk::TtkFrame format_background_frame;
  tk::Combobox image_format_box;
  tk::Combobox image_background_box;
  tk::Combobox ref_mode_box;
  tk::TtkSpinbox max_refs_spin;
  tk::TtkSpinbox concurrency_spin;

 private:
  /// Lays the two columns side by side or stacked for the row's present width.
  void fit_columns();

  tk::Widget* right_ = nullptr;
  std::function<void(int)> least_width_;
  int told_least_width_ = -1;
  bool stacked_ = false;
};

}  // namespace velmar
