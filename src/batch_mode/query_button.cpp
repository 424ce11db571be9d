#include "batch_mode/query_button.h"

#include <exception>

#include "base/text.h"

namespace velmar::batch {

ButtonState batch_query_button_state(std::string_view generation_mode) {
  return strip(generation_mode) == HALF_PRICE_MODE ? ButtonState::normal : ButtonState::disabled;
}

void _refresh_batch_query_button_state(BatchModeHost& host) {
  try {
    host.set_button_state(BatchButton::query, batch_query_button_state(host.generation_mode()));
  } catch (const std::exception&) {
    // The button keeps its state: the refresh never fails its caller.
  }
}

void post_query_button_refresh(BatchWorkerLink& link) {
  link.post([](BatchModeHost& host) { _refresh_batch_query_button_state(host); });
}

}  // namespace velmar::batch
