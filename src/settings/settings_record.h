#pragma once

// The `Settings` record: every choice of the main window as one string-keyed record with
// JSON values, saved as "settings.json" and restored at the next start. The key table
// below is the record's schema: collection inserts the keys in this order and the file
// keeps it. `VideoSettings` is the record under "video_generation".
//
// Plain data and constants; safe from any thread.

#include <array>
#include <string_view>

#include "base/json.h"
#include "run_options/defaults.h"
#include "run_options/labels.h"

namespace velmar {

/// The settings record (a record with the keys of `SETTINGS_KEYS`, in that order, when it
/// comes from `collect_settings`; any record when it was read from a file).
using Settings = Json;
/// The video choices under the key "video_generation" (the keys of `VIDEO_SETTINGS_KEYS`).
using VideoSettings = Json;

/// What kind of value a key of the record holds.
enum class SettingsValueKind { text, whole_number, decimal, flag, text_map, text_list, list, map };

/// One key of the record.
struct SettingsKey {
  std::string_view name;
  SettingsValueKind kind;
};

/// The 66 keys of `Settings` in collection order.
inline constexpr std::array<SettingsKey, 66> SETTINGS_KEYS = {{
    {"ui_theme", SettingsValueKind::text},
    {"work_mode", SettingsValueKind::text},
    {"main_text_prompts", SettingsValueKind::text},
    {"mode_prompts", SettingsValueKind::text_map},
    {"main_text_prompt_count", SettingsValueKind::whole_number},
    {"provider", SettingsValueKind::text},
    {"cost_mode", SettingsValueKind::text},
    {"generation_mode", SettingsValueKind::text},
    {"api_key", SettingsValueKind::text},
    {"api_keys_by_provider", SettingsValueKind::text_map},
    {"base_url", SettingsValueKind::text},
    {"base_urls_by_provider", SettingsValueKind::text_map},
    {"model", SettingsValueKind::text},
    {"input_dir", SettingsValueKind::text},
    {"output_dir", SettingsValueKind::text},
    {"reference_dir", SettingsValueKind::text},
    {"tertiary_style_reference", SettingsValueKind::text},
    {"tertiary_prompt_jobs", SettingsValueKind::list},
    {"multi_style_selection", SettingsValueKind::flag},
    {"optional_reference_enabled", SettingsValueKind::flag},
    {"group_mode", SettingsValueKind::text},
    {"prompt_mode", SettingsValueKind::text},
    {"image_ratio", SettingsValueKind::text},
    {"image_size_level", SettingsValueKind::text},
    {"size", SettingsValueKind::text},
    {"quality", SettingsValueKind::text},
    {"format", SettingsValueKind::text},
    {"background", SettingsValueKind::text},
    {"storage_mode", SettingsValueKind::text},
    {"storage_default_v64316_applied", SettingsValueKind::flag},
    {"art_style", SettingsValueKind::text},
    {"artist_style", SettingsValueKind::text},
    {"style_defaults_v634_applied", SettingsValueKind::flag},
    {"style_defaults_v637_applied", SettingsValueKind::flag},
    {"pattern_layout", SettingsValueKind::text},
    {"ornament_pattern", SettingsValueKind::text},
    {"similarity", SettingsValueKind::text},
    {"ref_mode", SettingsValueKind::text},
    {"max_refs", SettingsValueKind::whole_number},
    {"timeout", SettingsValueKind::whole_number},
    {"retries", SettingsValueKind::whole_number},
    {"delay", SettingsValueKind::decimal},
    {"concurrency", SettingsValueKind::whole_number},
    {"output_language", SettingsValueKind::text},
    {"strict_language", SettingsValueKind::flag},
    {"prompt_source_mode", SettingsValueKind::text},
    {"prompt_rule_entry", SettingsValueKind::text},
    {"custom_img2img_entry", SettingsValueKind::flag},
    {"custom_prompt_common_rule", SettingsValueKind::text},
    {"root_images_only", SettingsValueKind::flag},
    {"builtin_generation_mode", SettingsValueKind::text},
    {"builtin_style", SettingsValueKind::text},
    {"builtin_framework", SettingsValueKind::text},
    {"builtin_prompt_kind", SettingsValueKind::text},
    {"builtin_prompt_count", SettingsValueKind::whole_number},
    {"builtin_product_name", SettingsValueKind::text},
    {"builtin_product_length", SettingsValueKind::text},
    {"builtin_product_width", SettingsValueKind::text},
    {"builtin_product_height", SettingsValueKind::text},
    {"builtin_product_size", SettingsValueKind::text},
    {"pet_outfit_requirement", SettingsValueKind::text},
    {"hot_element_text", SettingsValueKind::text},
    {"entry_category_key", SettingsValueKind::text},
    {"user_prompts", SettingsValueKind::text_list},
    {"custom_model_options", SettingsValueKind::map},
    {"video_generation", SettingsValueKind::map},
}};

/// The 8 keys of `VideoSettings` in collection order.
inline constexpr std::array<SettingsKey, 8> VIDEO_SETTINGS_KEYS = {{
    {"model", SettingsValueKind::text},
    {"aspect_ratio", SettingsValueKind::text},
    {"duration", SettingsValueKind::whole_number},
    {"resolution", SettingsValueKind::text},
    {"audio", SettingsValueKind::flag},
    {"gpt_enabled", SettingsValueKind::flag},
    {"prompt_template", SettingsValueKind::text},
    {"language", SettingsValueKind::text},
}};

// ---- the labels the settings model compares with ----

/// The four work modes in the order of the mode switch.
inline constexpr std::array<std::string_view, 4> SETTINGS_WORK_MODES = labels<WorkMode>();
/// The storage modes offered.
inline constexpr std::array<std::string_view, 3> STORAGE_MODES = labels<StorageMode>();
/// The similarity choices offered.
inline constexpr std::array<std::string_view, 4> SIMILARITY_OPTIONS = {NO_CHOICE, "高", "中", "低"};

inline constexpr std::string_view DEFAULT_FRAMEWORK = "常用极简风格";
/// The only cost mode and generation mode the main window runs with.
inline constexpr std::string_view LOCKED_COST_MODE = "标准批量模式";
inline constexpr std::string_view LOCKED_GENERATION_MODE = "实时生成";

/// Whether `value` is one of `options`.
template <std::size_t N>
bool is_one_of(std::string_view value, const std::array<std::string_view, N>& options) {
  for (std::string_view option : options) {
    if (option == value) return true;
  }
  return false;
}

}  // namespace velmar
