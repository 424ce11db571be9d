#include "batch_mode/batch_plan.h"

#include <algorithm>
#include <string>

#include "base/errors.h"
#include "base/path_text.h"
#include "base/text.h"
#include "base/values.h"
#include "image_client/image_client.h"
#include "images/format.h"
#include "images/request_size.h"
#include "images/size_presets.h"
#include "prompts/parameters.h"
#include "prompts/rules.h"
#include "records/file_names.h"
#include "settings/run_options_parse.h"

namespace velmar::batch {

namespace fs = std::filesystem;

const Json& required_setting(const Settings& settings, std::string_view key) {
  const Json* value = find_member(settings, key);
  if (value == nullptr) throw Error("设置缺少必填项：" + std::string(key));
  return *value;
}

long long whole_number_setting(const Json& value, std::string_view key) {
  const std::optional<std::int64_t> number = try_to_int(value);
  if (!number) throw Error("设置项 " + std::string(key) + " 不是整数：" + text_form(value));
  return *number;
}

BatchPreparation prepare_batch(const Settings& settings) {
  BatchPreparation preparation;
  preparation.input_dir = path_from_text(text_form(required_setting(settings, "input_dir")));
  preparation.output_dir = path_from_text(text_form(required_setting(settings, "output_dir")));
  preparation.group_mode = text_form(required_setting(settings, "group_mode"));
  preparation.grouping_max_refs =
      whole_number_setting(get_value(settings, "max_refs", 1), "max_refs");
  preparation.reference_limit = std::max<long long>(
      1, whole_number_setting(required_setting(settings, "max_refs"), "max_refs"));
  preparation.background = get_value(settings, "background", std::string(DEFAULT_BACKGROUND));
  const std::string format = text_form(required_setting(settings, "format"));
  preparation.request_format =
      image_request_output_format(format, normalize_image_background_value(preparation.background));
  preparation.extension = ui_format_to_api_and_ext(preparation.request_format).second;
  return preparation;
}

BatchPlan plan_batch_tasks(const BatchPreparation& preparation,
                           const std::vector<ProductGroup>& groups,
                           const std::vector<std::string>& prompts, const Settings& settings,
                           BatchRoute route) {
  const std::string source_mode = get_text_or(settings, "prompt_source_mode", "");
  const std::string rule_entry = get_text_or(settings, "prompt_rule_entry", "");
  const PromptParameterOptions parameters = parse_prompt_parameters(settings);
  const bool transparent_prompt =
      route == BatchRoute::gemini &&
      normalize_image_background_value(preparation.background) == "transparent";
  const int prompt_count = static_cast<int>(prompts.size());

  BatchPlan plan;
  for (const ProductGroup& group : groups) {
    PlannedGroup planned;
    planned.product = safe_name(group.base_stem);
    planned.folder = preparation.output_dir / path_from_text(planned.product);
    const std::size_t keep = std::min<std::size_t>(
        group.images.size(), static_cast<std::size_t>(preparation.reference_limit));
    planned.images.assign(group.images.begin(),
                          group.images.begin() + static_cast<std::ptrdiff_t>(keep));
    for (int index = 1; index <= prompt_count; ++index) {
      std::string prompt =
          build_prompt(prompts[static_cast<std::size_t>(index - 1)], index, prompt_count,
                       Json(planned.images.size()), "", source_mode, rule_entry);
      prompt = apply_generation_parameter_instructions(prompt, parameters);
      if (transparent_prompt) prompt = _transparent_background_prompt(prompt);
      const std::string name =
          planned.product + "_" + std::to_string(index) + "." + preparation.extension;
      planned.tasks.push_back({index, std::move(prompt), planned.folder / path_from_text(name)});
    }
    plan.total += planned.tasks.size();
    plan.groups.push_back(std::move(planned));
  }
  return plan;
}

std::vector<std::string> batch_start_lines(BatchRoute route, std::size_t group_count,
                                           std::size_t total, const Settings& settings) {
  std::vector<std::string> lines{"准备 " + std::string(batch_route_provider(route)) +
                                 " 半价省钱任务：" + std::to_string(group_count) + " 组产品，共 " +
                                 std::to_string(total) + " 张。"};
  if (route != BatchRoute::openai) return lines;
  if (contains(get_text(settings, "base_url", ""), "/media/generate")) {
    lines.emplace_back(MEDIA_GENERATE_HINT);
  }
  const std::string size = get_text(settings, "size", "1024x1024");
  if (normalize_openai_image_size(size) != normalize_size_text(size)) {
    lines.emplace_back(RATIO_SIZE_HINT);
  }
  return lines;
}

}  // namespace velmar::batch
