#pragma once

// Test support of the application object: a program folder and per-user folder of the
// test's own, a Tk interpreter of its own (the application object owns the root window
// ".", which ends with it), and a window system fake.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/product_image_app.h"
#include "platform/program_dir.h"
#include "platform/scoped_env_for_test.h"
#include "platform/window_system.h"
#include "testing/temp_dir.h"
#include "tk/interp.h"

namespace velmar::testing {

/// A window system whose answers the test sets and whose calls it can count.
class FakeWindowSystem : public platform::WindowSystem {
 public:
  bool remove_decorations(platform::NativeWindow window) override {
    decorated_windows.push_back(window);
    return decorations_succeed;
  }
  std::optional<platform::WorkArea> work_area() override {
    ++work_area_queries;
    if (work_area_throws) throw std::runtime_error("work area");
    return area;
  }
  bool minimize(platform::NativeWindow window) override {
    minimized_windows.push_back(window);
    return minimize_succeeds;
  }
  bool composition_available() override { return false; }

  bool decorations_succeed = true;
  bool minimize_succeeds = true;
  bool work_area_throws = false;
  std::optional<platform::WorkArea> area;
  int work_area_queries = 0;
  std::vector<platform::NativeWindow> decorated_windows;
  std::vector<platform::NativeWindow> minimized_windows;
};

/// The program folder and per-user folders of one test.
class AppFolders {
 public:
  AppFolders() : appdata_("APPDATA", (home_ / "appdata").string()) {
    std::filesystem::create_directories(home_ / "appdata");
    platform::set_program_dir_for_testing(program_.path());
  }
  ~AppFolders() { platform::set_program_dir_for_testing(std::nullopt); }
  AppFolders(const AppFolders&) = delete;
  AppFolders& operator=(const AppFolders&) = delete;

  const std::filesystem::path& program_dir() const { return program_.path(); }
  std::filesystem::path settings_file() const { return program_.path() / "settings.json"; }

 private:
  TempDir program_;
  TempDir home_;
  platform::ScopedEnv appdata_;
};

/// One application object on an interpreter of its own, with a fake window system.
class AppFixture : public ::testing::Test {
 protected:
  /// Builds the application object (after the test has prepared its folders).
  ProductImageApp& make_app() {
    interp_ = std::make_unique<tk::Interp>();
    app_ = std::make_unique<ProductImageApp>(*interp_, AppEnvironment{windows_, {}});
    return *app_;
  }

  void TearDown() override {
    app_.reset();
    interp_.reset();
  }

  tk::Interp& interp() { return *interp_; }
  ProductImageApp& app() { return *app_; }

  AppFolders folders_;
  std::shared_ptr<FakeWindowSystem> windows_ = std::make_shared<FakeWindowSystem>();
  std::unique_ptr<tk::Interp> interp_;
  std::unique_ptr<ProductImageApp> app_;
};

}  // namespace velmar::testing
