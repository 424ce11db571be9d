#pragma once

// The folder watch of Linux, on inotify.
// Thread rule: one thread at a time.

#include <filesystem>

#include "platform/folder_watch.h"

namespace velmar::platform {

/// FolderWatch over one non-blocking inotify queue; `reset` replaces the queue, which drops
/// its watches and unread events together.
class LinuxFolderWatch : public FolderWatch {
 public:
  LinuxFolderWatch() = default;
  ~LinuxFolderWatch() override;
  LinuxFolderWatch(const LinuxFolderWatch&) = delete;
  LinuxFolderWatch& operator=(const LinuxFolderWatch&) = delete;

  bool reset() override;
  bool watch(const std::filesystem::path& folder, bool follow_link) override;
  bool changed() override;

 private:
  int inotify_fd_ = -1;
};

}  // namespace velmar::platform
