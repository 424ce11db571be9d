/*
 * Supplies the default endpoint, model and size of each image provider, and the model names
 * offered for it. Three default rows are constants, while the relay row is read from the current
 * built-in services on each call, so the defaults are rebuilt every time. The model lists do not
 * depend on those services and are built once. Both lookups scan their table for an exact provider
 * label and report an unknown one by an empty result.
 */
#include "records/provider_tables.h"

#include "records/builtin_services.h"
#include "run_options/labels.h"

namespace velmar {

std::vector<ProviderRow> provider_defaults() {
  // Holding the pointer keeps one set of services alive, so the relay's address and model come
  // from the same set even if another replaces it meanwhile.
  const std::shared_ptr<const BuiltinServices> services = builtin_services();
  return {
      {std::string(label(Provider::openai)),
       {std::string(OPENAI_IMAGE_EDIT_URL), "gpt-image-2", "1024x1024"}},
      {std::string(BUILTIN_PROVIDER),
       {services->relay_base_url, services->relay_model, "1024x1024"}},
      {std::string(label(Provider::gemini)),
       {std::string(GEMINI_API_ROOT_URL), "gemini-3.1-flash-image", "1024x1024"}},
      {std::string(label(Provider::volcengine)),
       {std::string(ARK_IMAGE_GENERATION_URL), "doubao-seedream-5-0-260128", "2048x2048"}},
  };
}

std::optional<ProviderDefaults> provider_defaults_for(std::string_view provider) {
  // The loop keeps the temporary table alive, and its rows are a private copy, so the match can be
  // moved out.
  for (ProviderRow& row : provider_defaults()) {
    if (row.provider == provider) return std::move(row.defaults);
  }
  return std::nullopt;
}

const std::vector<ProviderModelOptions>& builtin_model_options() {
  static const std::vector<ProviderModelOptions> options = {
      {label(Provider::openai),
       {"gpt-image-2", "gpt-image-1.5", "gpt-image-1", "gpt-image-1-mini"}},
      {BUILTIN_PROVIDER,
       {"gpt-image-2", "gemini-3.1-flash-image", "gemini-3-pro-image", "doubao-seedream-5-0-260128",
        "doubao-seedream-5-0-lite-260128", "flux-kontext-pro", "flux-kontext-max", "recraft-v3",
        "ideogram-v3"}},
      {label(Provider::gemini),
       {"gemini-3-pro-image", "gemini-3.1-flash-image", "gemini-2.5-flash-image"}},
      {label(Provider::volcengine),
       {"doubao-seedream-5-0-260128", "doubao-seedream-5-0-lite-260128",
        "doubao-seedream-4-5-251128", "doubao-seedream-4-0-250828"}},
  };
  return options;
}

std::vector<std::string_view> builtin_model_options_for(std::string_view provider) {
  for (const ProviderModelOptions& row : builtin_model_options()) {
    if (row.provider == provider) return row.models;
  }
  return {};
}

}  // namespace velmar
