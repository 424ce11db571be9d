#pragma once

// What a half-price worker holds (`AppBatchLink`): it reaches the window only through the
// application object's handle, so a worker that ends after the window is gone touches nothing
// freed.
//
// Thread rule: from any thread.

#include <memory>
#include <string_view>

#include "app/app_link.h"
#include "batch_mode/host.h"
#include "runs/run_control.h"

namespace velmar {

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

}  // namespace velmar
