#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/product_image_app.h"
#include "base/json.h"
#include "main_window/test_support.h"
#include "platform/program_dir.h"
#include "platform/scoped_env_for_test.h"
#include "testing/temp_dir.h"
#include "tk/dialogs.h"
#include "tk/interp.h"

namespace velmar::testing {

/// The main window's rules as the application runs them, each given what the application
/// hands them at this moment (`main_window_rule_inputs`): the work mode's screen, the
/// prompt-source controls and summary, and the text-prompt counts.
inline void apply_work_mode_ui(ProductImageApp& app) {
  app.main_window().apply_work_mode_ui(app.main_window_rule_inputs());
}
inline void update_prompt_source_ui(ProductImageApp& app) {
  app.main_window().update_prompt_source_ui(app.main_window_rule_inputs());
}
inline void update_text_prompt_summary(ProductImageApp& app) {
  app.main_window().update_text_prompt_summary(app.main_window_rule_inputs());
}

/// A main window built for one test: its own program folder (with the given settings
/// file, if any), its own per-user folders, its own interpreter on the test display,
/// recorded dialogs and no-op button actions, so that every control's own state logic
/// shows.
class MainWindowFixture {
 public:
  /// `settings_text` is written as "settings.json" when given; `before` runs after the
  /// program folder exists and before the window is built (to add asset files).
  explicit MainWindowFixture(std::optional<std::string> settings_text = std::nullopt,
                             const std::function<void(const std::filesystem::path&)>& before = {},
                             AppEnvironment environment = {})
      : appdata_("APPDATA", (dir_ / "appdata").string()), home_("HOME", (dir_ / "home").string()) {
    platform::set_program_dir_for_testing(dir_.path());
    if (settings_text) dir_.write("settings.json", *settings_text);
    if (before) before(dir_.path());
    tk::set_dialogs(&dialogs);
    interp = std::make_unique<tk::Interp>();
    app = std::make_unique<ProductImageApp>(*interp, environment);
  }
  ~MainWindowFixture() {
    app.reset();
    interp.reset();
    tk::set_dialogs(nullptr);
    platform::set_program_dir_for_testing(std::nullopt);
  }

  /// Provides every button action with a no-op and re-applies the screen, so that the
  /// states the window's rules give become visible.
  void provide_all_actions() {
    app->main_window().panels().set_actions(no_op_actions());
    apply_work_mode_ui(*app);
  }

  /// Runs the event loop until the main window is on the screen (at most five seconds of
  /// real time), so that generated pointer events reach its widgets.
  bool show_window() {
    for (int i = 0; i < 500; ++i) {
      interp->update();
      if (app->winfo_viewable()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  /// Ends the window and its interpreter and starts the program again on the same
  /// program folder, as a user restarting it.
  void restart(AppEnvironment environment = {}) {
    app.reset();
    interp.reset();
    interp = std::make_unique<tk::Interp>();
    app = std::make_unique<ProductImageApp>(*interp, std::move(environment));
  }

  /// Runs the queue pump until the preview grid has made the card (or logged the failure)
  /// of every preview requested so far, its pictures decoded on the thumbnail worker (at
  /// most thirty seconds of real time); returns whether it has.
  bool settle_previews() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      app->_drain_log_queue();
      if (app->main_window().preview_grid()->pending() == 0) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  /// The log view's text after one pass of the queue pump.
  std::string logged() {
    app->_drain_log_queue();
    return app->main_window().panels().prompt_source().log_text().get();
  }

  std::string state(tk::Widget* widget) const { return widget->cget("-state").str(); }
  std::string state(tk::Widget& widget) const { return widget.cget("-state").str(); }
  /// The geometry manager of a widget: "grid" while it is gridded, "" once removed.
  std::string manager(tk::Widget* widget) const {
    return interp->call({"winfo", "manager", widget->path()}).str();
  }
  /// A click on the mode switch at x.
  void click_mode(int x) {
    tk::Event event;
    event.x = x;
    app->_select_work_mode(event);
  }

  TempDir dir_;
  platform::ScopedEnv appdata_;
  platform::ScopedEnv home_;
  tk::RecordingDialogs dialogs;
  std::unique_ptr<tk::Interp> interp;
  std::unique_ptr<ProductImageApp> app;
};

}  // namespace velmar::testing
