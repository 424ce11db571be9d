#pragma once

// The apply of a refreshed runtime configuration to the running program, in thirteen
// steps: the credentials installed anew, the seven keys read back from the credential
// store, the title keys handed to the window, the "image" and "video" sections, the edit
// and generation endpoints, the model map, the built-in model, the failure threshold, the
// keik video endpoint, the relay row of the provider table, the relay's base URL and the
// generation mode of the window. Each step publishes the built-in services whole
// (`replace_builtin_services`), so readers on run threads see the old or the new value of
// each step, never a mixture; there is no staging: a failing step leaves the steps before
// it applied and the later ones not run.
//
// Event-loop thread only.

#include <functional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "settings/provider_state.h"

namespace velmar {

class CredentialStore;

/// The status text of a failed apply, before the first 120 characters of the error.
inline constexpr std::string_view RUNTIME_APPLY_FAILED = "运行配置已下载，但应用失败：";

/// The window values the apply writes (steps 3, 12 and 13) and its status line.
class RuntimeApplyWindow {
 public:
  virtual ~RuntimeApplyWindow() = default;
  /// Step 3: the application attributes `TITLE_OPENAI_API_KEY`, `TITLE_VOLCENGINE_API_KEY`.
  virtual void set_title_keys(const std::string& openai_key, const std::string& volcengine_key) = 0;
  /// Step 12: `base_url_var`.
  virtual void set_base_url(const std::string& url) = 0;
  /// Step 13: `generation_mode_var`.
  virtual void set_generation_mode(const std::string& mode) = 0;
  /// `update_status_var` (only written when the apply fails).
  virtual void set_update_status(const std::string& text) = 0;
};

/// Where the apply reads from and writes to. Empty members use the real ones.
struct RuntimeApplyTarget {
  /// Step 1; empty: `install_runtime_credentials(true)`.
  std::function<void()> install_credentials;
  /// Step 2; null: `process_credential_store()`.
  CredentialStore* credentials = nullptr;
  /// Step 4; empty: `active_runtime_config()`.
  std::function<Json()> configuration;
  /// Step 12: the relay entry of `base_urls_by_provider`; null skips it.
  ProviderState* providers = nullptr;
  /// Steps 3, 12, 13 and the status line; null skips them.
  RuntimeApplyWindow* window = nullptr;
};

/// What an apply did.
struct RuntimeApplyReport {
  /// 0 when every step ran; else the step (1 to 13) that failed.
  int failed_step = 0;
  /// The failing step's error text (keys scrubbed); "" on success.
  std::string error;
  /// The status text written on failure; "" on success.
  std::string status;
};

/// `_apply_runtime_configuration`: runs the thirteen steps against `target`. Never throws:
/// a failure writes "运行配置已下载，但应用失败：" and the first 120 characters of its
/// text into the status line. Keys whose variable is unset keep their value; a
/// "failure_threshold" of 0 (or below 1) keeps the old threshold, a fraction is cut to
/// its whole part, a text that spells no whole number fails step 9.
RuntimeApplyReport _apply_runtime_configuration(const RuntimeApplyTarget& target = {});

}  // namespace velmar
