#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tk/style.h"

namespace velmar {

/// The colours of one rounded button look: fills per state, outline and the colour
/// outside the rounded shape (the surface the button stands on).
struct RoundedButtonVariant {
  std::string name;
  std::string normal;
  std::string active;
  std::string disabled;
  std::string border;
  std::string corner;
};

/// The colours of one rounded field look.
struct RoundedFieldVariant {
  std::string mode;
  std::string normal;
  std::string border;
  std::string disabled;
  std::string corner;
};

/// The six button looks in build order: dark, light, dark_workspace, light_workspace,
/// dark_accent, light_accent.
const std::vector<RoundedButtonVariant>& rounded_button_variants();
/// The two field looks: dark, light.
const std::vector<RoundedFieldVariant>& rounded_field_variants();

/// The element images are wider and taller than the 30-pixel square that their border strips
/// need: the style engine tiles an image's middle over a widget, one draw (and one flush to
/// the X server) per tile, so a 12-pixel middle cost about a hundred draws per button. Only
/// the middle grows; corners and edges are the same pixels.
inline constexpr int ROUNDED_IMAGE_WIDTH = 146;
inline constexpr int ROUNDED_IMAGE_HEIGHT = 58;
/// The elements' own smallest size, that of a 30-pixel image (an image element otherwise
/// asks for its image's size, which would make every button and field larger).
inline constexpr int ROUNDED_ELEMENT_MIN_SIZE = 30;
inline constexpr int ROUNDED_BUTTON_RADIUS = 8;
inline constexpr int ROUNDED_FIELD_RADIUS = 7;
inline constexpr int ROUNDED_BUTTON_BORDER = 9;
inline constexpr int ROUNDED_FIELD_BORDER = 8;

/// A `width` × `height` RGBA image (row by row) filled with `corner`, holding a rounded
/// rectangle over the pixels 1 to width−2 and 1 to height−2 filled with `fill` and outlined
/// one pixel wide in `border`; edges are anti-aliased. Colours are "#rrggbb".
std::vector<std::uint8_t> rounded_rect_rgba(int width, int height, int radius,
                                            std::string_view corner, std::string_view fill,
                                            std::string_view border);

/// The button layout around `element`: element › Button.focus › Button.padding ›
/// Button.label, all sticky "nswe". A new list on each call.
tk::Layout rounded_layout(const std::string& element);

/// The rounded field layouts of TEntry, TCombobox and TSpinbox around `element`.
tk::Layout rounded_entry_layout(const std::string& element);
tk::Layout rounded_combobox_layout(const std::string& element);
tk::Layout rounded_spinbox_layout(const std::string& element);

/// "light" when `ui_theme` is exactly "light", else "dark".
std::string element_mode(std::string_view ui_theme);

}  // namespace velmar
