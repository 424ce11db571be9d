/*
 * Builds the per-provider key, base URL and model maps from a settings record and moves values
 * between those maps and the window's variables. The maps start from the rows of the provider
 * table and saved values are laid over them, so a saved entry for an unknown provider adds no
 * member. The window has one key and one base URL variable for all providers;
 * `current_api_key_provider` records whose key it shows, which is why a switch stores the old
 * values before it loads new ones. The last two functions find keys left in clear in a loaded
 * record and have the settings file rewritten.
 */
#include "settings/provider_state.h"

#include <algorithm>
#include <set>

#include "base/text.h"
#include "base/values.h"
#include "images/size_presets.h"
#include "records/builtin_services.h"
#include "records/provider_tables.h"
#include "records/settings_file.h"
#include "settings/record_values.h"
#include "settings/settings_record.h"

namespace velmar {

namespace {

// "火山引擎" needs at least this many pixels (a 2K image).
constexpr std::uint64_t ARK_MINIMUM_PIXELS = 3'686'400;

// The row order of the table becomes the member order of the key and model maps, and the tests
// compare that order as dumped text.
std::vector<std::string> provider_names() {
  std::vector<std::string> names;
  for (const ProviderRow& row : provider_defaults()) names.push_back(row.provider);
  return names;
}

// Exact comparison without trimming: " Gemini " does not match, so a caller holding window text
// strips it first.
bool is_table_provider(std::string_view name) {
  const std::vector<std::string> names = provider_names();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The provider a record was saved with, as text ("" for a present null).
std::string saved_provider(const Json& settings) {
  // An absent provider means the relay, but a present null or "" stays empty. The legacy base URL
  // then finds no row, whereas the key map counts an empty provider as the relay.
  const Json* provider = find_member(settings, "provider");
  return provider == nullptr ? std::string(BUILTIN_PROVIDER) : stored_text(*provider);
}

// The items of a list as trimmed texts, blanks and repeats dropped, appended to `out`.
void append_distinct(std::vector<std::string>& out, std::set<std::string>& seen,
                     const Json& items) {
  for (const Json& item : items) {
    // `seen` belongs to the caller, so a second call with the same set also skips names of the
    // first list. Trimming comes before the test: "g-x" and " g-x " are one name, and the number 5
    // becomes "5".
    std::string name = strip(stored_text(item));
    if (name.empty() || !seen.insert(name).second) continue;
    out.push_back(std::move(name));
  }
}

std::string default_base_url(std::string_view provider) {
  const std::optional<ProviderDefaults> defaults = provider_defaults_for(provider);
  return defaults ? defaults->base_url : std::string();
}

}  // namespace

Json _normalize_provider_api_keys(const Json& settings) {
  Json keys = Json::object();
  for (const std::string& name : provider_names()) keys[name] = "";
  if (!settings.is_object()) return keys;
  const Json* by_provider = find_member(settings, "api_keys_by_provider");
  if (by_provider != nullptr && by_provider->is_object()) {
    // Walking the prepared map instead of the saved one keeps the table order and leaves out saved
    // providers that have no row.
    for (auto it = keys.begin(); it != keys.end(); ++it) {
      it.value() = strip(member_text_or_empty(*by_provider, it.key()));
    }
  }
  std::string provider = member_text_or_empty(settings, "provider");
  if (provider.empty()) provider = std::string(BUILTIN_PROVIDER);
  const std::string legacy = strip(member_text_or_empty(settings, "api_key"));
  // The legacy key only fills a gap: a provider's own key stays. `contains` has to come first,
  // because indexing with an unknown name would add a member to the map.
  if (!legacy.empty() && keys.contains(provider) && keys[provider].get<std::string>().empty()) {
    keys[provider] = legacy;
  }
  return keys;
}

Json _normalize_custom_models(const Json& data) {
  Json models = Json::object();
  for (const std::string& name : provider_names()) {
    std::vector<std::string> names;
    std::set<std::string> seen;
    const Json* list = data.is_object() ? find_member(data, name) : nullptr;
    if (list != nullptr && list->is_array()) append_distinct(names, seen, *list);
    models[name] = names;
  }
  return models;
}

Json start_base_urls_by_provider(const Json& settings) {
  Json urls = Json::object();
  for (const ProviderRow& row : provider_defaults()) urls[row.provider] = row.defaults.base_url;
  const Json* saved = find_member(settings, "base_urls_by_provider");
  if (saved != nullptr && saved->is_object()) {
    for (const auto& [name, value] : saved->items()) {
      const std::string url = strip(text_or_empty(&value));
      // A blank entry leaves the default in place, and the `contains` test stops the assignment
      // from adding a row for an unknown name.
      if (urls.contains(name) && !url.empty()) urls[name] = url;
    }
  }
  const std::string legacy = strip(member_text_or_empty(settings, "base_url"));
  const std::string provider = saved_provider(settings);
  if (!legacy.empty() && urls.contains(provider)) urls[provider] = legacy;
  return urls;
}

ProviderState provider_state_from_settings(const Json& settings) {
  ProviderState state;
  state.api_keys_by_provider = _normalize_provider_api_keys(settings);
  state.base_urls_by_provider = start_base_urls_by_provider(settings);
  state.current_api_key_provider = saved_provider(settings);
  const Json* models = find_member(settings, "custom_model_options");
  state.custom_model_options =
      _normalize_custom_models(models != nullptr ? *models : Json::object());
  return state;
}

std::vector<std::string> get_provider_model_options(const ProviderState& state,
                                                    std::string_view provider) {
  std::vector<std::string> options;
  std::set<std::string> seen;
  // The built-in names are wrapped in a JSON array so that they pass through the same cleaning as
  // the personal ones; the shared `seen` then drops a personal name that repeats a built-in one.
  Json builtin = Json::array();
  for (std::string_view name : builtin_model_options_for(provider)) builtin.push_back(name);
  append_distinct(options, seen, builtin);
  const Json* personal = find_member(state.custom_model_options, provider);
  if (personal != nullptr && personal->is_array()) append_distinct(options, seen, *personal);
  return options;
}

std::string provider_default_model(std::string_view provider) {
  std::optional<ProviderDefaults> defaults = provider_defaults_for(provider);
  if (!defaults) defaults = provider_defaults_for(BUILTIN_PROVIDER);
  return defaults ? defaults->model : std::string(DEFAULT_BUILTIN_MODEL);
}

std::vector<std::string> refresh_model_options(const ProviderState& state, ProviderWindow& window,
                                               std::string_view provider, bool keep_current) {
  std::vector<std::string> options = get_provider_model_options(state, provider);
  // Trimming serves the tests and the returned choices. A kept model stays in the window as typed,
  // so " custom-x " remains there while the choices start with "custom-x".
  const std::string current = strip(window.model());
  const std::string fallback = provider_default_model(provider);
  if (!keep_current || current.empty()) window.set_model(fallback);
  if (strip(window.model()).empty()) window.set_model(fallback);
  const std::string shown = strip(window.model());
  if (!shown.empty() && std::find(options.begin(), options.end(), shown) == options.end()) {
    options.insert(options.begin(), shown);
  }
  return options;
}

void update_provider_locked_options(ProviderWindow& window) {
  // The relay overwrites both modes without storing what they held, so a later change to another
  // provider unlocks the boxes but does not bring the earlier modes back.
  if (window.provider() == BUILTIN_PROVIDER) {
    window.set_cost_mode(std::string(LOCKED_COST_MODE));
    window.set_generation_mode(std::string(LOCKED_GENERATION_MODE));
    window.set_mode_boxes_state("disabled");
  } else {
    window.set_mode_boxes_state("readonly");
  }
}

void _save_current_api_key_to_provider_map(ProviderState& state, const ProviderWindow& window) {
  std::string provider = state.current_api_key_provider;
  if (provider.empty()) provider = strip(window.provider());
  if (provider.empty()) provider = std::string(BUILTIN_PROVIDER);
  // The table test keeps the map to its fixed providers; a key typed for any other provider is not
  // stored.
  if (is_table_provider(provider)) state.api_keys_by_provider[provider] = strip(window.api_key());
}

void _load_api_key_for_provider(ProviderState& state, ProviderWindow& window,
                                std::string_view provider) {
  // This overwrites the key variable, so a key that must be kept has to be stored beforehand. A
  // provider without an entry shows an empty key and still becomes the current one.
  window.set_api_key(member_text_or_empty(state.api_keys_by_provider, provider));
  state.current_api_key_provider = std::string(provider);
}

void on_provider_change(ProviderState& state, ProviderWindow& window) {
  // The window's provider variable already holds the new choice here, while its key and URL still
  // belong to the old provider. The old name therefore comes from the state.
  const std::string old_provider = state.current_api_key_provider;
  if (!old_provider.empty() && is_table_provider(old_provider)) {
    state.api_keys_by_provider[old_provider] = strip(window.api_key());
    std::string url = strip(window.base_url());
    if (url.empty()) url = default_base_url(old_provider);
    state.base_urls_by_provider[old_provider] = url;
  }
  const std::string provider = window.provider();
  _load_api_key_for_provider(state, window, provider);
  if (const std::optional<ProviderDefaults> defaults = provider_defaults_for(provider)) {
    const std::string model = strip(window.model());
    bool is_a_default = false;
    // A model equal to any row's default counts as not chosen by the user and gives way to the new
    // provider's default; a name such as "my-model" survives the switch.
    for (const ProviderRow& row : provider_defaults()) is_a_default |= row.defaults.model == model;
    if (model.empty() || is_a_default) window.set_model(defaults->model);
    // The relay gets its stored address back. For the other table providers the default endpoint
    // replaces both the window text and the map entry.
    if (provider == BUILTIN_PROVIDER) {
      std::string saved = member_text_or_empty(state.base_urls_by_provider, provider);
      window.set_base_url(saved.empty() ? defaults->base_url : saved);
    } else {
      window.set_base_url(defaults->base_url);
      state.base_urls_by_provider[provider] = defaults->base_url;
    }
    if (provider == label(Provider::volcengine)) {
      // 1024x1024 is 1,048,576 pixels, below the minimum, so the choice moves to 2K; 2048x2048 is
      // 4,194,304 and stays. Text that gives no pixel count is treated as too small.
      const std::optional<std::uint64_t> pixels = parse_size_pixels(strip(window.size_text()));
      if (!pixels || *pixels < ARK_MINIMUM_PIXELS)
        window.set_image_size_selection("1:1 · 方", "2K");
    }
  }
  // Called for its effect on the model variable; the returned choices are not used. It also runs
  // for a provider without a row, where an empty model becomes the relay's default.
  refresh_model_options(state, window, provider, true);
  update_provider_locked_options(window);
}

std::string key_entry_show_option(bool show_key) { return show_key ? "" : "*"; }

bool settings_hold_clear_keys(const Json& loaded) {
  if (!loaded.is_object()) return false;
  if (!strip(member_text_or_empty(loaded, "api_key")).empty()) return true;
  const Json* by_provider = find_member(loaded, "api_keys_by_provider");
  if (by_provider == nullptr || !is_truthy(*by_provider)) return false;
  // A non-empty value of another type, such as the text "sk-2", may itself be a key, so it counts
  // as one.
  if (!by_provider->is_object()) return true;
  return std::any_of(by_provider->begin(), by_provider->end(),
                     [](const Json& key) { return !strip(text_or_empty(&key)).empty(); });
}

std::string rewrite_settings_without_clear_keys(const Json& loaded) {
  // Without this early return a file that holds no clear key would be written again at each call.
  if (!settings_hold_clear_keys(loaded)) return {};
  try {
    save_settings(loaded);
    return std::string(CLEAR_KEYS_REMOVED_LOG);
  } catch (const std::exception& error) {
    return std::string(CLEAR_KEYS_REMOVE_FAILED_LOG) + error.what();
  }
}

}  // namespace velmar
