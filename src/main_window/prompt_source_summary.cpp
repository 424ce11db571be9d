/*
 * Builds the summary line in one of three forms picked by the source: reference image, one-click,
 * or manual for any other text. Blank settings are replaced by defaults. The count callback is
 * reached just in the manual form and for carousel one-click prompts, so a failing count box
 * cannot spoil the other lines.
 */
#include "main_window/prompt_source_summary.h"

#include <algorithm>

#include "base/text.h"
#include "prompts/library.h"
#include "prompts/sources.h"
#include "run_options/labels.h"

namespace velmar {

namespace {

std::string or_default(const std::string& value, std::string_view fallback) {
  std::string trimmed = strip(value);
  return trimmed.empty() ? std::string(fallback) : trimmed;
}

bool has_text(const std::string& text) { return !strip(text).empty(); }

}  // namespace

std::string prompt_source_summary(const PromptSummaryInputs& in,
                                  const std::function<std::int64_t()>& read_count) {
  const std::size_t manual_count = active_prompts(in.prompt_values).size();
  // The source is compared untrimmed, so a padded reference source gets the manual line.
  if (in.source == label(PromptSource::reference_image)) {
    return std::string("当前使用：参考图出图 / ") +
           (has_text(in.editor_text) ? "已填写提示词" : "未填写提示词") + " / " +
           (has_text(in.reference_dir) ? "已选择参考图文件夹" : "未选择参考图文件夹");
  }
  const std::string language = or_default(in.language, "English");
  if (in.source == "一键出图" || in.source == "内置一键出图") {
    const std::string kind = or_default(in.prompt_kind, DEFAULT_BUILTIN_PROMPT_KIND);
    std::int64_t quantity = 1;
    if (kind == "轮播图提示词") {
      const std::int64_t count = read_count();
      // A count of 0 becomes 6 before clamping, while -3 becomes 1 and 42 becomes 10.
      quantity = std::clamp<std::int64_t>(count == 0 ? 6 : count, 1, 10);
    }
    return "当前使用：" + language + " / 一键出图 / " +
           or_default(in.generation_mode, DEFAULT_BUILTIN_GENERATION_MODE) + " / " +
           or_default(in.style, DEFAULT_BUILTIN_STYLE) + " / " +
           or_default(in.framework, "品牌封面横幅") + " / " +
           or_default(in.ref_mode, label(ReferenceMode::single)) + " / " + kind + " / 共 " +
           std::to_string(quantity) + " 条";
  }
  const std::int64_t count = read_count();
  const std::int64_t limit = std::clamp<std::int64_t>(count == 0 ? 10 : count, 1, 10);
  // With 8 filled prompts and a count of 6 the line reads 6 / 8; with 3 filled it reads 3 / 3.
  const std::int64_t used = std::min<std::int64_t>(static_cast<std::int64_t>(manual_count), limit);
  return "当前使用：" + language + " / 手动提示词 " + std::to_string(used) + " / " +
         std::to_string(manual_count) + " 条，最多运行 " + std::to_string(limit) + " 条";
}

}  // namespace velmar
