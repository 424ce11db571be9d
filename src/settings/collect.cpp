/*
 * Turns the window's plain values into one settings record, while writing the forced relay service
 * back into the window and the provider state. Control runs in a fixed order: relay and model
 * first, then the prompt buffer, then the video part, then the record key by key. The provider
 * maps and prompt buffers are shared with the caller and changed in place before they are copied
 * into the record, so the record shows their new contents. Whole-number readers may throw midway,
 * and what was already written by then stays.
 */
#include "settings/collect.h"

#include <algorithm>

#include "base/text.h"
#include "images/size_presets.h"
#include "prompts/framework.h"
#include "prompts/library.h"
#include "prompts/options.h"
#include "prompts/sources.h"
#include "prompts/tokens.h"
#include "records/provider_tables.h"

namespace velmar {

namespace {

// The stripped text, or `fallback` when that is empty.
std::string stripped_or(std::string_view text, std::string_view fallback) {
  // Blankness is judged after stripping, so "  " gives the fallback, while " 2K " gives "2K" and
  // not the text as typed.
  std::string stripped = strip(text);
  return stripped.empty() ? std::string(fallback) : stripped;
}

// Step 1: the relay with the built-in key, edit endpoint and model.
void force_builtin_service(ProviderState& providers, ProviderWindow& window,
                           const BuiltinServices& services) {
  const std::string provider(BUILTIN_PROVIDER);
  window.set_provider(provider);
  window.set_api_key(services.builtin_api_key);
  window.set_base_url(services.builtin_edit_url);
  window.set_model(services.builtin_model);
  // The relay entries are inserted or overwritten; entries of other providers stay in both maps
  // and so reach the record too.
  providers.api_keys_by_provider[provider] = services.builtin_api_key;
  providers.base_urls_by_provider[provider] = services.builtin_edit_url;
  providers.current_api_key_provider = provider;
}

// Step 2: the image model, the relay's default when the built-in one is empty.
std::string choose_model(ProviderWindow& window, const BuiltinServices& services,
                         const std::function<void(const std::string&)>& log) {
  // force_builtin_service has already put a non-empty model into the window, so only the fallback
  // below has to set it again.
  if (!services.builtin_model.empty()) return services.builtin_model;
  std::optional<ProviderDefaults> defaults = provider_defaults_for(BUILTIN_PROVIDER);
  // The constant is used when the provider tables have no defaults for the relay.
  const std::string model = defaults ? defaults->model : std::string(DEFAULT_BUILTIN_MODEL);
  window.set_model(model);
  // The callback is optional: the declarations default it to an empty function.
  if (log) {
    try {
      log(std::string(EMPTY_MODEL_LOG) + model);
    } catch (const std::exception&) {
      // A log line that cannot be queued must not stop the collection.
    }
  }
  return model;
}

Json video_settings(const WindowValues& v, const VideoRules& rules) {
  // Stripped once, so that the rules below match on the same model text that the record stores.
  const std::string model = strip(v.video_model);
  // The first whole-number reader that collection calls; if it throws, no record is begun.
  const std::int64_t duration = v.video_duration();
  VideoSettings video = Json::object();
  video["model"] = model;
  video["aspect_ratio"] = v.video_ratio;
  // A rule left unset is an empty std::function, which tests false, and the window's value then
  // passes unchanged.
  video["duration"] =
      rules.normalize_video_duration ? rules.normalize_video_duration(model, duration) : duration;
  video["resolution"] = rules.normalize_video_resolution
                            ? rules.normalize_video_resolution(model, v.video_resolution)
                            : v.video_resolution;
  // Fixed: no window value feeds this key.
  video["audio"] = true;
  video["gpt_enabled"] = v.image_video_template_enabled;
  video["prompt_template"] = v.video_template;
  video["language"] = v.video_language;
  return video;
}

// Single-reference mode, which a blank mode counts as, returns before the reader is called, so
// unreadable text in that box does no harm there. Other modes have an upper bound only: 12 gives
// 9, 4 stays 4 and -1 stays -1.
std::int64_t max_refs_value(const WindowValues& v) {
  if (stripped_or(v.ref_mode, SINGLE_REFERENCE_MODE) == SINGLE_REFERENCE_MODE) return 1;
  return std::min<std::int64_t>(v.max_refs(), 9);
}

std::int64_t concurrency_value(const WindowValues& v) {
  std::int64_t value = v.concurrency();
  // Zero is replaced before the lower bound applies; in the other order 0 would become 1 instead
  // of 5. A negative value such as -3 does end at 1.
  if (value == 0) value = 5;
  return std::max<std::int64_t>(value, 1);
}

std::int64_t builtin_prompt_count_value(const WindowValues& v) {
  std::int64_t value = v.builtin_prompt_count();
  if (value == 0) value = 6;
  // Traced: 0 was made 6 above, 5000 is cut to 999 and -2 is raised to 1.
  return std::max<std::int64_t>(std::min<std::int64_t>(value, 999), 1);
}

}  // namespace

WholeNumberReader whole_number(std::int64_t value) {
  // Captured by value, so the reader stays valid after this call returns.
  return [value] { return value; };
}

Json mode_prompts_record(const std::map<std::string, std::string>& mode_prompt_buffers) {
  Json record = Json::object();
  for (std::string_view mode : SETTINGS_WORK_MODES) {
    const auto it = mode_prompt_buffers.find(std::string(mode));
    // A mode without a buffer is left out of the record, not written as empty text.
    if (it != mode_prompt_buffers.end()) record[it->first] = it->second;
  }
  // Adds the entries that the first loop did not write, in the map's own key order.
  for (const auto& [mode, text] : mode_prompt_buffers) {
    if (!record.contains(mode)) record[mode] = text;
  }
  return record;
}

Settings collect_settings(const WindowValues& v, ProviderState& providers,
                          std::map<std::string, std::string>& mode_prompt_buffers,
                          ProviderWindow& window, const BuiltinServices& services,
                          const std::function<void(const std::string&)>& log,
                          const VideoRules& video_rules) {
  // Must run before choose_model: it sets the window's model even when the built-in one is empty,
  // and would otherwise wipe the default chosen there.
  force_builtin_service(providers, window, services);
  const std::string model = choose_model(window, services, log);
  const std::string dimensions = format_product_dimension_text(
      strip(v.builtin_product_length), strip(v.builtin_product_width),
      strip(v.builtin_product_height), stripped_or(v.output_language, DEFAULT_OUTPUT_LANGUAGE));
  // Comes before both prompt keys are built, so they hold the current text, and before any reader
  // can throw, so the typed text is kept even when collection fails.
  mode_prompt_buffers[v.work_mode] = v.prompt_box_text;
  const Json video = video_settings(v, video_rules);

  // The order of the assignments below is the key order of the record, which must match
  // SETTINGS_KEYS; a new key needs its place in both.
  Settings s = Json::object();
  s["ui_theme"] = v.ui_theme;
  s["work_mode"] = v.work_mode;
  s["main_text_prompts"] = mode_prompt_buffers[v.work_mode];
  s["mode_prompts"] = mode_prompts_record(mode_prompt_buffers);
  s["main_text_prompt_count"] = std::max<std::int64_t>(v.text_prompt_count(), 1);
  s["provider"] = BUILTIN_PROVIDER;
  s["cost_mode"] = strip(v.cost_mode);
  s["generation_mode"] = strip(v.generation_mode);
  s["api_key"] = services.builtin_api_key;
  s["api_keys_by_provider"] = providers.api_keys_by_provider;
  s["base_url"] = services.builtin_edit_url;
  s["base_urls_by_provider"] = providers.base_urls_by_provider;
  s["model"] = model;
  s["input_dir"] = strip(v.input_dir);
  s["output_dir"] = strip(v.output_dir);
  s["reference_dir"] = strip(v.reference_dir);
  s["tertiary_style_reference"] = v.tertiary_style_reference_path;
  // Anything but an array is replaced by an empty one, so readers of the record can rely on a
  // list.
  s["tertiary_prompt_jobs"] =
      v.tertiary_prompt_jobs.is_array() ? v.tertiary_prompt_jobs : Json::array();
  s["multi_style_selection"] = v.multi_style_selection_active;
  s["optional_reference_enabled"] = v.optional_reference_enabled;
  // Taken as it is, without stripping, like the prompt mode below.
  s["group_mode"] = v.group_mode;
  s["prompt_mode"] = v.prompt_mode;
  s["image_ratio"] = stripped_or(v.image_ratio, "1:1 · 方");
  s["image_size_level"] = stripped_or(v.image_size_level, "1K");
  // Gets the unstripped choices, unlike the two keys above, and has its own fallback: a blank
  // ratio and level give 1024x1024.
  s["size"] = selected_image_pixel_size(v.image_ratio, v.image_size_level);
  s["quality"] = v.quality;
  s["format"] = v.format;
  s["background"] = v.background;
  s["storage_mode"] = stripped_or(v.storage_mode, DEFAULT_STORAGE_MODE);
  s["storage_default_v64316_applied"] = true;
  // The first entry of the option list is the fallback, so the list must not be empty.
  s["art_style"] = stripped_or(v.art_style, ART_STYLE_OPTIONS.front());
  s["artist_style"] = stripped_or(v.artist_style, ARTIST_STYLE_OPTIONS.front());
  s["style_defaults_v634_applied"] = true;
  s["style_defaults_v637_applied"] = true;
  s["pattern_layout"] = stripped_or(v.pattern_layout, "无");
  s["ornament_pattern"] = stripped_or(v.ornament_pattern, "无");
  s["similarity"] = stripped_or(v.similarity, "无");
  s["ref_mode"] = stripped_or(v.ref_mode, SINGLE_REFERENCE_MODE);
  s["max_refs"] = max_refs_value(v);
  s["timeout"] = 1800;
  s["retries"] = 0;
  // Written as 1.0 so that the record holds a floating-point number, not an integer.
  s["delay"] = 1.0;
  s["concurrency"] = concurrency_value(v);
  s["output_language"] = stripped_or(v.output_language, DEFAULT_OUTPUT_LANGUAGE);
  s["strict_language"] = true;
  s["prompt_source_mode"] = stripped_or(v.prompt_source_mode, DEFAULT_PROMPT_SOURCE_MODE);
  s["prompt_rule_entry"] = strip(v.active_prompt_rule_entry);
  s["custom_img2img_entry"] = v.custom_img2img_entry_active;
  s["custom_prompt_common_rule"] = strip(v.custom_prompt_common_rule);
  s["root_images_only"] = v.root_images_only;
  s["builtin_generation_mode"] =
      stripped_or(v.builtin_generation_mode, DEFAULT_BUILTIN_GENERATION_MODE);
  s["builtin_style"] = stripped_or(v.builtin_style, DEFAULT_BUILTIN_STYLE);
  // Two fallbacks apply in turn: a blank name becomes DEFAULT_FRAMEWORK here, while an unknown
  // name is left for the normaliser to replace.
  s["builtin_framework"] =
      normalize_framework_name(Json(stripped_or(v.builtin_framework, DEFAULT_FRAMEWORK)));
  s["builtin_prompt_kind"] = normalize_builtin_prompt_kind(
      Json(stripped_or(v.builtin_prompt_kind, DEFAULT_BUILTIN_PROMPT_KIND)));
  s["builtin_prompt_count"] = builtin_prompt_count_value(v);
  s["builtin_product_name"] = strip(v.builtin_product_name);
  s["builtin_product_length"] = strip(v.builtin_product_length);
  s["builtin_product_width"] = strip(v.builtin_product_width);
  s["builtin_product_height"] = strip(v.builtin_product_height);
  s["builtin_product_size"] = dimensions;
  s["pet_outfit_requirement"] = strip(v.pet_outfit_requirement);
  s["hot_element_text"] = strip(v.hot_element_text);
  s["entry_category_key"] = strip(v.active_entry_category_key);
  s["user_prompts"] = normalize_prompt_list(v.prompt_values);
  s["custom_model_options"] = providers.custom_model_options;
  s["video_generation"] = video;
  return s;
}

Settings collect_settings(const WindowValues& values, ProviderState& providers,
                          std::map<std::string, std::string>& mode_prompt_buffers,
                          ProviderWindow& window,
                          const std::function<void(const std::string&)>& log,
                          const VideoRules& video_rules) {
  // The local shared pointer keeps the services alive for the whole call, which only takes a
  // reference to them.
  const std::shared_ptr<const BuiltinServices> services = builtin_services();
  return collect_settings(values, providers, mode_prompt_buffers, window, *services, log,
                          video_rules);
}

}  // namespace velmar
