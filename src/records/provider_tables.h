#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmar {

// Defaults and model lists of the four image providers.

/// Public endpoints of the providers' image calls (settings of the build).
inline constexpr std::string_view OPENAI_IMAGE_EDIT_URL = "https://api.openai.com/v1/images/edits";
inline constexpr std::string_view GEMINI_API_ROOT_URL =
    "https://generativelanguage.googleapis.com/v1beta";
inline constexpr std::string_view ARK_IMAGE_GENERATION_URL =
    "https://ark.cn-beijing.volces.com/api/v3/images/generations";

/// The defaults of one image provider: the endpoint of its image calls, its default
/// model and its default size text.
struct ProviderDefaults {
  std::string base_url;
  std::string model;
  std::string size;
  bool operator==(const ProviderDefaults&) const = default;
};

/// One row of PROVIDER_DEFAULTS.
struct ProviderRow {
  std::string provider;
  ProviderDefaults defaults;
  bool operator==(const ProviderRow&) const = default;
};

/// A copy of PROVIDER_DEFAULTS in table order: "OpenAI", "中转站", "Gemini", "火山引擎".
/// The relay row is read from the current built-in services (`relay_base_url`,
/// `relay_model`), which the set-up and an applied runtime configuration replace whole.
std::vector<ProviderRow> provider_defaults();

/// The defaults of `provider`, or nullopt for an unknown provider.
std::optional<ProviderDefaults> provider_defaults_for(std::string_view provider);

/// The models offered for one provider, in order.
struct ProviderModelOptions {
  std::string_view provider;
  std::vector<std::string_view> models;
};

/// BUILTIN_MODEL_OPTIONS: the four providers (in the order of PROVIDER_DEFAULTS) with
/// their offered model names.
const std::vector<ProviderModelOptions>& builtin_model_options();

/// The models offered for `provider`; empty for an unknown provider.
std::vector<std::string_view> builtin_model_options_for(std::string_view provider);

}  // namespace velmar
