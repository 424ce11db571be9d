#pragma once

// Collection of the `Settings` record from the main window: the window reads its bound
// variables and attributes into `WindowValues` (plain values; whole-number variables as
// readers, so that an unreadable spin box fails collection only where the rules read it),
// and `collect_settings` forces the built-in relay service, applies the whole-number rules
// and builds the record in key order.
//
// Event-loop thread only (the window's variables and maps are written on the way).

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "records/builtin_services.h"
#include "settings/provider_state.h"
#include "settings/provider_window.h"
#include "settings/settings_record.h"

namespace velmar {

/// Reads one whole-number window variable; throws the toolkit's error when its text is
/// not a whole number.
using WholeNumberReader = std::function<std::int64_t()>;

/// A reader that always gives `value` (tests, and values already read).
WholeNumberReader whole_number(std::int64_t value);

/// What collection reads from the window: its bound variables (Part of the main window's
/// controls) and the attributes the workspace bridge sets before a run. Texts are the
/// variables' values as they are; the collection strips where its rules say so.
struct WindowValues {
  std::string ui_theme = "dark";
  std::string work_mode{DEFAULT_WORK_MODE};
  /// The whole text of the prompt box, without the line end the text view keeps last.
  std::string prompt_box_text;
  std::string cost_mode{LOCKED_COST_MODE};
  std::string generation_mode{LOCKED_GENERATION_MODE};
  std::string input_dir;
  std::string output_dir;
  std::string reference_dir;
  std::string group_mode = "自动识别";
  std::string prompt_mode{DEFAULT_PROMPT_MODE};
  std::string image_ratio = "1:1 · 方";
  std::string image_size_level = "1K";
  std::string quality = "high";
  std::string format = "jpg";
  std::string background{DEFAULT_BACKGROUND};
  std::string storage_mode{DEFAULT_STORAGE_MODE};
  std::string art_style = "无";
  std::string artist_style = "无";
  std::string pattern_layout = "无";
  std::string ornament_pattern = "无";
  std::string similarity = "无";
  std::string ref_mode{SINGLE_REFERENCE_MODE};
  std::string output_language{DEFAULT_OUTPUT_LANGUAGE};
  std::string prompt_source_mode{label(PromptSource::one_click)};
  std::string builtin_generation_mode = "标准商品模式";
  std::string builtin_style = "亚马逊风格";
  std::string builtin_framework{DEFAULT_FRAMEWORK};
  std::string builtin_prompt_kind = "轮播图提示词";
  std::string builtin_product_name;
  std::string builtin_product_length;
  std::string builtin_product_width;
  std::string builtin_product_height;
  std::string pet_outfit_requirement;
  std::string hot_element_text;

  WholeNumberReader text_prompt_count = whole_number(1);
  WholeNumberReader max_refs = whole_number(3);
  WholeNumberReader concurrency = whole_number(5);
  WholeNumberReader builtin_prompt_count = whole_number(6);

  /// The manual prompt list `prompt_values`.
  std::vector<std::string> prompt_values;

  // The video page.
  std::string video_model = "seedance-2.0-fast";
  std::string video_ratio = "16:9";
  WholeNumberReader video_duration = whole_number(8);
  std::string video_resolution = "480p";
  std::string video_template;
  std::string video_language = "English";
  /// The attribute `image_video_template_enabled`.
  bool image_video_template_enabled = true;

  // The nine attributes of the workspace bridge (absent ones keep these defaults).
  std::string tertiary_style_reference_path;
  /// A list of `PromptJob` records.
  Json tertiary_prompt_jobs = Json::array();
  bool multi_style_selection_active = false;
  bool optional_reference_enabled = false;
  std::string active_prompt_rule_entry;
  std::string active_entry_category_key;
  bool custom_img2img_entry_active = false;
  std::string custom_prompt_common_rule;
  bool root_images_only = false;
};

/// The video rules that collection applies to the video page's duration and resolution for
/// the chosen model. The video models' own normalisers plug in here; until then the
/// duration and resolution pass unchanged.
struct VideoRules {
  std::function<std::int64_t(const std::string& model, std::int64_t duration)>
      normalize_video_duration;
  std::function<std::string(const std::string& model, const std::string& resolution)>
      normalize_video_resolution;
};

/// The log line written when the built-in model is empty, before the model used.
inline constexpr std::string_view EMPTY_MODEL_LOG = "模型名为空，已自动使用默认模型：";

/// Builds a new `Settings` record (keys in the order of `SETTINGS_KEYS`) from `values`:
/// 1. forces the relay provider with `services`' key, edit endpoint and model into
///    `window` and into the relay entries of `providers` (and makes the relay the current
///    key provider);
/// 2. an empty built-in model falls back to the relay's default model (`window`'s model
///    set, one line to `log`, whose failure is ignored);
/// 5. stores the prompt box text under the work mode in `mode_prompt_buffers`;
/// then applies the whole-number rules (concurrency 0 → 5 then at least 1; built-in count
/// 0 → 6, at most 999, at least 1; prompt count at least 1; `max_refs` 1 in single-reference
/// mode, else at most 9). A whole-number reader that throws ends collection with its error
/// after steps 1, 2 and 5 took effect. `custom_model_options` is copied from `providers`.
Settings collect_settings(const WindowValues& values, ProviderState& providers,
                          std::map<std::string, std::string>& mode_prompt_buffers,
                          ProviderWindow& window, const BuiltinServices& services,
                          const std::function<void(const std::string&)>& log = {},
                          const VideoRules& video_rules = {});

/// `collect_settings` with the current built-in services.
Settings collect_settings(const WindowValues& values, ProviderState& providers,
                          std::map<std::string, std::string>& mode_prompt_buffers,
                          ProviderWindow& window,
                          const std::function<void(const std::string&)>& log = {},
                          const VideoRules& video_rules = {});

/// The prompt buffers as the record's "mode_prompts": the four work modes first, in the
/// order of the mode switch, then any other entries.
Json mode_prompts_record(const std::map<std::string, std::string>& mode_prompt_buffers);

}  // namespace velmar
