#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velmar {

/// What the prompt summary line is made from (the window's variables as they hold).
struct PromptSummaryInputs {
  std::string source;
  std::vector<std::string> prompt_values;
  /// The prompt box's text without the final newline.
  std::string editor_text;
  std::string reference_dir;
  std::string language;
  std::string generation_mode;
  std::string style;
  std::string framework;
  std::string ref_mode;
  std::string prompt_kind;
};

/// The one-line summary, beginning "当前使用：", of the prompts that the next
/// image-to-image run uses. `read_count` reads the count box; it is called only where
/// the count matters, and what it throws reaches the caller.
std::string prompt_source_summary(const PromptSummaryInputs& in,
                                  const std::function<std::int64_t()>& read_count);

}  // namespace velmar
