#pragma once

// Test doubles of the settings folder: the window's provider variables and the runtime
// apply's window values, held in plain members; the built-in services of a test relay; and
// a program folder of each test's own.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/program_dir.h"
#include "records/builtin_services.h"
#include "settings/provider_window.h"
#include "settings/runtime_apply.h"
#include "testing/temp_dir.h"

namespace velmar {

/// ProviderWindow over plain members; records the box states it was given.
class RecordingProviderWindow : public ProviderWindow {
 public:
  std::string provider_value;
  std::string api_key_value;
  std::string base_url_value;
  std::string model_value;
  std::string cost_mode_value = "标准批量模式";
  std::string generation_mode_value = "实时生成";
  std::string size_value = "1024x1024";
  std::string ratio_value = "1:1 · 方";
  std::string level_value = "1K";
  std::vector<std::string> box_states;

  std::string provider() const override { return provider_value; }
  std::string api_key() const override { return api_key_value; }
  std::string base_url() const override { return base_url_value; }
  std::string model() const override { return model_value; }
  void set_provider(const std::string& value) override { provider_value = value; }
  void set_api_key(const std::string& value) override { api_key_value = value; }
  void set_base_url(const std::string& value) override { base_url_value = value; }
  void set_model(const std::string& value) override { model_value = value; }
  void set_cost_mode(const std::string& value) override { cost_mode_value = value; }
  void set_generation_mode(const std::string& value) override { generation_mode_value = value; }
  void set_mode_boxes_state(std::string_view state) override { box_states.emplace_back(state); }
  std::string size_text() const override { return size_value; }
  void set_image_size_selection(const std::string& ratio, const std::string& level) override {
    ratio_value = ratio;
    level_value = level;
  }
};

/// RuntimeApplyWindow over plain members.
class RecordingRuntimeApplyWindow : public RuntimeApplyWindow {
 public:
  std::string title_openai_key = "old-openai";
  std::string title_volcengine_key = "old-volcengine";
  std::string base_url = "old-base-url";
  std::string generation_mode = "半价省钱模式";
  std::string update_status = "小更新完成";

  void set_title_keys(const std::string& openai_key, const std::string& volcengine_key) override {
    title_openai_key = openai_key;
    title_volcengine_key = volcengine_key;
  }
  void set_base_url(const std::string& url) override { base_url = url; }
  void set_generation_mode(const std::string& mode) override { generation_mode = mode; }
  void set_update_status(const std::string& text) override { update_status = text; }
};

/// Puts `services` in force as the built-in services for its lifetime.
class ScopedBuiltinServices {
 public:
  explicit ScopedBuiltinServices(BuiltinServices services) : previous_(*builtin_services()) {
    replace_builtin_services(std::move(services));
  }
  ~ScopedBuiltinServices() { replace_builtin_services(previous_); }
  ScopedBuiltinServices(const ScopedBuiltinServices&) = delete;
  ScopedBuiltinServices& operator=(const ScopedBuiltinServices&) = delete;

 private:
  BuiltinServices previous_;
};

/// A program folder and a per-user folder of their own for one test: `program` becomes
/// the program folder and APPDATA points into `appdata`, where the once-per-account
/// blanking of a packaged key counts as done. Both are restored at the end.
class ScopedProgramFolders {
 public:
  ScopedProgramFolders(const std::filesystem::path& program, const std::filesystem::path& appdata) {
    std::filesystem::create_directories(program);
    std::filesystem::create_directories(appdata / "Velmar_Suite_Auth");
    platform::set_program_dir_for_testing(program);
    const char* old = std::getenv("APPDATA");
    if (old != nullptr) old_appdata_ = std::string(old);
    setenv("APPDATA", appdata.c_str(), 1);
    std::FILE* marker =
        std::fopen((appdata / "Velmar_Suite_Auth" / "api_key_reset_done.flag").c_str(), "w");
    if (marker != nullptr) std::fclose(marker);
  }
  ~ScopedProgramFolders() {
    platform::set_program_dir_for_testing(std::nullopt);
    if (old_appdata_) {
      setenv("APPDATA", old_appdata_->c_str(), 1);
    } else {
      unsetenv("APPDATA");
    }
  }
  ScopedProgramFolders(const ScopedProgramFolders&) = delete;
  ScopedProgramFolders& operator=(const ScopedProgramFolders&) = delete;

 private:
  std::optional<std::string> old_appdata_;
};

/// A test whose program folder is "program" and whose APPDATA is "appdata" in a temporary
/// folder of its own.
class ProgramFolderTest : public ::testing::Test {
 protected:
  std::filesystem::path program() const { return temp / "program"; }
  std::filesystem::path settings_file() const { return program() / "settings.json"; }

  TempDir temp;
  ScopedProgramFolders folders{temp / "program", temp / "appdata"};
};

/// Built-in services of a test relay: key "sk-built-in", its edit endpoint and "gpt-image-2".
inline BuiltinServices relay_test_services() {
  BuiltinServices services;
  services.builtin_api_key = "sk-built-in";
  services.builtin_edit_url = "https://relay.test/v1/images/edits";
  services.builtin_model = "gpt-image-2";
  return services;
}

}  // namespace velmar
