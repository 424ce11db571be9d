#pragma once

#include <string>
#include <string_view>

namespace velmar {

struct MainWindowVariables;

/// The one-click prompt choices of the window as they stand when a callback runs.
struct OneClickValues {
  std::string product_name;
  std::string length;
  std::string width;
  std::string height;
  std::string generation_mode;
  std::string style;
  std::string output_language;
};

/// Reads the one-click window variables now.
OneClickValues one_click_values(const MainWindowVariables& vars);

/// The output language as the callbacks use it: trimmed, "English" when blank.
std::string callback_output_language(const OneClickValues& values);

/// `value` completed with the product name, the product size text, the output language
/// and, when `framework` names a framework, that framework's paragraph.
std::string prepare_entry_prompt(const OneClickValues& values, std::string_view value,
                                 std::string_view framework);

/// The first "Amazon A+ 提示词" prompt of the library for the one-click mode, style and
/// language (no product name or size), or the empty text when the library has none.
std::string builtin_single_prompt(const OneClickValues& values, std::string_view framework);

}  // namespace velmar
