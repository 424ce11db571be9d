#include "workspace_logic/output_scan_cache.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

namespace velmar {

namespace {

constexpr std::uint32_t kWatchedEvents =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
    IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

/// The output folder's path for its text: blanks around it stripped.
std::string root_path_text(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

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

bool OutputScanCache::same_root(const std::string& root_text) const {
  struct stat info {};
  return ::stat(root_path_text(root_text).c_str(), &info) == 0 && info.st_dev == root_device_ &&
         info.st_ino == root_inode_;
}

const std::vector<OutputImage>& OutputScanCache::scan(std::string_view root_text) {
  if (valid_ && root_text == root_text_ && same_root(root_text_) && !changed_since_walk())
    return images_;
  reset_watches();
  // Read before the walk, so that a folder put in its place meanwhile is walked next time.
  struct stat root_info {};
  const bool root_known = ::stat(root_path_text(root_text).c_str(), &root_info) == 0;
  root_device_ = root_info.st_dev;
  root_inode_ = root_info.st_ino;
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
  valid_ = watched && root_known && folders > 0 && !watch.saw_linked_file;
  return images_;
}

}  // namespace velmar
