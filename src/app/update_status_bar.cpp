// The update status bar of the main window: the visible update check and its outcome.
#include <exception>

#include "app/product_image_app.h"
#include "runtime/visible_update_check.h"

namespace velmar {

namespace {

/// A delay of the bar's timers in the time scale of the application.
int scaled(int ms, double scale) { return static_cast<int>(ms * scale); }

}  // namespace

void ProductImageApp::_start_visible_update_check() {
  if (_visible_update_started) return;
  _visible_update_started = true;
  _show_global_update_bar();
  main_window_->vars().update_status_var.set(std::string(UPDATE_CHECK_STARTING_TEXT));
  main_window_->panels().update_status().update_progress().configure({{"-value", 0}});
  // The check's thread posts through the application's queue, closed when it ends: a check
  // that outlives the window (the window never waits for it) drops its posts.
  const tk::UiPoster poster = ui_queue.poster();
  VisibleUpdatePosts posts;
  posts.progress = [this, poster](int value, const std::string& message) {
    poster.post([this, value, message] { _show_update_progress(value, message); });
  };
  posts.finish = [this, poster](const UpdateCheckStatus& status) {
    poster.post([this, status] { _finish_visible_update_check(status); });
  };
  InAppUpdateCheck check = visible_update_check;
  if (!check) check = [](const UpdateProgress& progress) { return check_updates_in_app(progress); };
  start_visible_update_check_thread(std::move(check), std::move(posts));
}

void ProductImageApp::_show_global_update_bar() {
  tk::Frame& bar = main_window_->panels().update_status().update_status_frame();
  bar.place(
      {{"-relx", 0.5}, {"-rely", 1.0}, {"-anchor", "s"}, {"-relwidth", 0.72}, {"-height", 42}});
  bar.lift();
}

void ProductImageApp::_hide_global_update_bar() {
  main_window_->panels().update_status().update_status_frame().place_forget();
}

void ProductImageApp::_show_update_progress(double value, const std::string& message) {
  _show_global_update_bar();
  main_window_->panels().update_status().update_progress().configure(
      {{"-value", shown_update_progress(value)}});
  main_window_->vars().update_status_var.set(message);
}

void ProductImageApp::_finish_visible_update_check(const UpdateCheckStatus& result) {
  using Kind = UpdateFinishStep::Kind;
  // Above whatever page was shown while the check ran, for the outcome's text.
  tk::Frame& bar = main_window_->panels().update_status().update_status_frame();
  if (!interp().call({"place", "info", bar.path()}).str().empty()) bar.lift();
  for (const UpdateFinishStep& step : plan_visible_update_finish(result)) {
    switch (step.kind) {
      case Kind::set_progress:
        main_window_->panels().update_status().update_progress().configure(
            {{"-value", step.number}});
        break;
      case Kind::set_status:
        main_window_->vars().update_status_var.set(step.text);
        break;
      case Kind::apply_runtime_configuration:
        _apply_runtime_configuration(update_apply_seams);
        break;
      case Kind::reload_entry_catalog:
        try {
          if (catalog_) catalog_->_reload_entry_catalog_if_changed(true);
        } catch (const std::exception&) {
          // The tables in force stay; entering a section again tries anew.
        }
        break;
      case Kind::log_line:
        try {
          log(step.text);
        } catch (const std::exception&) {
          // The line is lost; the bar still hides.
        }
        break;
      case Kind::hide_bar_after:
        update_bar_hide_delay_ms = step.number;
        after(scaled(step.number, update_timer_scale), [this] { _hide_global_update_bar(); });
        break;
      case Kind::destroy_window_after:
        after(scaled(step.number, update_timer_scale), [this] { destroy(); });
        break;
    }
  }
}

}  // namespace velmar
