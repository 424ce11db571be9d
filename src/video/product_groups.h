#pragma once

// The product groups of an image-to-video run: every folder below the input folder that
// holds images is one product, with the name prefix of its videos, its main image and the
// order in which its images are uploaded (product pictures first, then others, then people;
// numbers in names compared by value, digits of any script).
// Thread rule: reads only the file system (names and types); any thread may call it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmar {

/// One product folder.
struct VideoProductGroup {
  /// The base of the group's video and job names.
  std::string prefix{};
  /// The main image.
  std::filesystem::path main{};
  /// Every image of the folder: the main image first, then the others in sort-key order.
  std::vector<std::filesystem::path> ordered{};
};

/// The name and number of a stem "<name>-<digits>" (the last hyphen followed only by
/// digits up to the end; the name never empty).
struct VideoFilenameParts {
  std::string name{};
  /// The digits' value (saturating for very long runs).
  unsigned long long number = 0;
};

/// The parts of `path`'s stem, or nullopt when it is not "<name>-<digits>".
std::optional<VideoFilenameParts> _video_filename_parts(const std::filesystem::path& path);

/// Whether `path` has an image suffix of the video runs (.png .jpg .jpeg .webp, any case).
bool is_video_reference_image(const std::filesystem::path& path);

/// The groups of `input_dir`: one per folder at any depth that directly holds an image, in
/// the order of the folders' lower-cased path texts (the input folder's own images first).
/// Folders that cannot be read are skipped. An input folder without images gives none.
std::vector<VideoProductGroup> _iter_video_product_groups(const std::filesystem::path& input_dir);

/// Sorts the images of one folder by the natural key (role, name parts, suffix); images with
/// equal keys keep their order.
void sort_video_images(std::vector<std::filesystem::path>& images);

/// Whether the tree below `input_dir` holds at least one image (stops at the first).
bool folder_has_video_reference_image(const std::filesystem::path& input_dir);

}  // namespace velmar
