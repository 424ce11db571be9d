#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "prompts/library.h"

namespace velmar {

/// What the prompt assembly knows of one output language.
struct OutputLanguageMeta {
  /// The language's label: its own name, " / " and its English name.
  std::string display;
  /// The word for "product" that stands in for a missing product name.
  std::string generic_product;
  /// The rule paragraph that makes every visible text of the image use this language.
  std::string rule;
};

/// The output languages in the order the window offers them.
extern const std::vector<std::string> OUTPUT_LANGUAGE_OPTIONS;
/// Output language key → its record; same keys and order as `OUTPUT_LANGUAGE_OPTIONS`.
extern const LabeledRows<OutputLanguageMeta> OUTPUT_LANGUAGE_META;

/// The record of `language` (exact key), or that of "English" when it is no key.
const OutputLanguageMeta& output_language_meta(std::string_view language);

/// Choices of the generation parameters; the first entry "无" adds nothing.
extern const std::vector<std::string> ART_STYLE_OPTIONS;
extern const std::vector<std::string> ARTIST_STYLE_OPTIONS;
extern const std::vector<std::string> PATTERN_LAYOUT_OPTIONS;
extern const std::vector<std::string> ORNAMENT_PATTERN_OPTIONS;

/// The layout frameworks in the order the window offers them.
extern const std::vector<std::string> FRAMEWORK_OPTIONS;
/// Alternative framework name → framework name.
extern const LabeledRows<std::string> FRAMEWORK_NAME_ALIASES;
/// Framework name → its instruction paragraph (empty for "品牌封面横幅").
extern const LabeledRows<std::string> FRAMEWORK_INSTRUCTIONS;

}  // namespace velmar
