#include <system_error>
#include <thread>

#include "platform/process.h"
#include "platform/shell_open.h"

namespace velmar::platform {

bool shell_open(const std::filesystem::path& target) {
  if (target.empty()) return false;
  // An absolute path can never be taken for one of the opener's options.
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(target, error);
  if (error) return false;
  int pid = 0;
  try {
    pid = spawn_process({"xdg-open", absolute.string()});
  } catch (const ProcessError&) {
    return false;
  }
  // The opener may stay until the viewer closes; reap it without blocking the caller.
  try {
    std::thread([pid] {
      try {
        wait_process(pid);
      } catch (const ProcessError&) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread for the reaper: the opener still runs, only its exit status is left unread.
  }
  return true;
}

}  // namespace velmar::platform
