/*
 * Expands product groups and prompts into one flat, ordered list of generation tasks. A group's
 * references and cleaned base name are worked out once and then copied into its tasks. Groups form
 * the outer order and prompts the inner one.
 */
#include "records/task_plan.h"

#include <algorithm>

#include "base/text.h"
#include "records/file_names.h"

namespace velmar {

std::vector<GenerationTask> build_task_plan(const std::vector<ProductGroup>& groups,
                                            const std::vector<std::string>& prompts,
                                            long long max_refs, std::string_view prompt_mode) {
  std::vector<GenerationTask> tasks;
  if (groups.empty() || prompts.empty()) return tasks;
  const bool in_turn = strip(prompt_mode) == PROMPT_MODE_IN_TURN;
  // Values below 1 are caught before the cast, because a negative number would turn into a huge
  // unsigned limit.
  const std::size_t limit = max_refs < 1 ? 1 : static_cast<std::size_t>(max_refs);
  const auto group_total = static_cast<long long>(groups.size());
  const auto prompt_total = static_cast<long long>(prompts.size());

  auto make_task = [&](long long g, const std::vector<std::string>& refs,
                       const std::string& base_name, long long p) {
    // Here p counts from 1, hence the subtraction when the prompt is looked up.
    return GenerationTask{.group_index = g,
                          .group_total = group_total,
                          .refs = refs,
                          .base_name = base_name,
                          .prompt_index = p,
                          .prompt_total = prompt_total,
                          .base_prompt = prompts[static_cast<std::size_t>(p - 1)]};
  };

  for (std::size_t gi = 0; gi < groups.size(); ++gi) {
    const ProductGroup& group = groups[gi];
    std::vector<std::string> refs;
    for (std::size_t i = 0; i < std::min(limit, group.images.size()); ++i) {
      refs.push_back(path_text(group.images[i]));
    }
    const std::string base_name = safe_name(group.base_stem);
    const auto g = static_cast<long long>(gi + 1);
    if (in_turn) {
      // The prompt wraps round by group position: with 2 prompts, the third group has gi = 2, and
      // 2 % 2 + 1 gives prompt 1 again.
      tasks.push_back(
          make_task(g, refs, base_name, static_cast<long long>(gi % prompts.size()) + 1));
    } else {
      for (long long p = 1; p <= prompt_total; ++p)
        tasks.push_back(make_task(g, refs, base_name, p));
    }
  }
  return tasks;
}

}  // namespace velmar
