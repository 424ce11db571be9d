#include "logs/log_line.h"

#include "base/path_text.h"
#include "base/text.h"
#include "base/time_format.h"
#include "image_client/errors.h"

namespace velmar::logs {

namespace {

// Every line end (LF, or CR LF) as CR LF.
std::string crlf_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n') out += '\r';
    out += text[i];
  }
  return out;
}

}  // namespace

std::string redact_credentials(std::string_view text, const CredentialSnapshot& credentials) {
  std::string out(text);
  for (const auto& [variable, value] : credentials) {
    if (!value.empty()) out = replace_all(out, value, "***");
  }
  return out;
}

namespace {

// The message of a log line: credentials blanked, then shown as people see it (a byte escape
// of a file name or an invalid byte of a quoted reply as U+FFFD).
std::string displayed_message(std::string_view message, const CredentialSnapshot& credentials) {
  return public_display_text(display_text(redact_credentials(message, credentials)));
}

}  // namespace

std::string window_log_line(std::string_view message, double epoch_seconds,
                            const CredentialSnapshot& credentials) {
  return "[" + format_time(epoch_seconds, "%H:%M:%S") + "] " +
         displayed_message(message, credentials) + "\n";
}

std::string run_log_entry(std::string_view message, double epoch_seconds,
                          const CredentialSnapshot& credentials) {
  return crlf_lines("[" + format_time(epoch_seconds, "%Y-%m-%d %H:%M:%S") + "] " +
                    displayed_message(message, credentials) + "\n");
}

}  // namespace velmar::logs
