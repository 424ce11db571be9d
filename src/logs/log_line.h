#pragma once

// The texts of log lines: a window-log line ("[%H:%M:%S] " and the message as displayed,
// one line feed) and a run-log entry ("[%Y-%m-%d %H:%M:%S] " and the message, CR LF line
// ends). Both pass the message through the display scrubbing and, first, blank out the
// current values of the seven credential variables, as a last line of defence; a byte
// escape of a file name and any invalid byte of a quoted reply show as U+FFFD, so that a
// line is always valid UTF-8.
//
// Pure; any thread.

#include <string>
#include <string_view>

#include "runtime/credential_store.h"

namespace velmar::logs {

/// `text` with every occurrence of each non-empty value of `credentials` replaced by "***".
std::string redact_credentials(std::string_view text, const CredentialSnapshot& credentials);

/// The window-log line of `message` at `epoch_seconds`: "[" local "%H:%M:%S" "] ", the
/// redacted message as `public_display_text` shows it (so trimmed at both ends, inner line
/// breaks kept), and one line feed. Only the first line carries the time.
std::string window_log_line(std::string_view message, double epoch_seconds,
                            const CredentialSnapshot& credentials = {});

/// The run-log entry of `message` at `epoch_seconds`: "[" local "%Y-%m-%d %H:%M:%S" "] ",
/// the redacted, displayed message and a line end, every line end written as CR LF.
std::string run_log_entry(std::string_view message, double epoch_seconds,
                          const CredentialSnapshot& credentials = {});

}  // namespace velmar::logs
