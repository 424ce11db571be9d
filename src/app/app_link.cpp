#include "app/app_link.h"

#include <utility>

#include "app/product_image_app.h"

namespace velmar {

bool AppLink::with_app(const std::function<void(ProductImageApp& app)>& call) {
  std::lock_guard lock(mutex_);
  if (app_ == nullptr) return false;
  call(*app_);
  return true;
}

void AppLink::post(std::function<void(ProductImageApp& app)> call) {
  with_app([&call](ProductImageApp& app) {
    // The queued call runs in the pump, which the window owns: the window still exists then.
    app._queue_ui([&app, call = std::move(call)] { call(app); });
  });
}

void AppLink::log(const std::string& line) {
  with_app([&line](ProductImageApp& app) { app.log(line); });
}

void AppLink::detach() {
  std::lock_guard lock(mutex_);
  app_ = nullptr;
}

}  // namespace velmar
