#pragma once

// The output folder scan kept between calls: the walk is repeated only when the folder watch
// (platform::FolderWatch, inotify on Linux) reported a change in one of the walked folders since
// the last walk, so that a gallery refreshed every 1.5 s over a large, unchanged folder costs one
// read instead of a status read per image. A rewritten file (contents or times), a new, moved or
// deleted entry, a folder removed or moved, or a lost event all cause a new walk; so does every
// call when the watches cannot be set, when an image is reached through a link, or when
// the root does not exist. The root's identity (device and inode, read at each call) also
// catches a folder above it moved away or replaced. One thread at a time.

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folder_watch.h"
#include "workspace_logic/output_scan.h"

namespace velmar {

/// The scan of one output folder with its change watches.
class OutputScanCache {
 public:
  /// Watches with the system's folder watch.
  OutputScanCache();
  /// Watches with `watch` (a test's stand-in).
  explicit OutputScanCache(std::unique_ptr<platform::FolderWatch> watch);
  ~OutputScanCache();
  OutputScanCache(const OutputScanCache&) = delete;
  OutputScanCache& operator=(const OutputScanCache&) = delete;

  /// What `scan_output_images(root_text)` gives now.
  const std::vector<OutputImage>& scan(std::string_view root_text);

  /// How many walks were made (for tests and the benchmark).
  int walks() const { return walks_; }

 private:
  /// Whether the folder named by the text is still the one the last walk listed.
  bool same_root(const std::string& root_text) const;

  std::unique_ptr<platform::FolderWatch> watch_;
  bool valid_ = false;
  std::string root_text_;
  dev_t root_device_ = 0;
  ino_t root_inode_ = 0;
  std::vector<OutputImage> images_;
  int walks_ = 0;
};

}  // namespace velmar
