#pragma once

// The restore of a loaded `Settings` record into the main window, as a plan: the value
// each bound variable takes in each of the sixteen steps, computed from the record alone
// (defaults for missing keys, fallbacks for values outside the offered ones, the older
// labels mapped, the storage-mode and style migrations applied). The window applies the
// plan in step order and runs its own refreshes where the plan says so.
//
// Pure; any thread (the window applies it on the event-loop thread).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "records/builtin_services.h"
#include "settings/provider_state.h"
#include "settings/provider_window.h"

namespace velmar {

/// What the restore puts into the window, step by step. Texts "taken as stored" are the
/// stored value as `stored_text` shows it.
struct RestorePlan {
  // Step 1: the built-in service (then `apply_restore_service_step`).
  std::string provider;
  std::string api_key;
  std::string base_url;
  std::string model;

  // Step 2.
  std::string input_dir;
  std::string output_dir;
  std::string reference_dir;
  std::string group_mode;
  std::string prompt_mode;

  // Step 3 (then the window's `_update_linked_image_size`).
  std::string image_ratio;
  std::string image_size_level;

  // Step 4.
  std::string quality;
  std::string format;
  std::string background;

  // Steps 5 to 7.
  std::string storage_mode;
  std::string art_style;
  std::string artist_style;
  std::string pattern_layout;
  std::string ornament_pattern;
  std::string similarity;

  // Step 8 is the window's `_update_image_background_controls`.

  // Step 9.
  std::string ref_mode;
  std::int64_t max_refs = 3;
  std::int64_t concurrency = 5;
  std::string output_language;

  // Steps 10 and 11.
  std::string prompt_source_mode;
  std::string builtin_generation_mode;
  std::string builtin_style;
  std::string builtin_framework;
  std::string builtin_prompt_kind;
  std::int64_t builtin_prompt_count = 6;
  std::string builtin_product_name;
  std::string builtin_product_size;
  std::string builtin_product_length;
  std::string builtin_product_width;
  std::string builtin_product_height;
  std::string pet_outfit_requirement;
  std::string hot_element_text;

  // Step 12.
  std::string work_mode;
  /// Step 13: the video prompt-template switch; nothing for the two image modes (the
  /// switch stays as the controls were built).
  std::optional<bool> video_gpt_enabled;
  /// Step 14: the prompt view's new text (the current work mode's buffer).
  std::string prompt_text;
  /// Step 15.
  std::int64_t text_prompt_count = 1;

  // Step 16 is the window's refreshes: the mode switch drawn, then the main window's
  // work-mode screen, prompt-source controls, prompt summary and work-mode screen again.

  /// One log line for each integer value that could not be converted and fell back to
  /// its default.
  std::vector<std::string> notes;
};

/// The plan for `settings` (any value; a non-record counts as the empty record) with the
/// built-in `services`, the window's `mode_prompt_buffers` and its
/// `image_video_template_enabled`. Never fails: "max_refs", "concurrency",
/// "builtin_prompt_count" and "main_text_prompt_count" that cannot be converted to an
/// integer take their defaults (3, 5, 6, 1) with a note each.
RestorePlan restore_plan(const Json& settings, const BuiltinServices& services,
                         const std::map<std::string, std::string>& mode_prompt_buffers,
                         bool image_video_template_enabled);

/// Steps 1.1 to 1.4 on the window: the plan's provider, key, endpoint and model into the
/// variables, the relay as the current key provider, the model options refreshed keeping
/// that model, and the locked cost and generation modes.
void apply_restore_service_step(const RestorePlan& plan, ProviderState& providers,
                                ProviderWindow& window);

}  // namespace velmar
