#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmar {

/// The product and language choices that make a built-in template specific to one
/// product and one output language.
struct BuiltinTokenOptions {
  /// The product name the user typed; empty means the language's word for a product.
  std::string_view product_name = "";
  /// The product's real dimension text (see `format_product_dimension_text`).
  std::string_view custom_size = "";
  /// The built-in generation mode and style; accepted for the callers' convenience,
  /// they do not change the result.
  std::string_view generation_mode = "标品产品模式";
  std::string_view style = "亚马逊风格";
  /// A key of `OUTPUT_LANGUAGE_OPTIONS`; another text counts as "English".
  std::string_view output_language = "English";
  /// Adds the sentence that allows one language only.
  bool strict_language = true;
};

/// `text` with the product tokens replaced by the product name (with a name paragraph
/// in front when one was given), the dimension sentences of the templates rewritten
/// from the real dimensions, the rule that keeps canvas size apart from product size,
/// and the output-language paragraph at the end.
std::string apply_builtin_prompt_tokens(std::string_view text,
                                        const BuiltinTokenOptions& options = {});

/// `text` trimmed, an empty line, and the language rule of `output_language` (followed
/// by the strict single-language sentence when `strict_language`).
std::string apply_output_language_instruction(std::string_view text,
                                              std::string_view output_language = "English",
                                              bool strict_language = true);

/// The product's dimensions typed in centimetres as one text in the output language
/// ("长 30厘米，宽 20厘米", "Length 30 cm (11.8 in), ..."); fields that hold no number
/// are left out; the empty text when none holds one.
std::string format_product_dimension_text(std::string_view length_cm = "",
                                          std::string_view width_cm = "",
                                          std::string_view height_cm = "",
                                          std::string_view output_language = "English");

/// A typed number: white space around it is ignored and the full-width comma "，"
/// reads as a decimal point; otherwise sign, digits, optional fraction and exponent
/// only. No value for anything else ("12,5", "30cm", "inf", "nan", "0x1A", "").
std::optional<double> _to_float(std::string_view text);

/// `value` with `digits` (>= 1) decimals, rounded half to even from the exact binary
/// value, trailing zeros and a trailing point removed; "0" when nothing is left.
std::string _format_num(double value, int digits = 1);

}  // namespace velmar
