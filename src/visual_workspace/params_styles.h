#pragma once

// The generation-parameter styles of the workspace ("PS.Params.*", "PS.ParamsTitle.TLabel"):
// the task page's parameter panel and its labels, combo boxes and spin boxes. They get their
// options from the workspace restyle alone. Event-loop thread only.

#include <string>

#include "tk/interp.h"

namespace velmar {

/// The background of the parameter panel and its styles: "#f5f7f9" light, "#24292f" dark.
std::string params_background(bool light);

/// Configures the six parameter styles for the light or the dark theme; fonts, paddings,
/// arrow sizes and the insert width are the same in both.
void configure_params_styles(tk::Interp& interp, bool light);

}  // namespace velmar
