#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmar {

/// How the prompt editor looks for a prompt source in a work mode.
enum class PromptEditorLook {
  unchanged,  ///< outside "图生图": the work-mode layout decides
  editable,  ///< "参考图出图" in "图生图": normal, field colour, caption "参考图提示词"
  locked,    ///< another source in "图生图": disabled, button colour
};

/// The control states that follow the prompt source, the one-click prompt kind, the
/// reference mode and the work mode ("normal", "readonly" or "disabled").
struct PromptSourceStates {
  std::string manual_prompt_btn;
  std::string one_click_boxes;    ///< generation mode, style, framework, prompt kind
  std::string product_entries;    ///< product name, length, width, height
  std::string prompt_count_spin;  ///< builtin_prompt_count_spin
  std::string output_language_box;
  std::string prompt_mode_box;
  std::string max_refs_spin;
  std::string reference_row;  ///< reference_dir_entry and reference_dir_btn
  /// "disabled" for the text prompt count box when set; otherwise it keeps its state.
  std::optional<std::string> text_prompt_count_spin;
  /// `prompt_mode_var` becomes "每组跑全部提示词".
  bool force_all_prompts = false;
  /// `max_refs_var` becomes 1.
  bool force_single_reference = false;
  PromptEditorLook editor = PromptEditorLook::unchanged;

  friend bool operator==(const PromptSourceStates&, const PromptSourceStates&) = default;
};

/// The states for a prompt source, prompt kind and reference mode (each compared
/// trimmed) in a work mode (compared as given). "内置一键出图" counts as "一键出图"; an
/// empty reference mode as "单参考图"; any other source text enables no source control.
PromptSourceStates prompt_source_states(std::string_view source, std::string_view prompt_kind,
                                        std::string_view ref_mode, std::string_view work_mode);

/// Caption of the prompt editor for the prompt sources other than "参考图出图".
inline constexpr std::string_view PROMPT_EDITOR_CAPTION = "提示词\n（每段一条）";
inline constexpr std::string_view REFERENCE_PROMPT_CAPTION = "参考图提示词";

}  // namespace velmar
