#pragma once

// A main window as a run leaves it while the run goes on, without a service: for window tests
// and screenshots of the pages that mirror a run.

#include <filesystem>
#include <memory>

#include "app/product_image_app.h"
#include "runs/run_control.h"
#include "runs/worker_slot.h"

#ifndef VELMAR_UI_ASSETS_DIR
#error "VELMAR_UI_ASSETS_DIR names the build's ui_assets folder"
#endif

namespace velmar::testing {

/// The main window as a run leaves it while it goes on: a live worker and an unset stop
/// event in the slot, a third of the bar, two tasks waiting in the background and saved
/// results in the previews (the shipped entry pictures). `end_run` ends that run as one
/// that left `unfinished` tasks without an image.
class RunInFlight {
 public:
  explicit RunInFlight(ProductImageApp& app) : app_(app) {
    ticket_ = app.run_slot()->begin_run();
    app.run_worker_slot().hold(liveness_);
    app.run_slot()->set_worker(std::make_shared<runs::WorkerLiveness>());
    app.main_window().panels().run_bar().show_progress(9.0, 3.0);
    app.set_background_waiting_count(2);
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(VELMAR_UI_ASSETS_DIR) / "entry_cards"))
      app._show_saved_result(entry.path());
  }
  ~RunInFlight() { liveness_->end(); }
  void end_run(long long unfinished) {
    app_.main_window().panels().run_bar().show_progress(9.0, 9.0);
    app_.set_background_waiting_count(0);
    app_.run_slot()->set_unfinished_at_end(ticket_.stop_event, unfinished);
    liveness_->end();
  }

 private:
  ProductImageApp& app_;
  runs::RunTicket ticket_;
  std::shared_ptr<runs::WorkerLiveness> liveness_ = std::make_shared<runs::WorkerLiveness>();
};

}  // namespace velmar::testing
