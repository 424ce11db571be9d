/*
 * Applies a cost preset to the window's image settings and builds the task estimate dialog.
 * Applying looks up the stripped label in the preset table, writes the row into the window
 * variables and logs it. Estimating parses the current settings, then either counts prompt lines
 * or multiplies product groups by prompts. Failures while estimating end in an error dialog
 * instead of reaching the caller.
 */
#include "app/cost_modes.h"

#include <filesystem>

#include "app/product_image_app.h"
#include "base/text.h"
#include "images/size_presets.h"
#include "prompts/sources.h"
#include "records/input_discovery.h"
#include "settings/run_options_parse.h"
#include "tk/dialogs.h"

namespace velmar {

const CostModeConfig* find_cost_mode(std::string_view label) {
  for (const CostModeConfig& row : COST_MODE_CONFIGS)
    if (row.label == label) return &row;
  return nullptr;
}

std::size_t count_prompt_lines(std::string_view text) {
  std::size_t count = 0;
  std::size_t start = 0;
  // The bound includes text.size(), where substr still yields an empty piece. The text "a" plus a
  // newline gives "a" and then an empty line, so the count is 1, and the next start lies past the
  // size and ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (!strip(text.substr(start, end - start)).empty()) ++count;
    start = end + 1;
  }
  return count;
}

std::string text_to_image_estimate(std::size_t prompts, const std::string& level,
                                   const std::string& size) {
  const std::string n = std::to_string(prompts);
  return "模式：文生图\n提示词：" + n + " 条\n预计生成图片：" + n + " 张\n\n分辨率：" + level +
         "\n尺寸：" + size;
}

std::string product_group_estimate(std::size_t groups, std::size_t prompts, const std::string& size,
                                   const std::string& max_refs, const std::string& retries) {
  return "产品组：" + std::to_string(groups) + "\n每组提示词：" + std::to_string(prompts) +
         "\n预计生成图片：" + std::to_string(groups * prompts) + " 张\n\n尺寸：" + size +
         "\n每组最多参考图：" + max_refs + "\n失败重试次数：" + retries;
}

void ProductImageApp::apply_cost_mode() {
  MainWindowVariables& v = main_window_->vars();
  const std::string label = strip(v.cost_mode_var.get());
  const CostModeConfig* row = find_cost_mode(label);
  // An unknown label leaves before the first set, so no setting is changed halfway.
  if (row == nullptr) return;
  const SizeSelection selection = infer_image_size_selection(row->size);
  v.image_ratio_var.set(selection.ratio);
  v.image_size_level_var.set(selection.level);
  // The size is linked to ratio and level, so both must be set first: 2048x2048 is split into 1:1
  // and 2K, and the link turns these back into the size.
  main_window_->update_linked_image_size();
  v.quality_var.set(std::string(row->quality));
  v.max_refs_var.set(row->max_refs);
  v.retries_var.set(row->retries);
  v.delay_var.set(row->delay);
  log("已应用成本模式：" + label + "。" + std::string(row->note));
}

void ProductImageApp::estimate_tasks_dialog() {
  try {
    const TaskEstimateOptions options = parse_task_estimate_options(collect_settings());
    // Answered before the folder check because this mode works without an input folder.
    if (options.work_mode.is(WorkMode::text_to_image)) {
      const std::size_t lines = count_prompt_lines(
          main_window_->panels().materials().text_prompt_text().get("1.0", "end"));
      tk::dialogs().message_box(
          this, tk::MessageKind::info, "任务预估",
          text_to_image_estimate(lines, options.image_size_level, options.size));
      return;
    }
    const std::string& folder = options.input_dir;
    std::error_code missing;
    // With the error code a failed lookup does not throw but counts as a missing folder. A plain
    // file passes this check; its listing then fails and the handler below shows the message.
    if (folder.empty() || !std::filesystem::exists(std::filesystem::path(folder), missing)) {
      tk::dialogs().message_box(this, tk::MessageKind::warning, "提示",
                                "请先选择正确的输入文件夹。");
      return;
    }
    const std::size_t groups =
        discover_product_groups(folder, options.group_mode, options.grouping_max_refs).size();
    const std::size_t prompts = resolve_prompts(options.prompts).size();
    tk::dialogs().message_box(
        this, tk::MessageKind::info, "任务预估",
        product_group_estimate(groups, prompts, options.size, options.max_refs, options.retries));
  } catch (const std::exception& error) {
    tk::dialogs().message_box(this, tk::MessageKind::error, "预估失败", error.what());
  }
}

}  // namespace velmar
