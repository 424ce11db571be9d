#pragma once

// What the prompt rules read of a run's settings: the parameter paragraphs' choices and the
// per-task prompt and reference rules of an image-to-image batch. Parsed once per run by the
// settings parsers and shared read-only by the run's task threads.
//
// Plain data; safe to read from any thread once made.

#include <optional>
#include <string>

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

}  // namespace velmar
