#pragma once

// Test support of the automatic update: a runtime fixture with a fake client service, a private
// temporary folder (where working folders go), the entry cache's paths and entry bundles made
// as ZIP archives.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/hash.h"
#include "base/json.h"
#include "platform/scoped_env_for_test.h"
#include "runtime/runtime_seams.h"
#include "runtime/test_support.h"
#include "runtime/updater_launch.h"
#include "testing/fake_client_service.h"
#include "testing/zip_builder.h"

namespace velmar {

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
