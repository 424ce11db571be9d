#pragma once

#include <functional>

#include "main_window/main_window_variables.h"
#include "tk/widget.h"

namespace velmar {

/// The row under the materials (row 1 of the settings column), with the group
/// "生成参数" in its left column; the right column holds the prompt-source panel.
class ParametersPanel {
 public:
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
  /// that changes. The row is kept so while `page` (the page that shows it) is mapped, and
  /// fitted again at each of its maps.
  void keep_columns_whole(tk::Widget& right, tk::Widget& page,
                          std::function<void(int)> least_width);
  /// Whether the right column stands under the left one.
  bool columns_stacked() const { return stacked_; }

  tk::TtkFrame& params_row_frame() { return params_row_frame_; }
  tk::Labelframe& image_params_frame() { return image_params_frame_; }
  tk::Combobox& group_mode_box() { return group_mode_box_; }
  tk::Combobox& prompt_mode_box() { return prompt_mode_box_; }
  tk::Combobox& image_ratio_box() { return image_ratio_box_; }
  tk::TtkFrame& resolution_frame() { return resolution_frame_; }
  tk::Combobox& image_size_level_box() { return image_size_level_box_; }
  tk::TtkLabel& image_pixel_size_label() { return image_pixel_size_label_; }
  tk::Combobox& quality_box() { return quality_box_; }
  tk::TtkFrame& format_background_frame() { return format_background_frame_; }
  tk::Combobox& image_format_box() { return image_format_box_; }
  tk::Combobox& image_background_box() { return image_background_box_; }
  tk::Combobox& ref_mode_box() { return ref_mode_box_; }
  tk::TtkSpinbox& max_refs_spin() { return max_refs_spin_; }
  tk::TtkSpinbox& concurrency_spin() { return concurrency_spin_; }

 private:
  tk::TtkFrame params_row_frame_;
  tk::Labelframe image_params_frame_;
  tk::Combobox group_mode_box_;
  tk::Combobox prompt_mode_box_;
  tk::Combobox image_ratio_box_;
  tk::TtkFrame resolution_frame_;
  tk::Combobox image_size_level_box_;
  tk::TtkLabel image_pixel_size_label_;
  tk::Combobox quality_box_;
  tk::TtkFrame format_background_frame_;
  tk::Combobox image_format_box_;
  tk::Combobox image_background_box_;
  tk::Combobox ref_mode_box_;
  tk::TtkSpinbox max_refs_spin_;
  tk::TtkSpinbox concurrency_spin_;
  /// Lays the two columns side by side or stacked for the row's present width.
  void fit_columns();

  tk::Widget* right_ = nullptr;
  tk::Widget* page_ = nullptr;
  std::function<void(int)> least_width_;
  int told_least_width_ = -1;
  bool stacked_ = false;
};

}  // namespace velmar
