#include "tk/mouse_wheel.h"

#include <memory>

namespace velmar::tk::detail {

void bind_wheel(Widget& owner, const std::string& tag, EventHandler handler, BindMode mode) {
  auto shared = std::make_shared<EventHandler>(std::move(handler));
  owner.bind_handler(
      tag, "<MouseWheel>", [shared](const Event& e) { return (*shared)(e); }, mode);
  owner.bind_handler(
      tag, "<Button-4>",
      [shared](const Event& e) {
        Event up = e;
        up.delta = kWheelStep;
        return (*shared)(up);
      },
      mode);
  owner.bind_handler(
      tag, "<Button-5>",
      [shared](const Event& e) {
        Event down = e;
        down.delta = -kWheelStep;
        return (*shared)(down);
      },
      mode);
}

}  // namespace velmar::tk::detail
