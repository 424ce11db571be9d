/*
 * Turns a built-in prompt template into the final prompt for one product and one output language,
 * and builds the dimension text that can go into it. The template passes through in one direction:
 * product tokens are filled in, size sentences become the real dimensions or a ban on invented
 * ones, then the size guard and the language rule are appended. Typed dimensions take a separate
 * path, through strict number parsing and one-decimal formatting. No state is kept between calls.
 */
#include "prompts/tokens.h"

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "base/text.h"
#include "base/values.h"
#include "prompts/options.h"

namespace velmar {
namespace {

// The dimension sentences of the templates, looked for literally.
constexpr std::array<std::string_view, 3> kTemplateSizeSentences = {
    "尺寸大小如果用户有输入，按用户输入的，如果没有则选择市场常规尺寸",
    "尺寸大小如果用户有输入，按用户输入；如果没有输入，则选择市场常规尺寸，必须准确。",
    "尺寸大小如果用户有输入，按用户输入，如果没有输入，则选择市场常规尺寸，必须准确。",
};

constexpr std::string_view kSizeGuardRule =
    "\n\n尺寸防混淆规则：图片像素画布尺寸只用于控制最终图片宽高比例，不能作为产品实物尺寸显示在画面"
    "里；"
    "只有用户在“产品实物尺寸”输入框里填写的尺寸，才允许出现在产品尺寸标注中。";

// The leading space matters because this sentence is joined directly to the language rule, in the
// same paragraph.
constexpr std::string_view kStrictLanguageSentence =
    " 严格单语言模式：最终成图中所有可见文字只允许使用这一种目标语言，禁止中英文混排、双语混排、局"
    "部夹杂外语、"
    "自动保留原文、多语言副标题或任何其他语言残留。即使原图、原模板或模型习惯倾向于混合语言，也必须"
    "强制统一为所选语言。";

std::string name_paragraph(const std::string& name) {
  return "本次产品名字是“" + name +
         "”。请把参考图中的主体明确识别并展示为该产品，不要误识别成其他产品；"
         "标题、文案、卖点和场景展示都必须围绕这个产品展开。";
}

std::string size_sentence(const std::string& size_text) {
  if (size_text.empty()) {
    return "用户没有填写产品实物尺寸：禁止编造产品尺寸、规格数字、尺寸线数字、长宽数字或市场常规尺"
           "寸；"
           "可做无数字的场景比例展示。";
  }
  return "产品实物尺寸请只按用户输入标注：" + size_text +
         "。这是产品实物尺寸，不是图片像素尺寸；必须让尺寸线分别关联产品本体对应的长、宽、高方向。"
         "数字、单位和维度名称必须保持准确，不要调换长宽高，不要估算，不要改写，不要新增其他尺寸数"
         "字。";
}

// The ASCII form of a run of decimal digits of any script, appended to `out`; false
// when `text` holds anything but digits.
bool append_digits(const std::u32string& text, std::size_t& pos, std::string& out) {
  std::size_t start = pos;
  while (pos < text.size() && is_digit(text[pos])) {
    out.push_back(static_cast<char>('0' + digit_value(text[pos])));
    ++pos;
  }
  // True means at least one digit was taken, not that the text is all digits: for "12.5" the first
  // call stops with `pos` on the point, and the caller decides what may follow.
  return pos > start;
}

struct Dimension {
  std::string_view chinese;
  std::string_view english;
  std::string_view arabic;
  std::optional<double> value;
};

}  // namespace

std::string apply_builtin_prompt_tokens(std::string_view text, const BuiltinTokenOptions& options) {
  std::string result(text);
  // Stripping first makes a name of spaces count as no name, so the name paragraph is left out and
  // the tokens get the generic word.
  const std::string user_product_name = strip(options.product_name);
  std::string token_value;
  if (!user_product_name.empty()) {
    token_value = user_product_name;
    result = name_paragraph(user_product_name) + "\n\n" + result;
  } else {
    token_value = output_language_meta(options.output_language).generic_product;
  }
  for (std::string_view token : {"[产品]", "[产品名称]", "【产品名称】"}) {
    result = replace_all(result, token, token_value);
  }
  const std::string replacement = size_sentence(strip(options.custom_size));
  // None of these sentences contains another, so their order does not matter. They are the only
  // way `custom_size` reaches the prompt; a template with none of them drops it.
  for (std::string_view sentence : kTemplateSizeSentences) {
    result = replace_all(result, sentence, replacement);
  }
  result += kSizeGuardRule;
  return apply_output_language_instruction(result, options.output_language,
                                           options.strict_language);
}

std::string apply_output_language_instruction(std::string_view text,
                                              std::string_view output_language,
                                              bool strict_language) {
  std::string extra = output_language_meta(output_language).rule;
  if (strict_language) extra += kStrictLanguageSentence;
  return strip(text) + "\n\n" + extra;
}

std::optional<double> _to_float(std::string_view text) {
  // Only the full-width comma becomes a point. An ASCII comma stays, so "12,5" stops after "12"
  // and fails the end-of-text check.
  const std::u32string chars = utf8_decode(replace_all(strip(text), "，", "."));
  std::string ascii;
  std::size_t pos = 0;
  // The sign is kept out of `ascii` because `std::from_chars` refuses a leading plus; it is
  // applied to the finished value.
  bool negative = false;
  if (pos < chars.size() && (chars[pos] == U'+' || chars[pos] == U'-')) {
    negative = chars[pos] == U'-';
    ++pos;
  }
  bool mantissa_digits = append_digits(chars, pos, ascii);
  if (pos < chars.size() && chars[pos] == U'.') {
    ascii.push_back('.');
    ++pos;
    // `append_digits` must stand first: with the operands swapped, the digits before the point
    // would short-circuit it and the 5 of "12.5" would stay unread.
    mantissa_digits = append_digits(chars, pos, ascii) || mantissa_digits;
  }
  if (!mantissa_digits) return std::nullopt;
  if (pos < chars.size() && (chars[pos] == U'e' || chars[pos] == U'E')) {
    ascii.push_back('e');
    ++pos;
    if (pos < chars.size() && (chars[pos] == U'+' || chars[pos] == U'-')) {
      ascii.push_back(static_cast<char>(chars[pos]));
      ++pos;
    }
    if (!append_digits(chars, pos, ascii)) return std::nullopt;
  }
  if (pos != chars.size()) return std::nullopt;
  double value = 0.0;
  const char* first = ascii.data();
  const char* last = ascii.data() + ascii.size();
  auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  if (error != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

// Relies on the fixed text having a decimal point: zeros go first, then the point, so 30.0 gives
// "30" and 0.04 gives "0". Without decimals, the zeros of 100 itself would be stripped.
std::string _format_num(double value, int digits) {
  std::string text = format_fixed(value, digits);
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text.empty() ? "0" : text;
}

std::string format_product_dimension_text(std::string_view length_cm, std::string_view width_cm,
                                          std::string_view height_cm,
                                          std::string_view output_language) {
  const std::array<Dimension, 3> dimensions = {{
      {"长", "Length", "الطول", _to_float(length_cm)},
      {"宽", "Width", "العرض", _to_float(width_cm)},
      {"高", "Height", "الارتفاع", _to_float(height_cm)},
  }};
  bool any = false;
  for (const Dimension& dimension : dimensions) any = any || dimension.value.has_value();
  if (!any) return "";
  const std::string lang =
      strip(output_language.empty() ? std::string_view("English") : output_language);

  std::vector<std::string> items;
  for (const Dimension& dimension : dimensions) {
    if (!dimension.value) continue;
    const std::string number = _format_num(*dimension.value, 1);
    if (lang == "中文") {
      items.push_back(std::string(dimension.chinese) + " " + number + "厘米");
    } else if (lang == "English") {
      // Inches come from the parsed value, not the rounded text: 12.35 cm is shown as 12.3, yet
      // 12.35 / 2.54 gives 4.9 in, where 12.3 would give 4.8.
      items.push_back(std::string(dimension.english) + " " + number + " cm (" +
                      _format_num(*dimension.value / 2.54, 1) + " in)");
    } else if (lang == "العربية") {
      items.push_back(std::string(dimension.arabic) + " " + number + " سم");
    } else {
      items.push_back(std::string(dimension.english) + " " + number + " cm");
    }
  }
  if (lang == "中文") return join(items, "，");
  if (lang == "العربية") return join(items, "، ");
  return join(items, ", ");
}

}  // namespace velmar
