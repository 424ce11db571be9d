#include "platform/folder_watch_linux.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace velmar::platform {

namespace {

constexpr std::uint32_t kWatchedEvents =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
    IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

}  // namespace

LinuxFolderWatch::~LinuxFolderWatch() {
  if (inotify_fd_ >= 0) ::close(inotify_fd_);
}

bool LinuxFolderWatch::reset() {
  // A fresh queue drops every watch and every event of the one before.
  if (inotify_fd_ >= 0) ::close(inotify_fd_);
  inotify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  return inotify_fd_ >= 0;
}

bool LinuxFolderWatch::watch(const std::filesystem::path& folder, bool follow_link) {
  if (inotify_fd_ < 0) return false;
  const std::uint32_t events = follow_link ? kWatchedEvents & ~IN_DONT_FOLLOW : kWatchedEvents;
  return ::inotify_add_watch(inotify_fd_, folder.c_str(), events) >= 0;
}

bool LinuxFolderWatch::changed() {
  if (inotify_fd_ < 0) return true;
  std::array<char, 4096> buffer{};
  bool any = false;
  for (;;) {
    const ssize_t got = ::read(inotify_fd_, buffer.data(), buffer.size());
    if (got > 0) {
      any = true;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // EAGAIN: the queue is empty. Any other failure counts as a change.
    return any || (got < 0 && errno != EAGAIN);
  }
}

}  // namespace velmar::platform
