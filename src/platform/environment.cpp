/*
 * Reads environment variables as owned strings; an unset variable reads like an empty one.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace velmar::platform {

std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace velmar::platform
