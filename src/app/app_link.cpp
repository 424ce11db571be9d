#include "app/app_link.h"

#include <utility>

#include "app/product_image_app.h"

namespace velmar {

bool AppLink::with_app(const std::function<void(ProductImageApp& app)>& call) const {
  return poster_.run_while_open([this, &call] { call(*app_); });
}

void AppLink::post(std::function<void(ProductImageApp& app)> call) const {
  // The queued call runs in the pump, which the application owns: it still exists then.
  poster_.post([app = app_, call = std::move(call)] { call(*app); });
}

void AppLink::log(const std::string& line) const {
  with_app([&line](ProductImageApp& app) { app.log(line); });
}

}  // namespace velmar
