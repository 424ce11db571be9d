#pragma once

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmar {

/// The values of the runtime credential variables (VELM_IMAGE_API_KEY and the six
/// others), by variable name, as one consistent copy.
using CredentialSnapshot = std::map<std::string, std::string, std::less<>>;

/// The process's runtime credential variables. The real process environment is only read
/// once, when the process-wide store is first used (a user may start the program with a
/// key already set); after that every read and write goes through this store, under one
/// lock, so that a refresh can install new keys while task threads read them. The keys
/// never reach the real environment, so child processes do not inherit them.
class CredentialStore {
 public:
  /// A store holding `initial` (variable name to value; empty values are dropped).
  explicit CredentialStore(CredentialSnapshot initial = {});

  /// A store seeded with the seven credential variables of the real process environment.
  static CredentialStore from_process_environment();

  /// The value of `variable`, or "" when it is not set.
  std::string get(std::string_view variable) const;
  /// The value of `variable`, or nullopt when it is not set.
  std::optional<std::string> find(std::string_view variable) const;
  /// Sets `variable` (an empty value removes it).
  void set(std::string_view variable, std::string value);
  /// Removes `variable`; nothing happens when it is not set.
  void remove(std::string_view variable);
  /// Applies every change at once: a value sets its variable, nullopt removes it.
  void apply(const std::vector<std::pair<std::string, std::optional<std::string>>>& changes);
  /// All variables that are set.
  CredentialSnapshot snapshot() const;

 private:
  mutable std::mutex mutex_;
  /// Guarded by `mutex_`.
  CredentialSnapshot values_;
};

/// One row of CredentialEnvMap: a credential name of the client service's "keys" and
/// the variable its key is installed in.
struct CredentialEnvRow {
  const char* credential;
  const char* variable;
};

/// The credential names and their variables, in installation order.
inline constexpr std::array<CredentialEnvRow, 7> CredentialEnvMap = {{
    {"image", "VELM_IMAGE_API_KEY"},
    {"video_keik", "VELM_KEIK_VIDEO_API_KEY"},
    {"video_yman", "VELM_YMAN_VIDEO_API_KEY"},
    {"chat", "VELM_CHAT_API_KEY"},
    {"title_openai", "VELM_TITLE_OPENAI_API_KEY"},
    {"title_volcengine", "VELM_TITLE_VOLCENGINE_API_KEY"},
    {"freeimage", "VELM_FREEIMAGE_API_KEY"},
}};

/// The process-wide store, seeded from the real process environment's seven credential
/// variables at its first use.
CredentialStore& process_credential_store();

}  // namespace velmar
