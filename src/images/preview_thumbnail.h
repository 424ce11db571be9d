#pragma once

// The thumbnail of a saved image for the preview strip: its colour without alpha (dropped,
// not blended), fitted within a square box with the Lanczos kernel, never enlarged.
// Thread rule: any thread (libvips only; no toolkit call).

#include <cstdint>
#include <filesystem>
#include <vector>

namespace velmar {

/// An RGBA picture ready for a toolkit photo (alpha always 255).
struct PreviewPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

/// The thumbnail of the image file at `path` within `box` x `box` pixels. Throws Error
/// (ImageError) when the file cannot be read or is no image.
PreviewPicture preview_thumbnail(const std::filesystem::path& path, int box = 190);

}  // namespace velmar
