#include "records/builtin_services.h"

#include <cstdlib>
#include <mutex>

#include "base/errors.h"
#include "base/text.h"
#include "base/values.h"
#include "records/video_models.h"

namespace velmar {

Json default_runtime_image_models() {
  return Json{{"1K", "gpt-image-2"}, {"2K", "gpt-image-2-2k"}, {"4K", "gpt-image-2-4k"}};
}

namespace {

// The services and set-up installed for the process, replaced whole under `mutex` and
// handed out as shared snapshots.
struct InstalledState {
  std::mutex mutex;
  /// Guarded by `mutex`.
  std::shared_ptr<const BuiltinServices> services = std::make_shared<const BuiltinServices>();
  /// Guarded by `mutex`.
  std::shared_ptr<const ModuleSetup> setup;
};

// Made at first use, so no other static's initialisation can see it unmade.
InstalledState& installed_state() {
  static InstalledState state;
  return state;
}

// The text of a value: a text itself, anything else its usual text form.
std::string value_text(const Json& value) {
  return value.is_string() ? value.get<std::string>() : text_form(value);
}

// The first non-empty of `values`, or null.
const Json* first_set(std::initializer_list<const Json*> values) {
  for (const Json* value : values) {
    if (value != nullptr && is_truthy(*value)) return value;
  }
  return nullptr;
}

// The member `key` of a section that must be a record (a non-record section is an
// error, as the overlay cannot read it).
const Json* section_member(const Json& section, const char* key) {
  if (!section.is_object()) throw Error("运行配置的分节不是记录");
  const auto it = section.find(key);
  return it == section.end() ? nullptr : &*it;
}

// The edit endpoint cut before its last "/images/", followed by "/images/generations".
std::string derived_generation_url(const std::string& edit_url) {
  const std::size_t at = edit_url.rfind("/images/");
  return strip((at == std::string::npos ? edit_url : edit_url.substr(0, at)) +
               "/images/generations");
}

// A models table copied from the configuration; a value that is no table fails.
Json copied_models(const Json& models) {
  if (!models.is_object()) throw Error("运行配置的模型表无法读取");
  return models;
}

void read_keys(BuiltinServices& services, const EnvLookup& env, bool keep_unset) {
  auto bind = [&](std::string& target, const char* name) {
    std::optional<std::string> value = env(name);
    if (value) {
      target = *value;
    } else if (!keep_unset) {
      target.clear();
    }
  };
  bind(services.builtin_api_key, "VELM_IMAGE_API_KEY");
  bind(services.builtin_freeimage_api_key, "VELM_FREEIMAGE_API_KEY");
  bind(services.keik_video_api_key, "VELM_KEIK_VIDEO_API_KEY");
  bind(services.yman_video_api_key, "VELM_YMAN_VIDEO_API_KEY");
  bind(services.builtin_chat_api_key, "VELM_CHAT_API_KEY");
  bind(services.title_openai_api_key, "VELM_TITLE_OPENAI_API_KEY");
  bind(services.title_volcengine_api_key, "VELM_TITLE_VOLCENGINE_API_KEY");
}

}  // namespace

std::shared_ptr<const BuiltinServices> builtin_services() {
  InstalledState& state = installed_state();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.services;
}

void replace_builtin_services(BuiltinServices services) {
  auto next = std::make_shared<const BuiltinServices>(std::move(services));
  InstalledState& state = installed_state();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.services = std::move(next);
}

std::optional<std::string> process_environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

long long failure_threshold_value(const Json& value) {
  if (!is_truthy(value)) return DEFAULT_FAILURE_THRESHOLD;
  const std::optional<std::int64_t> number = try_to_int(value);
  if (!number || *number < 1) return DEFAULT_FAILURE_THRESHOLD;
  return *number;
}

ModuleSetup set_up_module(const Json& runtime_config, const EnvLookup& env,
                          const std::filesystem::path& app_dir) {
  ModuleSetup setup;
  setup.app_dir = app_dir;
  BuiltinServices& s = setup.services;
  read_keys(s, env, /*keep_unset=*/false);

  bool sections_bound = false;
  try {
    // Steps 1 and 2: the configuration and its two sections.
    setup.runtime_api_config = runtime_config;
    if (runtime_config.is_object()) {
      s.image_cfg = runtime_config.contains("image") ? runtime_config["image"] : Json::object();
      s.video_cfg = runtime_config.contains("video") ? runtime_config["video"] : Json::object();
    } else {
      s.image_cfg = Json::object();
      s.video_cfg = Json::object();
    }
    sections_bound = true;
    // Step 3: the edit endpoint.
    const Json builtin_edit(std::string{DEFAULT_BUILTIN_EDIT_URL});
    s.builtin_edit_url =
        strip(value_text(*first_set({section_member(s.image_cfg, "edit_url"),
                                     section_member(s.image_cfg, "base_url"), &builtin_edit})));
    // Step 4: the generation endpoint, derived from the edit endpoint when not given.
    if (const Json* generation = first_set({section_member(s.image_cfg, "generation_url")})) {
      s.builtin_generation_url = strip(value_text(*generation));
    } else {
      s.builtin_generation_url = derived_generation_url(s.builtin_edit_url);
    }
    // Step 5: the level-to-model table.
    if (const Json* models = first_set({section_member(s.image_cfg, "models")})) {
      s.runtime_image_models = copied_models(*models);
    } else {
      s.runtime_image_models = default_runtime_image_models();
    }
    // Step 6: the 1K model.
    const Json builtin_model(std::string{DEFAULT_BUILTIN_MODEL});
    const auto one_k = s.runtime_image_models.find("1K");
    s.builtin_model =
        strip(value_text(*first_set({one_k == s.runtime_image_models.end() ? nullptr : &*one_k,
                                     section_member(s.image_cfg, "model"), &builtin_model})));
    // Step 7: the keik video endpoint.
    if (const Json* url = first_set({section_member(s.video_cfg, "default_url"),
                                     section_member(s.video_cfg, "base_url")})) {
      const std::string trimmed = strip(value_text(*url));
      if (!trimmed.empty()) s.keik_video_url = trimmed;
    }
    // Step 8: the administrator's video model.
    const Json* admin = first_set(
        {section_member(s.video_cfg, "default_model"), section_member(s.video_cfg, "model")});
    setup.admin_video_model = admin == nullptr ? std::string() : strip(value_text(*admin));
  } catch (const std::exception&) {
    // Values not yet replaced keep their built-in values.
    setup.admin_video_model.clear();
  }
  // Step 9: the failure threshold.
  s.fallback_failure_threshold = DEFAULT_FAILURE_THRESHOLD;
  if (sections_bound && s.image_cfg.is_object()) {
    s.fallback_failure_threshold =
        failure_threshold_value(get_value(s.image_cfg, "failure_threshold"));
  }

  // The relay row of the provider table copies the edit endpoint at set-up.
  s.relay_base_url = s.builtin_edit_url;
  s.relay_model = std::string(DEFAULT_BUILTIN_MODEL);
  setup.video_models = build_video_models(setup.admin_video_model);
  return setup;
}

void install_module_setup(ModuleSetup setup) {
  replace_builtin_services(setup.services);
  auto installed = std::make_shared<const ModuleSetup>(std::move(setup));
  InstalledState& state = installed_state();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.setup = std::move(installed);
}

std::shared_ptr<const ModuleSetup> module_setup() {
  {
    InstalledState& state = installed_state();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.setup) return state.setup;
  }
  static const std::shared_ptr<const ModuleSetup> builtin = [] {
    auto setup = std::make_shared<ModuleSetup>();
    setup->video_models = build_video_models("");
    return std::shared_ptr<const ModuleSetup>(std::move(setup));
  }();
  return builtin;
}

}  // namespace velmar
