#pragma once

// The application object as the half-price mode sees it: `AppBatchHost` gives the mode's
// commands the collected settings, the one worker slot the runs share, the buttons, the
// progress bar and the job memory; `AppBatchLink` is what a half-price worker holds, and
// reaches the window only through the application object's handle, so a worker that ends
// after the window is gone touches nothing freed.
//
// Thread rule: the host on the event-loop thread only; the link from any thread.

#include <memory>
#include <string>
#include <string_view>

#include "app/app_link.h"
#include "batch_mode/host.h"
#include "runs/run_control.h"

namespace velmar {

class ProductImageApp;

/// See the file comment.
class AppBatchLink : public batch::BatchWorkerLink {
 public:
  /// `host` is used only inside posted calls, which run while the window exists.
  AppBatchLink(std::shared_ptr<AppLink> link, std::shared_ptr<runs::RunControl> control,
               batch::BatchModeHost* host);
  void log(std::string_view message) override;
  void post(batch::HostCall call) override;
  /// The run slot's stop flag, set by the stop button.
  bool stop_requested() const override;

 private:
  std::shared_ptr<AppLink> link_;
  std::shared_ptr<runs::RunControl> control_;
  batch::BatchModeHost* host_;
};

/// See the file comment.
class AppBatchHost : public batch::BatchModeHost {
 public:
  explicit AppBatchHost(ProductImageApp& app);

  Settings collect_settings() override;
  runs::WorkerSlot& worker() override;
  std::shared_ptr<batch::BatchWorkerLink> worker_link() override { return link_; }
  void clear_stop_flag() override;
  void set_button_state(batch::BatchButton button, batch::ButtonState state) override;
  void set_progress_maximum(double maximum) override;
  void set_progress_value(double value) override;
  std::string generation_mode() override;
  batch::BatchJobMemory& job_memory() override;
  const Settings& app_settings() override;
  void save_settings_members(const Json& members) override;
  void save_settings(const Settings& settings) override;

 private:
  ProductImageApp& app_;
  std::shared_ptr<AppBatchLink> link_;
};

}  // namespace velmar
