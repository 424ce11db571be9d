/*
 * Supplies the two colour sets and the rules that turn a mode text into one of them. Text from a
 * user or from the settings goes through normalize_theme_mode() or theme_from_setting(), which
 * ignore case; the selecting functions then compare exactly. A raw "Light" passed straight to
 * palette_for() therefore gives the dark set.
 */
#include "app/theme_palette.h"

#include "base/errors.h"
#include "base/text.h"
#include "records/builtin_services.h"

namespace velmar {

namespace {
std::string s(std::string_view v) { return std::string(v); }
}  // namespace

std::vector<std::pair<std::string, std::string>> Palette::entries() const {
  return {{"root", root},     {"panel", panel},           {"field", field},
          {"text", text},     {"muted", muted},           {"disabled", disabled},
          {"border", border}, {"button", button},         {"button_active", button_active},
          {"track", track},   {"thumb", thumb},           {"thumb_active", thumb_active},
          {"title", title},   {"title_text", title_text}, {"select", select}};
}

const std::string& Palette::at(std::string_view key) const {
  // The table points at this object's own members, so the returned reference lives no longer than
  // the palette. A new colour has to be added here and in entries().
  const std::pair<std::string_view, const std::string*> fields[] = {
      {"root", &root},     {"panel", &panel},           {"field", &field},
      {"text", &text},     {"muted", &muted},           {"disabled", &disabled},
      {"border", &border}, {"button", &button},         {"button_active", &button_active},
      {"track", &track},   {"thumb", &thumb},           {"thumb_active", &thumb_active},
      {"title", &title},   {"title_text", &title_text}, {"select", &select}};
  for (const auto& [name, value] : fields) {
    if (name == key) return *value;
  }
  throw Error("未知的主题颜色：" + std::string(key));
}

Palette light_palette() {
  // The values are matched to the members by position, so they must follow the declaration order:
  // root first, select last.
  return Palette{"#ececec", "#f5f5f5", "#ffffff", "#252525", "#666666",
                 "#9a9a9a", "#d2d2d2", "#e3e3e3", "#d7d7d7", "#eeeeee",
                 "#a8a8a8", "#8e8e8e", "#e2e2e2", "#202020", "#3478b8"};
}

Palette dark_palette() {
  return Palette{s(UI_BG),       s(UI_PANEL),  s(UI_FIELD), s(UI_TEXT), s(UI_TEXT_MUTED),
                 s(UI_DISABLED), s(UI_BORDER), "#383838",   "#464646",  "#232323",
                 "#686868",      "#7d7d7d",    "#252525",   "#e6e6e6",  "#145d91"};
}

Palette palette_for(std::string_view mode) {
  return mode == "light" ? light_palette() : dark_palette();
}

std::string normalize_theme_mode(std::string_view mode) {
  return to_lower(mode) == "light" ? "light" : "dark";
}

std::string theme_from_setting(std::string_view stored) {
  // Both this and the last line fall back to dark, so "LIGHT" gives "light" while "blue" or "light
  // " gives "dark".
  if (stored.empty()) return "dark";
  std::string lowered = to_lower(stored);
  return lowered == "light" || lowered == "dark" ? lowered : "dark";
}

std::string insert_color_for(std::string_view mode) {
  return s(mode == "light" ? LIGHT_INSERT_COLOR : DARK_INSERT_COLOR);
}

std::string arrow_color_for(std::string_view mode) {
  return s(mode == "light" ? LIGHT_ARROW_COLOR : DARK_ARROW_COLOR);
}

}  // namespace velmar
