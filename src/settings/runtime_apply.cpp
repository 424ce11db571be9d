/*
 * Applies a refreshed runtime configuration to the running program as a fixed table of step
 * functions run one after another. The steps share one state holding a working copy of the
 * built-in services; a step edits that copy or writes to the window or provider state, and the
 * loop then publishes the copy whole. The order carries data: keys are read after they are
 * installed, the sections before the values taken from them, and the relay row after the edit URL
 * and model it copies. The first exception ends the run and becomes the report's scrubbed error
 * and status text.
 */
#include "settings/runtime_apply.h"

#include <array>
#include <optional>
#include <utility>

#include "base/errors.h"
#include "base/text.h"
#include "base/values.h"
#include "image_client/errors.h"
#include "records/builtin_services.h"
#include "runtime/credential_store.h"
#include "runtime/runtime_config.h"
#include "runtime/runtime_credentials.h"
#include "settings/record_values.h"

namespace velmar {

namespace {

// Characters of the error text shown after the status prefix.
constexpr std::size_t STATUS_ERROR_CHARACTERS = 120;

// The state the steps work on: the services published after each step.
struct ApplyState {
  const RuntimeApplyTarget& target;
  CredentialStore& credentials;
  // Copied once before step 1; an edit here is unseen by readers until the loop publishes it.
  BuiltinServices services;
};

// A configuration section as a new record: empty when false, an error when it is no record.
Json section_record(const Json& config, const char* name) {
  const Json* section = find_member(config, name);
  // Missing, null and other false values count as an empty section, so the steps that read it keep
  // the old values.
  if (section == nullptr || !is_truthy(*section)) return Json::object();
  if (!section->is_object()) {
    throw Error(std::string("运行配置的“") + name + "”分节不是记录，无法读取");
  }
  return *section;
}

// A true member of a section, or null.
const Json* true_member(const Json& section, const char* key) {
  const Json* value = find_member(section, key);
  return value != nullptr && is_truthy(*value) ? value : nullptr;
}

// Has to run before `read_keys`, which takes the keys from the credential store and does not
// request them itself.
void install_credentials(ApplyState& a) {
  if (a.target.install_credentials) {
    a.target.install_credentials();
  } else {
    install_runtime_credentials(/*force_refresh=*/true);
  }
}

void read_keys(ApplyState& a) {
  BuiltinServices& s = a.services;
  const std::array<std::pair<std::string*, const char*>, 7> keys = {{
      {&s.builtin_api_key, "VELM_IMAGE_API_KEY"},
      {&s.keik_video_api_key, "VELM_KEIK_VIDEO_API_KEY"},
      {&s.yman_video_api_key, "VELM_YMAN_VIDEO_API_KEY"},
      {&s.builtin_chat_api_key, "VELM_CHAT_API_KEY"},
      {&s.title_openai_api_key, "VELM_TITLE_OPENAI_API_KEY"},
      {&s.title_volcengine_api_key, "VELM_TITLE_VOLCENGINE_API_KEY"},
      {&s.builtin_freeimage_api_key, "VELM_FREEIMAGE_API_KEY"},
  }};
  for (const auto& [value, variable] : keys) {
    // A variable that is not in the store leaves the copy's earlier key in place.
    if (std::optional<std::string> installed = a.credentials.find(variable)) *value = *installed;
  }
}

void hand_title_keys(ApplyState& a) {
  if (a.target.window != nullptr) {
    a.target.window->set_title_keys(a.services.title_openai_api_key,
                                    a.services.title_volcengine_api_key);
  }
}

void read_sections(ApplyState& a) {
  const Json config = a.target.configuration ? a.target.configuration() : active_runtime_config();
  if (!config.is_object()) throw Error("运行配置不是记录，无法读取");
  a.services.image_cfg = section_record(config, "image");
  // If this section is no record, the throw skips the publishing, so the image section already put
  // into the copy never reaches readers.
  a.services.video_cfg = section_record(config, "video");
}

void replace_edit_url(ApplyState& a) {
  const Json* url = true_member(a.services.image_cfg, "edit_url");
  a.services.builtin_edit_url =
      strip(url != nullptr ? stored_text(*url) : a.services.builtin_edit_url);
}

void replace_generation_url(ApplyState& a) {
  const Json* url = true_member(a.services.image_cfg, "generation_url");
  a.services.builtin_generation_url =
      strip(url != nullptr ? stored_text(*url) : a.services.builtin_generation_url);
}

void replace_models(ApplyState& a) {
  const Json* models = true_member(a.services.image_cfg, "models");
  if (models == nullptr) return;
  if (!models->is_object()) throw Error("运行配置的模型表不是记录，无法读取");
  // Replaces the whole map without merging: a new map with only "2K" drops the old "1K" entry.
  a.services.runtime_image_models = *models;
}

void replace_builtin_model(ApplyState& a) {
  // Reads the map in force after `replace_models`, new or old. Without a "1K" entry the model
  // stays as it was; the value is taken untrimmed.
  if (const Json* one_k = true_member(a.services.runtime_image_models, "1K")) {
    a.services.builtin_model = stored_text(*one_k);
  }
}

void replace_threshold(ApplyState& a) {
  const Json* threshold = true_member(a.services.image_cfg, "failure_threshold");
  // 0 and the empty text end here, before any conversion. Of the rest, 12.9 becomes 12, " 15 "
  // becomes 15, "12.5" throws, and -3 converts but is not stored.
  if (threshold == nullptr) return;
  const std::optional<std::int64_t> number = try_to_int(*threshold);
  if (!number) throw Error("failure_threshold 不是整数：" + stored_text(*threshold));
  // A threshold below 1 would stop a batch at its first failure: the old one stays.
  if (*number >= 1) a.services.fallback_failure_threshold = *number;
}

void replace_keik_url(ApplyState& a) {
  if (const Json* url = true_member(a.services.video_cfg, "default_url")) {
    a.services.keik_video_url = stored_text(*url);
  }
}

void replace_relay_row(ApplyState& a) {
  // Both values must already be final, so this step stays behind the edit URL and model steps.
  a.services.relay_base_url = a.services.builtin_edit_url;
  a.services.relay_model = a.services.builtin_model;
}

void replace_relay_base_url(ApplyState& a) {
  if (a.target.providers != nullptr) {
    a.target.providers->base_urls_by_provider[std::string(BUILTIN_PROVIDER)] =
        a.services.builtin_edit_url;
  }
  if (a.target.window != nullptr) a.target.window->set_base_url(a.services.builtin_edit_url);
}

void lock_generation_mode(ApplyState& a) {
  if (a.target.window != nullptr) a.target.window->set_generation_mode("实时生成");
}

// The steps in order; each publishes the services once it has run.
constexpr std::array<void (*)(ApplyState&), 13> STEPS = {
    install_credentials,  read_keys,
    hand_title_keys,      read_sections,
    replace_edit_url,     replace_generation_url,
    replace_models,       replace_builtin_model,
    replace_threshold,    replace_keik_url,
    replace_relay_row,    replace_relay_base_url,
    lock_generation_mode,
};

// The error text with every installed key scrubbed.
std::string scrubbed_error_text(std::string text, const CredentialStore& credentials) {
  // The store is read when the error occurs, so keys installed by step 1 of this run are covered
  // too.
  for (const auto& [variable, value] : credentials.snapshot()) text = scrub_secret(text, value);
  return text;
}

}  // namespace

RuntimeApplyReport _apply_runtime_configuration(const RuntimeApplyTarget& target) {
  CredentialStore& credentials =
      target.credentials != nullptr ? *target.credentials : process_credential_store();
  ApplyState state{target, credentials, *builtin_services()};
  RuntimeApplyReport report;
  for (std::size_t i = 0; i < STEPS.size(); ++i) {
    try {
      STEPS[i](state);
      // Inside the try: a step that throws skips this, leaving the last published services in
      // force, and a failure to publish counts against the step.
      replace_builtin_services(state.services);
    } catch (const std::exception& error) {
      report.failed_step = static_cast<int>(i) + 1;
      report.error = scrubbed_error_text(error.what(), credentials);
    } catch (...) {
      report.failed_step = static_cast<int>(i) + 1;
      report.error = "未知错误";
    }
    if (report.failed_step != 0) break;
  }
  if (report.failed_step == 0) return report;
  // The text was scrubbed before this cut; cutting first could leave part of a key that no longer
  // matches the whole one.
  report.status =
      std::string(RUNTIME_APPLY_FAILED) + utf8_substr(report.error, 0, STATUS_ERROR_CHARACTERS);
  if (target.window != nullptr) {
    try {
      target.window->set_update_status(report.status);
    } catch (const std::exception&) {
      // The status line is the only report; a window being torn down cannot show it.
    }
  }
  return report;
}

}  // namespace velmar
