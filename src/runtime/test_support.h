#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/atomic_file.h"
#include "base/clock.h"
#include "base/json.h"
#include "platform/program_dir.h"
#include "runtime/credential_store.h"
#include "runtime/runtime_credentials.h"
#include "runtime/runtime_seams.h"
#include "testing/temp_dir.h"

namespace velmar {

/// A test with its own program folder, per-user folders (APPDATA, LOCALAPPDATA, HOME),
/// fake clock and credential store. The clock starts at 2026-03-10T12:00:00Z.
class RuntimeFixture : public ::testing::Test {
 protected:
  static constexpr double NOW = 1773144000.0;  // 2026-03-10T12:00:00Z

  void SetUp() override {
    for (const char* name :
         {"APPDATA", "LOCALAPPDATA", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
      const char* value = std::getenv(name);
      saved_env_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    std::filesystem::create_directories(program_dir());
    std::filesystem::create_directories(root_ / "home");
    set_env("APPDATA", (root_ / "roaming").string());
    set_env("LOCALAPPDATA", (root_ / "local").string());
    set_env("HOME", (root_ / "home").string());
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    platform::set_program_dir_for_testing(program_dir());
    RuntimeSeams seams;
    seams.clock = &clock_;
    seams.credentials = &store_;
    seams_.emplace(seams);
  }

  void TearDown() override {
    seams_.reset();
    platform::set_program_dir_for_testing(std::nullopt);
    for (const auto& [name, value] : saved_env_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

  static void set_env(const char* name, const std::string& value) {
    setenv(name, value.c_str(), 1);
  }

  /// Replaces the seams with ones that also shorten the client-service time-outs.
  void use_read_timeout(double seconds) {
    seams_.reset();
    RuntimeSeams seams;
    seams.clock = &clock_;
    seams.credentials = &store_;
    seams.read_timeout = seconds;
    seams.connect_timeout = seconds;
    seams_.emplace(seams);
  }

  std::filesystem::path program_dir() const { return root_ / "program"; }
  std::filesystem::path roaming() const { return root_ / "roaming"; }
  std::filesystem::path local() const { return root_ / "local"; }
  std::filesystem::path credential_cache() const {
    return roaming() / "Velmar_Suite_Auth" / "runtime_credential.bin";
  }
  std::filesystem::path config_cache() const {
    return local() / "VelmarAI" / "运行配置" / "runtime_config.bin";
  }

  /// Everything the start-up log wrote into the program folder's log folder.
  std::string startup_log_text() const {
    std::string text;
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(program_dir() / "日志", missing))
      text += read_file_bytes(entry.path());
    return text;
  }

  /// Writes the local runtime file beside the program.
  void write_local_file(const Json& content) const {
    write_file_bytes(program_dir() / "runtime_api_config.json", json_file_text(content));
  }

  /// A local runtime file that enables the client service at `base_url`.
  void enable_service(const std::string& base_url, Json extra = Json::object()) const {
    Json content = std::move(extra);
    content["server"] = Json{{"enabled", true}, {"base_url", base_url}};
    write_local_file(content);
  }

  /// A credential record with the given keys, expiry and revision.
  static Json credentials(Json keys, std::optional<std::string> expires_at = std::nullopt,
                          std::optional<int> key_revision = std::nullopt) {
    Json record = Json::object();
    record["keys"] = std::move(keys);
    if (expires_at) record["expires_at"] = *expires_at;
    if (key_revision) record["key_revision"] = *key_revision;
    return record;
  }

  TempDir root_;
  FakeClock clock_{NOW};
  CredentialStore store_;

 private:
  std::optional<ScopedRuntimeSeams> seams_;
  std::map<std::string, std::optional<std::string>> saved_env_;
};

}  // namespace velmar
