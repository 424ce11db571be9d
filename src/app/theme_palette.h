#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmar {

/// The fifteen colours of one look of the main window ("#" and six lower-case hex
/// digits each). A value type: every request makes a new one, so callers may change it.
struct Palette {
  std::string root;
  std::string panel;
  std::string field;
  std::string text;
  std::string muted;
  std::string disabled;
  std::string border;
  std::string button;
  std::string button_active;
  std::string track;
  std::string thumb;
  std::string thumb_active;
  std::string title;
  std::string title_text;
  std::string select;

  /// The colours by key, in the fixed key order (root, panel, ..., select).
  std::vector<std::pair<std::string, std::string>> entries() const;
  /// The colour of `key`; velmar::Error for an unknown key.
  const std::string& at(std::string_view key) const;

  friend bool operator==(const Palette&, const Palette&) = default;
};

/// The light look.
Palette light_palette();
/// The dark look; its first seven colours are the window's UI_* constants.
Palette dark_palette();
/// The light palette for exactly "light" (case-sensitive), the dark one for anything else.
Palette palette_for(std::string_view mode);

/// "light" when `mode` lower-cased is "light", else "dark" (no trimming).
std::string normalize_theme_mode(std::string_view mode);

/// The stored theme text as the window takes it at start: empty gives "dark"; otherwise
/// lower-cased, and anything but "dark" or "light" gives "dark".
std::string theme_from_setting(std::string_view stored);

/// Colours that depend on the look but are not part of the palette.
inline constexpr std::string_view LIGHT_INSERT_COLOR = "#20252b";
inline constexpr std::string_view DARK_INSERT_COLOR = "#ffffff";
inline constexpr std::string_view LIGHT_ARROW_COLOR = "#59636d";
inline constexpr std::string_view DARK_ARROW_COLOR = "#c8d0d8";
inline constexpr std::string_view SELECT_TEXT_COLOR = "#ffffff";
inline constexpr std::string_view ACCENT_PRESSED = "#0f6fb8";

/// The insertion-cursor colour of a mode ("light" exactly: light; else dark).
std::string insert_color_for(std::string_view mode);
/// The arrow colour of fields for a mode.
std::string arrow_color_for(std::string_view mode);

}  // namespace velmar
