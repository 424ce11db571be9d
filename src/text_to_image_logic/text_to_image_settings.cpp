#include "text_to_image_logic/text_to_image_settings.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/errors.h"
#include "base/text.h"
#include "base/values.h"
#include "records/builtin_services.h"
#include "records/provider_tables.h"

namespace velmar {

namespace {

/// A stored count: absent gives `absent`; falsy gives `empty`; unreadable gives `absent`.
std::int64_t restored_count(const Json& saved, const char* name, std::int64_t absent,
                            std::int64_t empty) {
  const Json* found = find_member(saved, name);
  if (found == nullptr) return std::max<std::int64_t>(1, absent);
  if (!is_truthy(*found)) return std::max<std::int64_t>(1, empty);
  return std::max<std::int64_t>(1, stored_integer(*found).value_or(absent));
}

std::string restored_text(const Json& saved, const char* name, const std::string& absent) {
  const Json* found = find_member(saved, name);
  return found == nullptr ? absent : text_form(*found);
}

/// Overlays the stored map `name` on `map`: known providers whose text is not blank.
void overlay_known(Json& map, const Json& saved, const char* name) {
  const Json* stored = find_member(saved, name);
  if (stored == nullptr || !stored->is_object()) return;
  for (const auto& [provider, value] : stored->items()) {
    if (!provider_defaults_for(provider)) continue;
    const std::string text = text_form(value);
    if (!strip(text).empty()) map[provider] = text;
  }
}

}  // namespace

std::int64_t spin_box_integer(const std::string& text, const std::string& label) {
  if (std::optional<std::int64_t> whole = try_to_int(Json(text))) return *whole;
  if (const std::optional<double> number = try_to_float(Json(text))) {
    // A real is cut to its whole part. One that no 64-bit integer holds ("1e30", "inf", "nan")
    // is refused like other text, never clamped; -2^63 itself is left out, because an
    // integer text just below the type ("-9223372036854775809") reads as that real.
    const double whole = std::trunc(*number);
    if (std::abs(whole) < 9223372036854775808.0) return static_cast<std::int64_t>(whole);
  }
  throw Error(label + "必须是整数。");
}

std::optional<std::int64_t> stored_integer(const Json& value) {
  // A number is cut toward zero; one beyond the type, or not finite, gives none.
  return try_to_int(value);
}

Json text_to_image_settings_record(const TextToImageValues& values) {
  const auto services = builtin_services();
  Json record = Json::object();
  record["prompts"] = values.prompts;
  record["provider"] = std::string(BUILTIN_PROVIDER);
  record["model"] = services->builtin_model;
  record["output_dir"] = values.output_dir;
  record["prompt_count"] = spin_box_integer(values.prompt_count, "提示词数量");
  record["ratio"] = values.ratio;
  record["level"] = values.level;
  record["quality"] = values.quality;
  record["format"] = values.format;
  record["background"] = values.background;
  record["concurrency"] = spin_box_integer(values.concurrency, "并发任务数");
  record["base_urls_by_provider"] = values.base_urls;
  record["api_keys_by_provider"] = Json::object();
  record["models_by_provider"] = values.models;
  return record;
}

TextToImageValues restore_text_to_image_values(const Json& saved_member,
                                               const TextToImageMainChoices& main) {
  const Json saved = saved_member.is_object() ? saved_member : Json::object();
  TextToImageValues values;
  const Json* prompts = find_member(saved, "prompts");
  values.prompts = prompts == nullptr || !is_truthy(*prompts) ? "" : text_form(*prompts);
  values.output_dir = restored_text(saved, "output_dir", main.output_dir);
  values.prompt_count = std::to_string(restored_count(saved, "prompt_count", 10, 10));
  values.ratio = restored_text(saved, "ratio", main.ratio);
  values.level = restored_text(saved, "level", main.level);
  values.quality = restored_text(saved, "quality", main.quality);
  values.format = restored_text(saved, "format", main.format);
  values.background = restored_text(saved, "background", main.background);
  values.concurrency = std::to_string(restored_count(saved, "concurrency", main.concurrency, 1));

  values.base_urls =
      main.base_urls_by_provider.is_object() ? main.base_urls_by_provider : Json::object();
  for (const ProviderRow& row : provider_defaults())
    values.models[row.provider] = row.defaults.model;
  overlay_known(values.base_urls, saved, "base_urls_by_provider");
  overlay_known(values.models, saved, "models_by_provider");
  // The built-in entry always follows the services of this run of the program.
  const auto services = builtin_services();
  const std::optional<ProviderDefaults> relay = provider_defaults_for(BUILTIN_PROVIDER);
  const std::string url = strip(services->builtin_generation_url);
  const std::string model = strip(services->builtin_model);
  values.base_urls[std::string(BUILTIN_PROVIDER)] = url.empty() && relay ? relay->base_url : url;
  values.models[std::string(BUILTIN_PROVIDER)] = model.empty() && relay ? relay->model : model;
  return values;
}

}  // namespace velmar
