#include "base/startup_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace velmar {
namespace {

/// The open trace file, -1 while the trace is off.
int g_trace_fd = -1;

}  // namespace

void open_startup_trace(const std::string& path) {
  close_startup_trace();
  if (path.empty()) return;
  g_trace_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
}

void open_startup_trace_from_environment() {
  const char* path = std::getenv(STARTUP_TRACE_VARIABLE);
  open_startup_trace(path == nullptr ? std::string() : std::string(path));
}

void close_startup_trace() {
  if (g_trace_fd >= 0) ::close(g_trace_fd);
  g_trace_fd = -1;
}

void mark_startup_phase(std::string_view phase) noexcept {
  if (g_trace_fd < 0) return;
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  char line[128];
  const int length = std::snprintf(line, sizeof line, "%.*s %.3f\n", static_cast<int>(phase.size()),
                                   phase.data(), ms);
  if (length <= 0 || length >= static_cast<int>(sizeof line)) return;
  // One write a line, so that a reader never sees half a line from an earlier phase.
  [[maybe_unused]] const ssize_t written =
      ::write(g_trace_fd, line, static_cast<std::size_t>(length));
}

}  // namespace velmar
