/*
 * Turns the main window's one-click fields into prompt text. The fields are first copied into a
 * plain snapshot, and both prompt builders read only that, sharing one rule for a blank language.
 * One builder completes a caller's text; the other takes a ready prompt from the library.
 */
#include "app/main_window_builtin_prompts.h"

#include "base/text.h"
#include "main_window/main_window_variables.h"
#include "prompts/framework.h"
#include "prompts/library.h"
#include "prompts/tokens.h"

namespace velmar {

// Values are copied untrimmed; the functions that use them strip what they need.
OneClickValues one_click_values(const MainWindowVariables& w) {
  OneClickValues v;
  v.product_name = w.builtin_product_name_var.get();
  v.length = w.builtin_product_length_var.get();
  v.width = w.builtin_product_width_var.get();
  v.height = w.builtin_product_height_var.get();
  v.generation_mode = w.builtin_generation_mode_var.get();
  v.style = w.builtin_style_var.get();
  v.output_language = w.output_language_var.get();
  return v;
}

std::string callback_output_language(const OneClickValues& values) {
  // "   " strips to empty and gives "English"; " 中文 " gives "中文".
  const std::string language = strip(values.output_language);
  return language.empty() ? std::string("English") : language;
}

std::string prepare_entry_prompt(const OneClickValues& values, std::string_view value,
                                 std::string_view framework) {
  const std::string language = callback_output_language(values);
  const std::string product_name = strip(values.product_name);
  // Each dimension is trimmed separately, so " 12.5 " goes in as "12.5" and a blank width as "".
  const std::string size = format_product_dimension_text(strip(values.length), strip(values.width),
                                                         strip(values.height), language);
  BuiltinTokenOptions options;
  options.product_name = product_name;
  options.custom_size = size;
  options.generation_mode = values.generation_mode;
  options.style = values.style;
  options.output_language = language;
  options.strict_language = true;
  const std::string completed = apply_builtin_prompt_tokens(value, options);
  // Runs after token replacement, so the token step never sees text added for the framework.
  return apply_framework_instruction(completed, Json(std::string(framework)));
}

std::string builtin_single_prompt(const OneClickValues& values, std::string_view framework) {
  const std::vector<std::string> prompts = build_builtin_prompt_list(
      Json(values.generation_mode), Json(values.style), Json("Amazon A+ 提示词"), Json(1), Json(""),
      Json(""), Json(callback_output_language(values)), true, Json(std::string(framework)));
  // Calling front() on an empty vector is undefined, hence the check.
  return prompts.empty() ? std::string() : prompts.front();
}

}  // namespace velmar
