#pragma once

#include <array>
#include <string>
#include <string_view>

#include "run_options/labels.h"

namespace velmar {

/// One cost-mode preset of the image settings. Provider and model are listed but never
/// applied: the window always works with the built-in service.
struct CostModeConfig {
  std::string_view label;
  std::string_view provider;
  std::string_view model;
  std::string_view size;
  std::string_view quality;
  int max_refs = 1;
  int retries = 0;
  double delay = 0.0;
  std::string_view note;
};

/// The cost modes, cheapest first.
inline constexpr std::array<CostModeConfig, 3> COST_MODE_CONFIGS = {{
    {"省钱测试模式", label(Provider::gemini), "gemini-3.1-flash-image", "1024x1024", "low", 1, 0,
     0.5, "最低成本：1K图、每组1张参考图、不重试，适合先看构图。"},
    {"标准批量模式", label(Provider::gemini), "gemini-3.1-flash-image", "1024x1024", "medium", 1, 1,
     1.0, "常规批量：1024图、1张参考图、重试1次，适合正式跑货。"},
    {"高质量精选模式", label(Provider::gemini), "gemini-3-pro-image", "2048x2048", "high", 2, 1,
     1.5, "高质量：更贵，只建议用于爆款主图、广告图。"},
}};

/// The row of `label` (compared exactly), or null.
const CostModeConfig* find_cost_mode(std::string_view label);

/// The number of lines of `text` that hold more than white space.
std::size_t count_prompt_lines(std::string_view text);

/// The estimate of the text-to-image mode: mode, prompt and image count, level and size.
std::string text_to_image_estimate(std::size_t prompts, const std::string& level,
                                   const std::string& size);

/// The estimate of the product-group modes: groups, prompts a group, images (their
/// product), size, most references and retries.
std::string product_group_estimate(std::size_t groups, std::size_t prompts, const std::string& size,
                                   const std::string& max_refs, const std::string& retries);

}  // namespace velmar
