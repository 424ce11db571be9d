/*
 * Forwards the half-price mode's calls to the application object and keeps no run state of its own
 * beyond the worker link. Saving is the exception: it goes to the settings file from here.
 */
#include "page_hosts/batch_mode_host.h"

#include "records/settings_file.h"
#include "settings/settings_member.h"

namespace velmar {

// `*this` is handed out before `link_` is set, so the application must not call back into the host
// yet. Calls posted later use this address, so the host has to outlive them.
AppBatchHost::AppBatchHost(PageHostsApp& app) : app_(app), link_(app.batch_worker_link(*this)) {}

Settings AppBatchHost::collect_settings() { return app_.collect_settings(); }

runs::WorkerSlot& AppBatchHost::worker() { return app_.run_worker_slot(); }

void AppBatchHost::clear_stop_flag() { app_.clear_run_stop_flag(); }

void AppBatchHost::set_button_state(batch::BatchButton button, batch::ButtonState state) {
  app_.set_run_button_state(button, state);
}

void AppBatchHost::set_progress_maximum(double maximum) { app_.set_run_progress_maximum(maximum); }

void AppBatchHost::set_progress_value(double value) { app_.set_run_progress_value(value); }

std::string AppBatchHost::generation_mode() { return app_.current_generation_mode(); }

batch::BatchJobMemory& AppBatchHost::job_memory() { return app_.batch_job_store(); }

const Settings& AppBatchHost::app_settings() { return app_.settings_in_memory(); }

// The `velmar::` prefix is needed: the member hides the free function, and an unqualified call
// would recurse.
void AppBatchHost::save_settings(const Settings& settings) { velmar::save_settings(settings); }

// Memory changes first, so a save that throws leaves the new members in the application's record.
void AppBatchHost::save_settings_members(const Json& members) {
  assign_settings_members(app_.settings_in_memory(), members);
  velmar::save_settings(app_.settings_in_memory());
}

}  // namespace velmar
