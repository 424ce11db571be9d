/*
 * Joins the half-price mode to the application object in both directions. The ProductImageApp
 * methods at the end start or query a job by passing batch_host_ to the batch functions, which
 * work on the window, settings and worker slot through AppBatchHost. A worker holds the
 * AppBatchLink instead, and its posted calls come back to the same host by way of the UI queue.
 */
#include "app/batch_mode_host.h"

#include <utility>

#include "app/product_image_app.h"
#include "batch_mode/commands.h"
#include "batch_mode/query_button.h"
#include "records/settings_file.h"
#include "settings/settings_member.h"
#include "tk/dialogs.h"

namespace velmar {

AppBatchLink::AppBatchLink(std::shared_ptr<AppLink> link, std::shared_ptr<runs::RunControl> control,
                           batch::BatchModeHost* host)
    : link_(std::move(link)), control_(std::move(control)), host_(host) {}

void AppBatchLink::log(std::string_view message) { link_->log(std::string(message)); }

void AppBatchLink::post(batch::HostCall call) {
  // Copying the pointer keeps `this` out of the queued lambda, which may run after the worker has
  // dropped its link.
  batch::BatchModeHost* host = host_;
  link_->post([host, call = std::move(call)](ProductImageApp&) { call(*host); });
}

bool AppBatchLink::stop_requested() const { return control_->stop_flag(); }

// The link stores `this` while the host is still being built, so the constructor must not call
// through it.
AppBatchHost::AppBatchHost(ProductImageApp& app)
    : app_(app), link_(std::make_shared<AppBatchLink>(app.app_link(), app.run_control, this)) {}

Settings AppBatchHost::collect_settings() { return app_.collect_settings(); }

runs::WorkerSlot& AppBatchHost::worker() { return app_.worker; }

void AppBatchHost::clear_stop_flag() { app_.run_control->clear_stop_flag(); }

void AppBatchHost::set_button_state(batch::BatchButton button, batch::ButtonState state) {
  RunBar& bar = app_.panels().run_bar();
  // Any value other than start or query falls through to the stop button, so a new BatchButton
  // value needs its own branch here.
  ActionButton& target = button == batch::BatchButton::start   ? bar.start_btn()
                         : button == batch::BatchButton::query ? bar.batch_query_btn()
                                                               : bar.stop_btn();
  app_._set_widget_state(target, state == batch::ButtonState::normal ? "normal" : "disabled");
}

void AppBatchHost::set_progress_maximum(double maximum) {
  app_.panels().run_bar().progress().configure({{"-maximum", maximum}});
}

void AppBatchHost::set_progress_value(double value) {
  app_.panels().run_bar().progress().configure({{"-value", value}});
}

std::string AppBatchHost::generation_mode() { return app_.vars().generation_mode_var.get(); }

batch::BatchJobMemory& AppBatchHost::job_memory() { return app_.batch_job_memory; }

const Settings& AppBatchHost::app_settings() { return app_.settings; }

// The qualifier is required: an unqualified call would find this member first and recurse without
// end.
void AppBatchHost::save_settings(const Settings& settings) { velmar::save_settings(settings); }

// Updates the application's live settings before writing them out whole, whereas save_settings
// writes the record it is given and leaves app_.settings alone.
void AppBatchHost::save_settings_members(const Json& members) {
  assign_settings_members(app_.settings, members);
  velmar::save_settings(app_.settings);
}

void ProductImageApp::start_batch_job() {
  const auto refusal = batch::start_batch_job(
      *batch_host_, [this](const Settings& record) { _start_main_text_generation(record); },
      run_seams.batch);
  if (refusal) {
    tk::dialogs().message_box(this, tk::MessageKind::warning, refusal->title, refusal->text);
  }
}

void ProductImageApp::query_batch_result_now() {
  batch::query_batch_result_now(*batch_host_, run_seams.batch);
}

void ProductImageApp::_refresh_batch_query_button_state() {
  // Does nothing while there is no host.
  if (batch_host_) batch::_refresh_batch_query_button_state(*batch_host_);
}

}  // namespace velmar
