#pragma once

// What the task page's source files share: the page font, option-list helpers, the
// parameter value lists and the colours of the prompt rows. Internal to the task page.

#include <string>
#include <vector>

#include "tk/value.h"

namespace velmar::task_page_parts {

inline const char* const kYaHei = "Microsoft YaHei UI";

inline tk::Value font(int size, bool bold = false) {
  tk::Value::List words{kYaHei, size};
  if (bold) words.emplace_back("bold");
  return tk::Value::list(words);
}

inline tk::Value value_list(const std::vector<std::string>& items) {
  tk::Value::List words(items.begin(), items.end());
  return tk::Value::list(words);
}

inline tk::Value pad(int a, int b) { return tk::Value::list({a, b}); }

inline const std::vector<std::string> kRatios = {
    "1:1 · 方", "5:4 · 横",    "4:3 · 横",   "3:2 · 横",      "16:9 · 横",
    "2:1 · 横", "21:9 · 超宽", "3:1 · 超宽", "4:5 · 竖",      "3:4 · 竖",
    "2:3 · 竖", "9:16 · 竖",   "1:2 · 竖",   "9:21 · 竖超宽", "1:3 · 竖"};
inline const std::vector<std::string> kLanguages = {
    "English",  "中文",   "日本語",  "Deutsch",   "Français",   "Español",
    "Italiano", "한국어", "العربية", "Português", "Nederlands", "Русский"};

/// The colours of a prompt row: text background, text, card canvas, card fill, border,
/// number.
struct RowColours {
  const char* text_bg;
  const char* text_fg;
  const char* canvas;
  const char* fill;
  const char* border;
  const char* number;
};

inline RowColours row_colours(bool custom, bool light) {
  if (custom && light) return {"#ffffff", "#20252b", "#ffffff", "#ffffff", "#c6ced7", "#20252b"};
  if (custom) return {"#232323", "#f2f2f2", "#292929", "#232323", "#414141", "#ffffff"};
  if (light) return {"#e3e5e8", "#7b838b", "#ffffff", "#e1e4e8", "#c2c8cf", "#737b84"};
  return {"#303236", "#8d949c", "#292929", "#34373c", "#50555c", "#c7cbd0"};
}

inline std::string two_digits(std::size_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace velmar::task_page_parts
