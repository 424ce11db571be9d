/*
 * Watches a folder through inotify while a callback runs and afterwards decodes the queued notices
 * into entry names, with a second helper that lists what a folder holds now.
 */
#include "testing/created_names.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace velmar {

namespace {

/// Closes the notice descriptor when it goes out of scope.
struct Notices {
  // Non-blocking, so that the read loop ends with an error once the queue is empty instead of
  // waiting for more.
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ~Notices() {
    if (fd >= 0) ::close(fd);
  }
  Notices() = default;
  Notices(const Notices&) = delete;
  Notices& operator=(const Notices&) = delete;
};

}  // namespace

std::vector<std::string> names_created_during(const std::filesystem::path& folder,
                                              const std::function<void()>& action) {
  Notices notices;
  if (notices.fd < 0 || ::inotify_add_watch(notices.fd, folder.c_str(), IN_CREATE) < 0) {
    throw std::system_error(errno, std::generic_category(), "inotify on " + folder.string());
  }
  action();
  std::vector<std::string> names;
  // Aligned because the records are read in place through an inotify_event pointer.
  alignas(inotify_event) char buffer[64 * 1024];
  ssize_t size = 0;
  while ((size = ::read(notices.fd, buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at < size;) {
      const auto* notice = reinterpret_cast<const inotify_event*>(buffer + at);
      if (notice->len > 0) names.emplace_back(notice->name);
      // `len` is the padded size of the name field, so this lands on the next record.
      at += static_cast<ssize_t>(sizeof(inotify_event) + notice->len);
    }
  }
  return names;
}

std::vector<std::string> sorted_entry_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no defined order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace velmar
