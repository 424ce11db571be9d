#include "workspace_logic/output_scan_cache.h"

#include <sys/stat.h>

#include <string_view>
#include <utility>

#include "platform/folder_watch_linux.h"

namespace velmar {

namespace {

/// The output folder's path for its text: blanks around it stripped.
std::string root_path_text(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

}  // namespace

OutputScanCache::OutputScanCache()
    : OutputScanCache(std::make_unique<platform::LinuxFolderWatch>()) {}

OutputScanCache::OutputScanCache(std::unique_ptr<platform::FolderWatch> watch)
    : watch_(std::move(watch)) {}

OutputScanCache::~OutputScanCache() = default;

bool OutputScanCache::same_root(const std::string& root_text) const {
  struct stat info {};
  return ::stat(root_path_text(root_text).c_str(), &info) == 0 && info.st_dev == root_device_ &&
         info.st_ino == root_inode_;
}

const std::vector<OutputImage>& OutputScanCache::scan(std::string_view root_text) {
  if (valid_ && root_text == root_text_ && same_root(root_text_) && !watch_->changed())
    return images_;
  bool watched = watch_->reset();
  // Read before the walk, so that a folder put in its place meanwhile is walked next time.
  struct stat root_info {};
  const bool root_known = ::stat(root_path_text(root_text).c_str(), &root_info) == 0;
  root_device_ = root_info.st_dev;
  root_inode_ = root_info.st_ino;
  int folders = 0;
  ScanWatch watch;
  watch.before_listing = [&](const std::filesystem::path& folder) {
    // Set before the folder is listed, so that a change during the walk is reported.
    // The output folder itself may be a link to its folder; nothing below it is followed.
    const bool follow_link = folders == 0;
    ++folders;
    if (watched && !watch_->watch(folder, follow_link)) watched = false;
  };
  images_ = scan_output_images(root_text, watch);
  ++walks_;
  root_text_ = std::string(root_text);
  // Nothing walked (a blank or missing root) sets no watch: the next call walks again.
  valid_ = watched && root_known && folders > 0 && !watch.saw_linked_file;
  return images_;
}

}  // namespace velmar
