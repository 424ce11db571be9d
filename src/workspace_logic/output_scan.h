#pragma once

// The scan of the output folder for the generated images that the recent-works strip and
// the works page show: a walk of the whole tree below the folder, newest image first.
// Reads only (entry kinds and modification times); opens no file. Any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmar {

/// One image the scan found: its path (the root joined with its place below the root)
/// and its modification time in nanoseconds.
struct OutputImage {
  std::filesystem::path path;
  std::int64_t mtime_ns = 0;
  bool operator==(const OutputImage&) const = default;
};

/// Whether a file name is one of the program's own pictures, which are never listed
/// (compared exactly, case counting).
bool is_ignored_output_name(std::string_view name);

/// Whether a file name has one of the image suffixes ".jpg", ".jpeg", ".png", ".webp"
/// (the last dot and what follows, lower-cased).
bool has_output_image_suffix(std::string_view name);

/// The images below the folder named by `root_text` (blanks around it stripped; a
/// relative text is taken from the working folder), newest first, equal times in walk
/// order. The walk takes each folder's entries in name order, enters no linked folder,
/// passes over folders it cannot list and files that vanish meanwhile, and leaves out
/// every folder named "ui_assets". A blank text, a missing root or a root that is a file
/// gives an empty list. Never throws.
std::vector<OutputImage> scan_output_images(std::string_view root_text);

/// What a watcher of the walk learns: each folder before it is listed, and whether an
/// image was reached through a link (whose target lies outside the walked folders).
struct ScanWatch {
  std::function<void(const std::filesystem::path&)> before_listing;
  bool saw_linked_file = false;
};

/// The same walk, telling `watch` as it goes.
std::vector<OutputImage> scan_output_images(std::string_view root_text, ScanWatch& watch);

/// The paths of `images`, in their order.
std::vector<std::filesystem::path> output_paths_of(const std::vector<OutputImage>& images);

}  // namespace velmar
