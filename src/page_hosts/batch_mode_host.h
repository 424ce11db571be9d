#pragma once

// The application object as the half-price mode sees it: `AppBatchHost` gives the mode's
// commands the collected settings, the one worker slot the runs share, the run bar's buttons
// and progress bar and the job memory, all through `PageHostsApp`; the link a half-price
// worker holds comes from the application object too.
//
// Thread rule: event-loop thread only.

#include <memory>
#include <string>

#include "batch_mode/host.h"
#include "page_hosts/page_hosts_app.h"

namespace velmar {

/// See the file comment.
class AppBatchHost : public batch::BatchModeHost {
 public:
  explicit AppBatchHost(PageHostsApp& app);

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
  PageHostsApp& app_;
  std::shared_ptr<batch::BatchWorkerLink> link_;
};

}  // namespace velmar
