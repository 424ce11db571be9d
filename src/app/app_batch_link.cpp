/*
 * Carries a batch worker's log lines and host calls to the window through AppLink, and answers its
 * stop checks from the shared RunControl.
 */
#include "app/app_batch_link.h"

#include <utility>

#include "app/product_image_app.h"

namespace velmar {

AppBatchLink::AppBatchLink(std::shared_ptr<AppLink> link, std::shared_ptr<runs::RunControl> control,
                           batch::BatchModeHost* host)
    : link_(std::move(link)), control_(std::move(control)), host_(host) {}

void AppBatchLink::log(std::string_view message) { link_->log(std::string(message)); }

void AppBatchLink::post(batch::HostCall call) {
  // The lambda captures this copy, not the link, so the link may be gone when the call runs.
  batch::BatchModeHost* host = host_;
  link_->post([host, call = std::move(call)](ProductImageApp&) { call(*host); });
}

bool AppBatchLink::stop_requested() const { return control_->stop_flag(); }

}  // namespace velmar
