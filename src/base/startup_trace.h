#pragma once

// The start-up trace, for the start-up benchmark: when it is on, each phase of the program's
// start and end appends one line "<phase> <milliseconds>" to a file, the milliseconds being the
// monotonic clock's reading when the phase ended (the clock the benchmark reads too, so that it
// can place the lines against the moment it started the process and saw the window). Off
// unless the environment variable STARTUP_TRACE_VARIABLE names the file when the program
// starts; the lines hold phase names and times only. Marks come from the main thread.

#include <string>
#include <string_view>

namespace velmar {

/// The environment variable naming the trace file.
inline constexpr const char* STARTUP_TRACE_VARIABLE = "VELMAR_STARTUP_TRACE";

/// Turns the trace on, writing to `path` (created for the user alone, or emptied); an empty
/// path, or one that cannot be opened, leaves it off. A trace already on is closed first.
void open_startup_trace(const std::string& path);

/// Turns the trace on when STARTUP_TRACE_VARIABLE names a file (read once, at the program's
/// entry); unset or empty leaves it off.
void open_startup_trace_from_environment();

/// Turns the trace off (the file stays as written).
void close_startup_trace();

/// Appends "<phase> <milliseconds>" when the trace is on, nothing otherwise. A failed write
/// is dropped: the trace never stops the program.
void mark_startup_phase(std::string_view phase) noexcept;

}  // namespace velmar
