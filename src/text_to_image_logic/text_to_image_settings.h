#pragma once

// `TextToImageSettings`, the member "text_to_image" of the settings record: the window's 14
// choices in a fixed order, and what the window restores from it (the main window's current
// choices stand in for what is absent). The record never holds a service key:
// "api_keys_by_provider" is always written empty and never read back.
// Thread rule: plain values; any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "run_options/defaults.h"

namespace velmar {

/// The main window's current choices that a new window starts from.
struct TextToImageMainChoices {
  std::string output_dir{};
  std::string ratio = "1:1 · 方";
  std::string level = "1K";
  std::string quality = "high";
  std::string format = "jpg";
  std::string background{DEFAULT_BACKGROUND};
  std::int64_t concurrency = 5;
  /// The main window's per-provider base URLs (provider name to text).
  Json base_urls_by_provider = Json::object();
};

/// The window's values as its variables hold them (counts as the spin boxes' texts).
struct TextToImageValues {
  std::string prompts{};
  std::string output_dir{};
  std::string prompt_count = "10";
  std::string ratio{};
  std::string level{};
  std::string quality{};
  std::string format{};
  std::string background{};
  std::string concurrency = "1";
  /// Provider name to base URL and to model, keyed by the providers of PROVIDER_DEFAULTS.
  Json base_urls = Json::object();
  Json models = Json::object();
};

/// The 14 member names in their written order.
inline constexpr const char* TEXT_TO_IMAGE_SETTINGS_KEYS[] = {"prompts",
                                                              "provider",
                                                              "model",
                                                              "output_dir",
                                                              "prompt_count",
                                                              "ratio",
                                                              "level",
                                                              "quality",
                                                              "format",
                                                              "background",
                                                              "concurrency",
                                                              "base_urls_by_provider",
                                                              "api_keys_by_provider",
                                                              "models_by_provider"};

/// A spin box's text as a whole number (a fraction counts as its whole part). Throws Error
/// "<label>必须是整数。" when it is no number or one that a 64-bit integer cannot hold
/// ("1e30", "nan", "9223372036854775808").
std::int64_t spin_box_integer(const std::string& text, const std::string& label);

/// int() of a stored count: a whole number, a number cut toward zero, or a whole-number
/// text; anything else (or a number that is not finite or beyond a 64-bit integer) gives
/// none.
std::optional<std::int64_t> stored_integer(const Json& value);

/// The record of `values`; "provider" and "model" are the built-in service's. Throws Error
/// when a count is no number (before anything is written).
Json text_to_image_settings_record(const TextToImageValues& values);

/// What a new window shows: `saved` is the stored member (no record counts as empty). A
/// count that cannot be read as a whole number gives its default (10, or the main window's
/// concurrency); 0 or empty gives 10 and 1; both are raised to at least 1. The provider maps
/// start from the main window's base URLs and the defaults' models, take the stored entries
/// of known providers that are not blank, and end with the built-in service's entry.
TextToImageValues restore_text_to_image_values(const Json& saved,
                                               const TextToImageMainChoices& main);

}  // namespace velmar
