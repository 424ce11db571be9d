#pragma once

#include <string>

namespace velmar::platform {

/// The value of the environment variable `name`; the empty text when it is not set.
std::string env_text(const char* name);

}  // namespace velmar::platform
