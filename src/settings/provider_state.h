#pragma once

// The per-provider keys, base URLs and personal model lists of the application object, how
// they are read from a loaded settings record and cleaned, the model choices of a provider,
// and the operations that would switch the window from one provider to another (built and
// tested, though no control of the main window reaches them).
//
// Event-loop thread only: run threads never read these maps, they work on the settings
// record collected at their start.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "run_options/labels.h"
#include "settings/provider_window.h"

namespace velmar {

/// The three per-provider maps and the provider whose key the key variable holds.
struct ProviderState {
  /// Provider → key text (trimmed, possibly empty), exactly the providers of the provider
  /// table in its order. Held in memory only.
  Json api_keys_by_provider = Json::object();
  /// Provider → base URL, exactly the providers of the provider table in its order.
  Json base_urls_by_provider = Json::object();
  /// The provider whose key `api_key_var` shows (compared without trimming).
  std::string current_api_key_provider{label(Provider::relay)};
  /// Provider → the user's extra model names (distinct, non-empty, trimmed, in the order
  /// added), exactly the providers of the provider table.
  Json custom_model_options = Json::object();
};

/// The key map of a settings record (any value): every provider with the trimmed text of
/// its "api_keys_by_provider" entry (empty when absent or when that value is no record);
/// a non-empty legacy "api_key" fills the still empty key of the saved "provider" ("中转站"
/// when absent or empty) when that names a provider of the table. Never fails.
Json _normalize_provider_api_keys(const Json& settings);

/// The personal-model map of a "custom_model_options" value (any value): every provider of
/// the table with its list's items as trimmed texts, blanks and repeats dropped (first
/// occurrence kept); a value that is no record, or a provider's value that is no list,
/// gives empty lists; other providers are dropped. Never fails.
Json _normalize_custom_models(const Json& data);

/// The base-URL map of a settings record: each provider's default endpoint, replaced by a
/// non-blank (trimmed) entry of "base_urls_by_provider", and the saved "provider"'s entry
/// by a non-blank legacy "base_url". Never fails.
Json start_base_urls_by_provider(const Json& settings);

/// The three maps and the current key provider filled from a loaded settings record, as
/// the application object's construction does.
ProviderState provider_state_from_settings(const Json& settings);

/// The model names offered for `provider`: its built-in models in table order, then its
/// personal names that are not built in, each trimmed, blanks and repeats dropped. An
/// unknown provider gives its personal names only (none for a label outside the table).
std::vector<std::string> get_provider_model_options(const ProviderState& state,
                                                    std::string_view provider);

/// The default model of `provider`: its provider-table "model", or the "中转站" row's when
/// the provider has no row.
std::string provider_default_model(std::string_view provider);

/// Keeps the model variable usable for `provider`: a current model (trimmed) stays when
/// `keep_current` and it is not empty; otherwise, and whenever the variable is then empty,
/// it becomes the provider's default model. Returns the choices a model box would show:
/// the options, with the current model put first when it is not among them.
std::vector<std::string> refresh_model_options(const ProviderState& state, ProviderWindow& window,
                                               std::string_view provider, bool keep_current = true);

/// The relay provider locks the cost mode to "标准批量模式" and the generation mode to
/// "实时生成" and disables their boxes; any other provider leaves both variables and makes
/// the boxes read-only.
void update_provider_locked_options(ProviderWindow& window);

/// Stores the key variable (trimmed) as the key of the current key provider (or, when
/// that is empty, of the provider variable trimmed, or "中转站") when it is in the table.
void _save_current_api_key_to_provider_map(ProviderState& state, const ProviderWindow& window);

/// Shows `provider`'s key in the key variable (empty when the map has none) and makes it
/// the current key provider.
void _load_api_key_for_provider(ProviderState& state, ProviderWindow& window,
                                std::string_view provider);

/// The change of the provider choice: keeps the old provider's key and base URL, loads the
/// new provider's key, default model, base URL (and, for "火山引擎", a size of at least 2K),
/// then refreshes the model options and the locked modes.
void on_provider_change(ProviderState& state, ProviderWindow& window);

/// The key entry's "-show" option: "" shows the key in clear, "*" masks every character.
std::string key_entry_show_option(bool show_key);

/// Whether a loaded settings record still holds a service key in clear: a non-blank
/// "api_key", or an "api_keys_by_provider" that holds a non-blank key (or is any other
/// non-empty value).
bool settings_hold_clear_keys(const Json& loaded);

/// Rewrites the settings file at once when the record loaded from it still holds clear
/// keys: the loaded record itself is written (atomically, as `save_settings` writes) with
/// "api_key" and "api_keys_by_provider" blanked, every other key as loaded. Returns the
/// log line to write ("" when nothing was to be done); a failed write gives a line too and
/// never throws. `loaded` is not changed: its keys serve until the program ends.
std::string rewrite_settings_without_clear_keys(const Json& loaded);

/// The log lines of the rewrite.
inline constexpr std::string_view CLEAR_KEYS_REMOVED_LOG =
    "设置文件中残留的明文密钥已清除，其余设置保持不变。";
inline constexpr std::string_view CLEAR_KEYS_REMOVE_FAILED_LOG = "清除设置文件中的明文密钥失败：";

}  // namespace velmar
