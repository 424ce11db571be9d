#pragma once

// What the prompt rules read of a run's settings: the parameter paragraphs' choices, the
// per-task prompt and reference rules of an image-to-image batch and the sources of its base
// prompts. Parsed once per run by the settings parsers and shared read-only by the run's task
// threads.
//
// Plain data; safe to read from any thread once made.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run_options/defaults.h"
#include "run_options/labels.h"

namespace velmar {

/// The choices of the parameter paragraphs (`apply_generation_parameter_instructions`).
/// Texts are trimmed; an absent or false stored value gives the default shown.
struct PromptParameterOptions {
  /// Nothing for an empty or unknown work mode (such a run takes the paragraphs).
  std::optional<WorkMode> work_mode;
  std::string prompt_rule_entry;
  bool optional_reference = false;
  /// A style reference is chosen (a non-blank "tertiary_style_reference").
  bool style_reference = false;
  /// The reference mode is "多参考图".
  bool multiple_references = false;
  /// The aspect ratio label; empty for none.
  std::string image_ratio;
  std::string background{DEFAULT_BACKGROUND};
  std::string art_style{NO_CHOICE};
  std::string artist_style{NO_CHOICE};
  std::string pattern_layout{NO_CHOICE};
  std::string ornament_pattern{NO_CHOICE};
  std::string similarity{NO_CHOICE};
};

/// The prompt and reference rules of the tasks of an image-to-image batch (`TaskBody`).
/// Texts are as stored (null the empty text, other values their plain text form).
struct TaskPromptOptions {
  /// The stored prompt source ("" when absent).
  Labeled<PromptSource> prompt_source;
  /// A manual-source task without a style reference sends only its first reference: the
  /// stored reference mode (as stored, "单参考图" when absent) is "单参考图".
  bool first_reference_only = false;
  /// The stored reference mode, trimmed, is "多参考图" (an empty one is "单参考图").
  bool multiple_references = false;
  /// The request size, cleaned ("1024x1024" when absent).
  std::string request_size{DEFAULT_REQUEST_SIZE};
  std::string prompt_rule_entry;
  bool optional_reference = false;
  /// A style reference is chosen (a non-blank "tertiary_style_reference").
  bool style_reference = false;
  /// The custom image-to-image entry is active: its common rule and the product tokens apply.
  bool custom_entry = false;
  std::string common_rule;
  std::string product_name;
  std::string product_size;
  std::string builtin_generation_mode;
  std::string builtin_style;
  std::string output_language{DEFAULT_OUTPUT_LANGUAGE};
  bool strict_language = true;
  PromptParameterOptions parameters;
};

/// A prompt count of one use of "builtin_prompt_count", read and clamped by the parser. A
/// stored value that is no whole number keeps its failure, which the prompt assembly raises
/// (as `ValueConversionError`) where that use takes the count: a source that never counts
/// never fails.
struct PromptCount {
  /// The clamped count; nothing when the stored value is no whole number.
  std::optional<std::int64_t> value;
  /// The failure when there is no value ("数量不是有效的整数：<value>").
  std::string failure;
};

/// What the prompt sources read of an image-to-image record (`resolve_prompts`): the source,
/// and per source its texts, switches and counts. Texts are as the prompt assembly reads them:
/// a false value (null, false, 0, "", [] or {}) the empty text, a text itself, any other value
/// its plain text form; an absent key gives the parser's fallback named at each member.
struct PromptSourceOptions {
  /// The stored source when it is a text (the empty text for any other value; "一键出图" when
  /// absent). Neither the reference-image nor the manual source means the one-click prompts.
  Labeled<PromptSource> source{std::string(label(PromptSource::one_click))};

  // ---- the reference-image source ----
  /// "main_text_prompts", trimmed.
  std::string reference_prompt;
  /// "tertiary_style_reference" is true (a blank text counts, unlike in the task's rules).
  bool style_reference = false;
  /// "optional_reference_enabled" is true.
  bool optional_reference = false;

  // ---- the manual source ----
  /// The slots of "user_prompts" as texts, untrimmed (none when it is no list).
  std::vector<std::string> manual_prompts;
  /// 10 for a false or absent value, then 1..999.
  PromptCount manual_count;

  // ---- the one-click source ----
  /// The framework name, normalised ("品牌封面横幅" when absent or unknown).
  std::string framework{DEFAULT_PROMPT_FRAMEWORK};
  /// "builtin_generation_mode" trimmed ("标准商品模式" when absent); the libraries fold it.
  std::string generation_mode;
  /// The style of the common minimal library: as stored ("亚马逊风格" when absent).
  std::string minimal_style;
  /// The style of the full library: the stored text when it is a text, else "亚马逊风格".
  std::string library_style;
  /// The prompt-kind label, normalised ("轮播图提示词" when absent or unknown).
  std::string prompt_kind;
  /// "ref_mode" as stored, untrimmed ("单参考图" when absent), is "多参考图".
  bool multiple_reference_mode = false;
  /// The carousel count of the common minimal library: 6 for a false or absent value,
  /// then 1..10.
  PromptCount minimal_count;
  /// The carousel count of the full library: 6 for a false or absent value and for a text
  /// of 0 (the library reads the count once more), then 1..10.
  PromptCount library_count;
  std::string product_name;
  std::string product_size;
  /// "size", the canvas of the common minimal library ("" when absent).
  std::string canvas_size;
  std::string output_language{DEFAULT_OUTPUT_LANGUAGE};
  /// "strict_language" is true (true when absent).
  bool strict_language = true;
};

}  // namespace velmar
