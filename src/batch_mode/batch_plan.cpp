/*
 * Turns parsed options into the tasks of a batch job. The preparation comes first, because the
 * plan takes its output folder, reference limit, extension and background from it. The plan then
 * pairs each product group with each prompt, and its totals feed the log lines shown at the start.
 */
#include "batch_mode/batch_plan.h"

#include <algorithm>
#include <string>

#include "base/path_text.h"
#include "base/text.h"
#include "image_client/image_client.h"
#include "images/format.h"
#include "images/request_size.h"
#include "images/size_presets.h"
#include "prompts/parameters.h"
#include "prompts/rules.h"
#include "records/file_names.h"

namespace velmar::batch {

namespace fs = std::filesystem;

// The get() calls raise the failure for a missing or unreadable key, so their order decides which
// key is named. With input_dir and format both missing, input_dir is reported.
BatchPreparation prepare_batch(const BatchRunOptions& options) {
  BatchPreparation preparation;
  preparation.input_dir = path_from_text(options.input_dir.get());
  preparation.output_dir = path_from_text(options.output_dir.get());
  preparation.group_mode = options.group_mode.get();
  preparation.grouping_max_refs = options.grouping_max_refs.get();
  preparation.reference_limit = options.reference_limit.get();
  preparation.background = options.background;
  const std::string& format = options.format.get();
  preparation.request_format =
      image_request_output_format(format, normalize_image_background_value(preparation.background));
  // Derived from the request format and not the stored one: "jpg" with a transparent background is
  // requested and saved as png.
  preparation.extension = ui_format_to_api_and_ext(preparation.request_format).second;
  return preparation;
}

BatchPlan plan_batch_tasks(const BatchPreparation& preparation,
                           const std::vector<ProductGroup>& groups,
                           const std::vector<std::string>& prompts, const BatchRunOptions& options,
                           BatchRoute route) {
  const std::string& source_mode = options.prompt_source.text;
  const std::string& rule_entry = options.prompt_rule_entry;
  const PromptParameterOptions& parameters = options.parameters;
  const bool transparent_prompt =
      route == BatchRoute::gemini &&
      normalize_image_background_value(preparation.background) == "transparent";
  const int prompt_count = static_cast<int>(prompts.size());

  BatchPlan plan;
  for (const ProductGroup& group : groups) {
    PlannedGroup planned;
    planned.product = safe_name(group.base_stem);
    planned.folder = preparation.output_dir / path_from_text(planned.product);
    // Five images with a limit of 2 keep the first two. The limit must not be negative, since the
    // cast would make it huge and keep them all.
    const std::size_t keep = std::min<std::size_t>(
        group.images.size(), static_cast<std::size_t>(preparation.reference_limit));
    planned.images.assign(group.images.begin(),
                          group.images.begin() + static_cast<std::ptrdiff_t>(keep));
    for (int index = 1; index <= prompt_count; ++index) {
      // The prompt is told the number of images kept, not the size of the group.
      std::string prompt =
          build_prompt(prompts[static_cast<std::size_t>(index - 1)], index, prompt_count,
                       Json(planned.images.size()), "", source_mode, rule_entry);
      prompt = apply_generation_parameter_instructions(prompt, parameters);
      if (transparent_prompt) prompt = _transparent_background_prompt(prompt);
      // Product "cup", prompt 2 and extension "png" give "cup_2.png" in the product's folder.
      const std::string name =
          planned.product + "_" + std::to_string(index) + "." + preparation.extension;
      planned.tasks.push_back({index, std::move(prompt), planned.folder / path_from_text(name)});
    }
    // Counted before the move below empties `planned`.
    plan.total += planned.tasks.size();
    plan.groups.push_back(std::move(planned));
  }
  return plan;
}

std::vector<std::string> batch_start_lines(BatchRoute route, std::size_t group_count,
                                           std::size_t total, const BatchRunOptions& options) {
  std::vector<std::string> lines{"准备 " + std::string(batch_route_provider(route)) +
                                 " 半价省钱任务：" + std::to_string(group_count) + " 组产品，共 " +
                                 std::to_string(total) + " 张。"};
  if (route != BatchRoute::openai) return lines;
  // An absent address counts as empty here, so it only skips the hint and raises nothing.
  if (contains(options.connection.base_url.value_or(""), "/media/generate")) {
    lines.emplace_back(MEDIA_GENERATE_HINT);
  }
  const std::string& size = options.size;
  // Both sides are normalised, so a mere difference in spelling does not bring up the hint.
  if (normalize_openai_image_size(size) != normalize_size_text(size)) {
    lines.emplace_back(RATIO_SIZE_HINT);
  }
  return lines;
}

}  // namespace velmar::batch
