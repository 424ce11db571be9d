#pragma once

// Test support of the runtime: a fixture with its own program and per-user folders, fake
// clock and credential store; for the automatic update, a fixture with a fake client service
// and a private temporary folder (where working folders go), the entry cache's paths and
// entry bundles made as ZIP archives.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/hash.h"
#include "base/json.h"
#include "platform/program_dir.h"
#include "platform/scoped_env_for_test.h"
#include "runtime/credential_store.h"
#include "runtime/runtime_credentials.h"
#include "runtime/runtime_seams.h"
#include "runtime/updater_launch.h"
#include "testing/fake_client_service.h"
#include "testing/temp_dir.h"
#include "testing/zip_builder.h"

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

/// A catalog document of `version` with a marker text, as a bundle carries it.
inline std::string catalog_text(int version, const std::string& marker = "") {
  return Json{{"version", version},
              {"marker", marker.empty() ? "v" + std::to_string(version) : marker}}
      .dump();
}

/// A bundle package: "entry_catalog.json" with `catalog`, then the images under
/// "ui_assets/managed/" (relative names and contents).
inline std::string bundle_zip(const std::string& catalog,
                              const std::vector<std::pair<std::string, std::string>>& images = {}) {
  std::vector<ZipMember> members{ZipMember::file("entry_catalog.json", catalog)};
  for (const auto& [name, data] : images) {
    members.push_back(ZipMember::file("ui_assets/managed/" + name, data));
  }
  return make_zip(members);
}

/// Writes `bytes` to `path`, creating its missing parent folders.
inline void write_with_parents(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  write_file_bytes(path, bytes);
}

/// A runtime fixture with the client service fake enabled and TMPDIR in the test's folder.
class UpdateFixture : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    std::filesystem::create_directories(temp_folder());
    tmpdir_ = std::make_unique<platform::ScopedEnv>("TMPDIR", temp_folder().string());
    enable_service(service_.base_url());
  }

  void TearDown() override {
    recording_.reset();
    tmpdir_.reset();
    RuntimeFixture::TearDown();
  }

  std::filesystem::path temp_folder() const { return root_ / "tmp"; }
  std::filesystem::path entry_cache() const { return local() / "VelmarAI" / "客户端入口缓存"; }
  std::filesystem::path cached_catalog() const { return entry_cache() / "entry_catalog.json"; }

  /// The working folders left in the temporary folder.
  std::vector<std::filesystem::path> leftover_working_folders() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(temp_folder())) {
      if (entry.path().filename().string().starts_with("velm_entry_update_"))
        found.push_back(entry.path());
    }
    return found;
  }

  /// Serves `package` at `path` and returns the bundle item for it.
  Json offer_bundle(const std::string& path, const std::string& package, Json version,
                    PackageDelivery delivery = PackageDelivery::sized) {
    service_.package(path, package, delivery);
    const std::string reference = path.starts_with("/svc/") ? path.substr(5) : path;
    return Json{
        {"version", std::move(version)}, {"url", reference}, {"sha256", sha256_hex(package)}};
  }

  /// Installs `catalog` as the cached one.
  void install_cached_catalog(const std::string& catalog) const {
    std::filesystem::create_directories(entry_cache());
    write_file_bytes(cached_catalog(), catalog);
  }

  /// Has every updater start recorded in `updater_starts_` instead of started.
  void record_updater_starts() {
    RuntimeSeams seams = runtime_seams();
    seams.spawn_updater = [this](const UpdaterStart& start) {
      updater_starts_.push_back(start);
      return 4242;
    };
    recording_ = std::make_unique<ScopedRuntimeSeams>(seams);
  }

  /// The fake updater in the program folder: a shell script of the updater's name that
  /// writes its arguments, folder, environment, session and a descriptor test into the
  /// folder it runs in, then "done".
  std::filesystem::path install_fake_updater() const {
    const std::filesystem::path updater = program_dir() / UPDATER_FILE_NAME;
    write_file_bytes(updater,
                     "#!/bin/sh\n"
                     "printf '%s\\0' \"$0\" \"$@\" > argv.bin\n"
                     "pwd -P > cwd.txt\n"
                     "env -0 > env.bin\n"
                     "echo $$ > pid.txt\n"
                     "cut -d' ' -f6 /proc/$$/stat > sid.txt\n"
                     "if [ -n \"$VELMAR_TEST_FD\" ] && [ -e /proc/$$/fd/$VELMAR_TEST_FD ]; then "
                     "echo leaked > fd.txt; else echo closed > fd.txt; fi\n"
                     ": > done\n");
    std::filesystem::permissions(updater, std::filesystem::perms(0755));
    return updater;
  }

  FakeClientService service_;
  std::vector<UpdaterStart> updater_starts_;

 private:
  std::unique_ptr<platform::ScopedEnv> tmpdir_;
  std::unique_ptr<ScopedRuntimeSeams> recording_;
};

}  // namespace velmar
