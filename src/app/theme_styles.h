#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/theme_palette.h"
#include "tk/interp.h"
#include "tk/style.h"

namespace velmar {

/// One step of a style set-up: options to configure, or state maps to set, on a style.
struct StyleStep {
  std::string style;
  tk::Options configure;
  std::vector<std::pair<std::string, tk::StateMap>> maps;
};

/// The themed styles a theme application sets from a palette, in order (the field rows
/// once for TEntry, TSpinbox and TCombobox each). `mode` picks the cursor and arrow
/// colours.
std::vector<StyleStep> theme_style_steps(const Palette& p, std::string_view mode);

/// Configures and maps the steps in order.
void apply_style_steps(tk::Interp& interp, const std::vector<StyleStep>& steps);

/// The base styles of the professional dark look before the first theme application:
/// fonts, paddings, the focus ring, colours, the scroll-bar and combo-box layouts and
/// the drop-down list's option entries (everything after the rounded elements).
void configure_professional_styles(tk::Interp& interp);

/// Option-database entries of combo-box drop-down lists for a palette.
void apply_combobox_list_options(tk::Interp& interp, const Palette& p);

/// The plain (not rounded) combo-box field layout.
tk::Layout plain_combobox_layout();
tk::Layout vertical_scrollbar_layout();
tk::Layout horizontal_scrollbar_layout();

}  // namespace velmar
