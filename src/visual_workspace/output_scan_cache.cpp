#include "visual_workspace/output_scan_cache.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace velmar {

namespace {

constexpr std::uint32_t kWatchedEvents =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
    IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

}  // namespace

OutputScanCache::OutputScanCache() = default;

OutputScanCache::~OutputScanCache() {
  if (inotify_fd_ >= 0) ::close(inotify_fd_);
}

void OutputScanCache::reset_watches() {
  // A fresh queue drops every watch and every event of the walk before.
  if (inotify_fd_ >= 0) ::close(inotify_fd_);
  inotify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

bool OutputScanCache::changed_since_walk() {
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

const std::vector<OutputImage>& OutputScanCache::scan(std::string_view root_text) {
  if (valid_ && root_text == root_text_ && !changed_since_walk()) return images_;
  reset_watches();
  bool watched = inotify_fd_ >= 0;
  int folders = 0;
  ScanWatch watch;
  watch.before_listing = [&](const std::filesystem::path& folder) {
    // Set before the folder is listed, so that a change during the walk is reported.
    // The output folder itself may be a link to its folder; nothing below it is followed.
    const std::uint32_t events = folders == 0 ? kWatchedEvents & ~IN_DONT_FOLLOW : kWatchedEvents;
    ++folders;
    if (watched && ::inotify_add_watch(inotify_fd_, folder.c_str(), events) < 0) watched = false;
  };
  images_ = scan_output_images(root_text, watch);
  ++walks_;
  root_text_ = std::string(root_text);
  // Nothing walked (a blank or missing root) sets no watch: the next call walks again.
  valid_ = watched && folders > 0 && !watch.saw_linked_file;
  return images_;
}

}  // namespace velmar
