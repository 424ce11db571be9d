#pragma once

#include <string>

#include "base/clock.h"

namespace velmar {

/// `epoch_seconds` in local time formatted with strftime directives plus %f for the
/// six-digit microseconds (rounded to the nearest microsecond), e.g.
/// "%Y-%m-%d_%H-%M-%S_%f" gives "2026-03-10_14-05-09_004211" and "%H:%M:%S" "14:05:09".
std::string format_time(double epoch_seconds, const std::string& format);

/// `format_time` of the clock's wall time.
std::string now_stamp(Clock& clock, const std::string& format);

}  // namespace velmar
