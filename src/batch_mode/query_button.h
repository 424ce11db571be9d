#pragma once

// The query button of the half-price mode ("查询结果", `batch_query_btn`) follows the
// generation mode: usable only while the mode reads "半价省钱模式".
//
// `batch_query_button_state` is pure; the refresh runs on the event-loop thread, and a worker
// posts it through the link.

#include <string_view>

#include "batch_mode/host.h"

namespace velmar::batch {

/// The generation mode of the half-price batch mode.
inline constexpr std::string_view HALF_PRICE_MODE = "半价省钱模式";

/// "normal" exactly when `generation_mode` without surrounding white space is "半价省钱模式".
ButtonState batch_query_button_state(std::string_view generation_mode);

/// `_refresh_batch_query_button_state`: the query button set by the host's generation mode.
/// An error while reading the mode or setting the button is ignored (the button keeps its
/// state). Event-loop thread.
void _refresh_batch_query_button_state(BatchModeHost& host);

/// Posts the refresh (the last act of every result query).
void post_query_button_refresh(BatchWorkerLink& link);

}  // namespace velmar::batch
