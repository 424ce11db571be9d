#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "run_options/labels.h"

namespace velmar {

// ---- fixed constants of the main module ----

inline constexpr std::string_view APP_TITLE = "VelmarAI 2026v03.10";

// The window's dark palette.
inline constexpr std::string_view UI_BG = "#1e1e1e";
inline constexpr std::string_view UI_PANEL = "#2b2b2b";
inline constexpr std::string_view UI_FIELD = "#1f1f1f";
inline constexpr std::string_view UI_BORDER = "#343434";
inline constexpr std::string_view UI_TEXT = "#d6d6d6";
inline constexpr std::string_view UI_TEXT_MUTED = "#a6a6a6";
inline constexpr std::string_view UI_DISABLED = "#707070";
inline constexpr std::string_view UI_ACCENT = "#31a8ff";
inline constexpr std::string_view UI_ACCENT_ACTIVE = "#1684d8";
inline constexpr std::string_view UI_SUCCESS = "#65c98b";
inline constexpr std::string_view UI_WARNING = "#d96f3f";

// Endpoints that nothing replaces after start.
inline constexpr std::string_view BUILTIN_VIDEO_URL = "https://api.velmarai-relay.com/v1/videos";
inline constexpr std::string_view BUILTIN_CHAT_URL =
    "https://api.velmarai-relay.com/v1/chat/completions";
inline constexpr std::string_view YMAN_VIDEO_URL = "https://api.yman-video-relay.com/v1/videos";
inline constexpr std::string_view BUILTIN_PROMPT_MODEL = "gpt-5.6-sol";
/// Provider label of the built-in relay service.
inline constexpr std::string_view BUILTIN_PROVIDER = label(Provider::relay);

// Built-in values of the service constants that the runtime configuration overlays.
inline constexpr std::string_view DEFAULT_BUILTIN_EDIT_URL =
    "https://api.velmarai-relay.com/v1/images/edits";
inline constexpr std::string_view DEFAULT_BUILTIN_GENERATION_URL =
    "https://api.velmarai-relay.com/v1/images/generations";
inline constexpr std::string_view DEFAULT_KEIK_VIDEO_URL =
    "https://api.keik-video-relay.com/v1/videos";
inline constexpr std::string_view DEFAULT_BUILTIN_MODEL = "gpt-image-2";
inline constexpr long long DEFAULT_FAILURE_THRESHOLD = 10;
/// A fresh copy of the built-in level-to-model table.
Json default_runtime_image_models();

// ---- the replaceable service values ----

/// The built-in services' keys, endpoints, models and failure threshold, which task
/// threads read while the event-loop thread may replace them after a refreshed runtime
/// configuration. Always read and replaced whole, through `builtin_services()` and
/// `replace_builtin_services()`.
struct BuiltinServices {
  // Service keys (BUILTIN_API_KEY ... TITLE_VOLCENGINE_API_KEY), from the environment.
  std::string builtin_api_key;
  std::string builtin_freeimage_api_key;
  std::string keik_video_api_key;
  std::string yman_video_api_key;
  std::string builtin_chat_api_key;
  std::string title_openai_api_key;
  std::string title_volcengine_api_key;

  std::string builtin_edit_url{DEFAULT_BUILTIN_EDIT_URL};
  std::string builtin_generation_url{DEFAULT_BUILTIN_GENERATION_URL};
  /// Level ("1K", "2K", "4K") to image model (_RUNTIME_IMAGE_MODELS).
  Json runtime_image_models = default_runtime_image_models();
  std::string builtin_model{DEFAULT_BUILTIN_MODEL};
  /// Failed 1K-level requests in a row after which the batch stops (always >= 1).
  long long fallback_failure_threshold = DEFAULT_FAILURE_THRESHOLD;
  std::string keik_video_url{DEFAULT_KEIK_VIDEO_URL};

  /// The "image" and "video" sections of the configuration last applied.
  Json image_cfg = Json::object();
  Json video_cfg = Json::object();

  /// The "中转站" row of the provider defaults: its endpoint (BUILTIN_EDIT_URL when the
  /// table was built or last updated) and model ("gpt-image-2" until a refreshed
  /// configuration is applied).
  std::string relay_base_url{DEFAULT_BUILTIN_EDIT_URL};
  std::string relay_model{DEFAULT_BUILTIN_MODEL};
};

/// The current service values (the built-in values before the set-up is installed).
std::shared_ptr<const BuiltinServices> builtin_services();

/// Replaces the current service values whole; readers holding the old ones keep them.
void replace_builtin_services(BuiltinServices services);

// ---- the set-up ----

/// Looks up a process environment variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

/// The real process environment.
std::optional<std::string> process_environment(const std::string& name);

/// What the main module's set-up binds from the runtime configuration and environment.
struct ModuleSetup {
  /// APP_DIR: the folder of the main module's files (the program folder).
  std::filesystem::path app_dir;
  /// The whole runtime configuration as read at set-up.
  Json runtime_api_config = Json::object();
  /// The video model the runtime configuration names, or empty.
  std::string admin_video_model;
  /// VIDEO_MODELS: the offered video models with the administrator's model in front.
  std::vector<std::string> video_models;
  BuiltinServices services;
};

/// The set-up as a function of its inputs: keys from `env`, the runtime configuration
/// (as `active_runtime_config` returns it) overlaid on the built-in endpoints, models and
/// threshold, `app_dir` as APP_DIR. Never fails.
ModuleSetup set_up_module(const Json& runtime_config, const EnvLookup& env = process_environment,
                          const std::filesystem::path& app_dir = {});

/// Installs a set-up once at start-up, before other threads run: its services become
/// the current ones and its fixed tables readable through `module_setup()`.
void install_module_setup(ModuleSetup setup);

/// The installed set-up (a built-in one before `install_module_setup`).
std::shared_ptr<const ModuleSetup> module_setup();

/// The threshold the set-up takes from a configured "failure_threshold": its whole-number
/// value (integers, true, fractions cut toward zero, decimal texts); 10 for an empty
/// value, a value without a whole-number value and any value below 1.
long long failure_threshold_value(const Json& value);

}  // namespace velmar
