/*
 * Computes a `RestorePlan` from a stored settings record and puts the service part of such a plan
 * into a window. `restore_plan` starts with the service values, then passes the record's keys
 * through small readers that choose the stored value, a default or a fallback. `plan_image_size`
 * and `plan_migrated_choices` write into the same plan where several keys decide together. The
 * work mode has to be settled before the video switch and the prompt text, which are derived from
 * it. `apply_restore_service_step` takes a finished plan and is the part that changes outside
 * state.
 */
#include "settings/restore.h"

#include <algorithm>

#include "base/values.h"
#include "images/size_presets.h"
#include "prompts/framework.h"
#include "prompts/library.h"
#include "prompts/options.h"
#include "records/provider_tables.h"
#include "settings/record_values.h"
#include "settings/settings_record.h"

namespace velmar {

namespace {

// A key's value as stored, or `fallback` when the record lacks it.
Json stored(const Json& settings, std::string_view key, const Json& fallback) {
  // A key stored as null is present, so null comes back and not `fallback`; a caller that wants a
  // default for null has to test for it.
  const Json* value = find_member(settings, key);
  return value == nullptr ? fallback : *value;
}

// The default is wrapped as a `Json` text so that it takes the same `stored_text` conversion as a
// stored value: a stored 3 gives "3", a stored null the empty text.
std::string stored_text_or(const Json& settings, std::string_view key, std::string_view fallback) {
  return stored_text(stored(settings, key, Json(std::string(fallback))));
}

// The stored text when it is a text among `options`, else `fallback`.
template <typename Options>
std::string offered_or(const Json& value, const Options& options, std::string_view fallback) {
  // The type is tested first because `get_ref` throws on a value that is no text; a stored 3
  // therefore goes to the fallback and is not converted.
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (std::find(options.begin(), options.end(), text) != options.end()) return text;
  }
  return std::string(fallback);
}

// One of the four integer keys: a number (cut toward zero) or the decimal text of an
// integer; anything else takes the default with a note.
std::int64_t restored_integer(const Json& settings, std::string_view key, std::int64_t fallback,
                              std::vector<std::string>& notes) {
  // A missing key takes the default silently, while a stored null, list or "2.5" takes it with a
  // note. No range is applied: -2.9 comes back as -2, and a caller that needs a minimum sets it on
  // the result.
  const Json* value = find_member(settings, key);
  if (value == nullptr) return fallback;
  if (const std::optional<std::int64_t> number = try_to_int(*value)) return *number;
  notes.push_back("设置中的“" + std::string(key) + "”（" + text_form(*value) +
                  "）不是整数，已改用默认值 " + std::to_string(fallback) + "。");
  return fallback;
}

// The stored text has to equal a preset's whole label, such as "16:9 · 横"; nothing is trimmed or
// parsed.
bool is_ratio_name(const Json& value) {
  if (!value.is_string()) return false;
  const std::string& text = value.get_ref<const std::string&>();
  return std::any_of(IMAGE_RATIO_PRESETS.begin(), IMAGE_RATIO_PRESETS.end(),
                     [&](const RatioPreset& preset) { return preset.label == text; });
}

bool is_level(const Json& value) {
  if (!value.is_string()) return false;
  const std::string& text = value.get_ref<const std::string&>();
  return std::find(IMAGE_SIZE_LEVELS.begin(), IMAGE_SIZE_LEVELS.end(), text) !=
         IMAGE_SIZE_LEVELS.end();
}

// Step 3: the ratio and level, both from "size" when either is not offered.
void plan_image_size(const Json& s, RestorePlan& plan) {
  const Json ratio = stored(s, "image_ratio", "");
  const Json level = stored(s, "image_size_level", "");
  // Ratio and level are kept as a pair or dropped as a pair. With "16:9 · 横" beside the unknown
  // level "8K" and a size that belongs to 3:2 at 1K, the plan gets 3:2 and 1K, and the valid 16:9
  // is lost.
  if (is_ratio_name(ratio) && is_level(level)) {
    plan.image_ratio = ratio.get<std::string>();
    plan.image_size_level = level.get<std::string>();
    return;
  }
  // The literal size serves when the provider table has no entry for the built-in provider. A size
  // that matches no preset, such as "1x1", is inferred as "1:1 · 方" at "1K".
  const std::optional<ProviderDefaults> relay = provider_defaults_for(BUILTIN_PROVIDER);
  const Json size = stored(s, "size", relay ? relay->size : std::string("1024x1024"));
  const SizeSelection inferred = infer_image_size_selection_value(size);
  plan.image_ratio = inferred.ratio;
  plan.image_size_level = inferred.level;
}

// Steps 5 and 6: the migrations governed by the two flags.
void plan_migrated_choices(const Json& s, RestorePlan& plan) {
  // A flag stored as false or 0 counts like a missing one. The stored mode is then not read at
  // all, so a stored "无文件夹" gives way to the default.
  const bool storage_applied = is_truthy(stored(s, "storage_default_v64316_applied", false));
  const Json storage = storage_applied
                           ? stored(s, "storage_mode", std::string(DEFAULT_STORAGE_MODE))
                           : Json(std::string(DEFAULT_STORAGE_MODE));
  plan.storage_mode = offered_or(storage, STORAGE_MODES, DEFAULT_STORAGE_MODE);

  const bool styles_applied = is_truthy(stored(s, "style_defaults_v637_applied", false));
  const Json art = styles_applied ? stored(s, "art_style", "无") : Json("无");
  const Json artist = styles_applied ? stored(s, "artist_style", "无") : Json("无");
  // The fallback is the first option of each list, so reordering a list changes what an unknown
  // style becomes. The forced "无" passes through the same check and has to be among the options to
  // survive.
  plan.art_style = offered_or(art, ART_STYLE_OPTIONS, ART_STYLE_OPTIONS.front());
  plan.artist_style = offered_or(artist, ARTIST_STYLE_OPTIONS, ARTIST_STYLE_OPTIONS.front());
}

}  // namespace

RestorePlan restore_plan(const Json& settings, const BuiltinServices& services,
                         const std::map<std::string, std::string>& mode_prompt_buffers,
                         bool image_video_template_enabled) {
  static const Json empty = Json::object();
  // Both arms are lvalues of one type, so `s` refers to one of them without copying the record.
  // For a list or a null, every lookup below then finds its key missing.
  const Json& s = settings.is_object() ? settings : empty;
  RestorePlan plan;
  // These four do not come from the record: a stored "api_key", "base_url" or "model" is never
  // read here.
  plan.provider = std::string(BUILTIN_PROVIDER);
  plan.api_key = services.builtin_api_key;
  plan.base_url = services.builtin_edit_url;
  plan.model = services.builtin_model;

  plan.input_dir = stored_text_or(s, "input_dir", "");
  plan.output_dir = stored_text_or(s, "output_dir", "");
  plan.reference_dir = stored_text_or(s, "reference_dir", "");
  plan.group_mode = stored_text_or(s, "group_mode", "自动识别");
  plan.prompt_mode = stored_text_or(s, "prompt_mode", DEFAULT_PROMPT_MODE);

  plan_image_size(s, plan);

  plan.quality = stored_text_or(s, "quality", "high");
  // `stored_text_or` would turn a stored null into the empty text. Testing for truth first makes
  // null and "" take the default, for the format and the background alike.
  const Json format = stored(s, "format", "jpg");
  plan.format = is_truthy(format) ? stored_text(format) : "jpg";
  const Json background = stored(s, "background", std::string(DEFAULT_BACKGROUND));
  plan.background =
      is_truthy(background) ? stored_text(background) : std::string(DEFAULT_BACKGROUND);

  plan_migrated_choices(s, plan);
  plan.pattern_layout = offered_or(stored(s, "pattern_layout", "无"), PATTERN_LAYOUT_OPTIONS, "无");
  plan.ornament_pattern =
      offered_or(stored(s, "ornament_pattern", "无"), ORNAMENT_PATTERN_OPTIONS, "无");
  plan.similarity = offered_or(stored(s, "similarity", "无"), SIMILARITY_OPTIONS, "无");

  plan.ref_mode = stored_text_or(s, "ref_mode", SINGLE_REFERENCE_MODE);
  // Notes are appended in reading order: this key, "concurrency", "builtin_prompt_count", then
  // "main_text_prompt_count". Moving a read moves its note.
  plan.max_refs = restored_integer(s, "max_refs", 3, plan.notes);
  plan.concurrency = restored_integer(s, "concurrency", 5, plan.notes);
  plan.output_language = stored_text_or(s, "output_language", DEFAULT_OUTPUT_LANGUAGE);

  plan.prompt_source_mode = stored_text_or(s, "prompt_source_mode", DEFAULT_PROMPT_SOURCE_MODE);
  if (plan.prompt_source_mode == LEGACY_ONE_CLICK_LABEL) {
    plan.prompt_source_mode = label(PromptSource::one_click);
  }
  plan.builtin_generation_mode =
      stored_text_or(s, "builtin_generation_mode", DEFAULT_BUILTIN_GENERATION_MODE);
  if (plan.builtin_generation_mode == "标品产品模式") plan.builtin_generation_mode = "标准商品模式";
  plan.builtin_style = stored_text_or(s, "builtin_style", DEFAULT_BUILTIN_STYLE);
  // The normaliser receives the raw value. An unlisted name does not end as `DEFAULT_FRAMEWORK`:
  // it gives "品牌封面横幅", while a missing key gives "常用极简风格".
  plan.builtin_framework =
      normalize_framework_name(stored(s, "builtin_framework", std::string(DEFAULT_FRAMEWORK)));
  plan.builtin_prompt_kind = normalize_builtin_prompt_kind(
      stored(s, "builtin_prompt_kind", std::string(DEFAULT_BUILTIN_PROMPT_KIND)));
  plan.builtin_prompt_count = restored_integer(s, "builtin_prompt_count", 6, plan.notes);
  plan.builtin_product_name = stored_text_or(s, "builtin_product_name", "");
  plan.builtin_product_size = stored_text_or(s, "builtin_product_size", "");
  plan.builtin_product_length = stored_text_or(s, "builtin_product_length", "");
  plan.builtin_product_width = stored_text_or(s, "builtin_product_width", "");
  plan.builtin_product_height = stored_text_or(s, "builtin_product_height", "");
  plan.pet_outfit_requirement = stored_text_or(s, "pet_outfit_requirement", "");
  plan.hot_element_text = stored_text_or(s, "hot_element_text", "");

  // An unknown mode becomes image to image here, so the lookups below use that mode's buffer and
  // not the stored text.
  plan.work_mode = offered_or(stored(s, "work_mode", std::string(DEFAULT_WORK_MODE)),
                              SETTINGS_WORK_MODES, DEFAULT_WORK_MODE);
  if (plan.work_mode == label(WorkMode::text_to_video)) plan.video_gpt_enabled = false;
  if (plan.work_mode == label(WorkMode::image_to_video)) {
    plan.video_gpt_enabled = image_video_template_enabled;
  }
  const auto buffer = mode_prompt_buffers.find(plan.work_mode);
  plan.prompt_text = buffer == mode_prompt_buffers.end() ? std::string() : buffer->second;

  // Truth is tested before conversion so that 0, null and "" mean 1 without a note. The text "w"
  // counts as true, fails to convert and leaves a note; -4 converts and is raised to 1 below.
  const Json count = stored(s, "main_text_prompt_count", 1);
  const std::int64_t text_count =
      is_truthy(count) ? restored_integer(s, "main_text_prompt_count", 1, plan.notes) : 1;
  plan.text_prompt_count = std::max<std::int64_t>(1, text_count);
  return plan;
}

void apply_restore_service_step(const RestorePlan& plan, ProviderState& providers,
                                ProviderWindow& window) {
  window.set_provider(plan.provider);
  providers.current_api_key_provider = plan.provider;
  window.set_api_key(plan.api_key);
  window.set_base_url(plan.base_url);
  window.set_model(plan.model);
  // The model must already be in the window, because the refresh keeps it; an empty one is
  // replaced by the relay's default model.
  refresh_model_options(providers, window, plan.provider, true);
  update_provider_locked_options(window);
}

}  // namespace velmar
