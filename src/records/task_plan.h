#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "records/generation_task.h"
#include "records/product_grouping.h"

namespace velmar {

/// The prompt assignment that gives every prompt to every group (the default).
inline constexpr std::string_view PROMPT_MODE_ALL_PROMPTS = "每组跑全部提示词";
/// The prompt assignment that gives the groups the prompts in turn.
inline constexpr std::string_view PROMPT_MODE_IN_TURN = "按顺序分配提示词";
/// The prompt assignments in the order the window offers them.
inline constexpr std::array<std::string_view, 2> PROMPT_MODE_OPTIONS = {PROMPT_MODE_ALL_PROMPTS,
                                                                        PROMPT_MODE_IN_TURN};

/// The ordered tasks of a batch: every prompt for every group, or, with the mode
/// "按顺序分配提示词" (blanks around it allowed), one task per group with the prompts in
/// turn. Each task takes the group's first `max_refs` images (the caller passes at least
/// 1; a smaller value counts as 1). The plan sets the group and prompt numbers, the
/// references, the base name and the prompt; the other fields keep their defaults. Empty
/// when there are no groups or no prompts.
std::vector<GenerationTask> build_task_plan(const std::vector<ProductGroup>& groups,
                                            const std::vector<std::string>& prompts,
                                            long long max_refs, std::string_view prompt_mode = "");

}  // namespace velmar
