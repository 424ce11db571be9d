#pragma once

// The steps of an upload copy over decoded pixels: where the copy's source image comes
// from and how each size step gets its pixels, so that the search over sizes and
// qualities can also run on pixels resampled beforehand (the image benchmark's floor).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vips/vips8>

namespace velmar {

/// The upright RGB image of the upload copy of `src`: transparency composited over white
/// (a single transparent colour is none), held in memory when it fits the decode budget.
/// Throws when `src` cannot be decoded.
vips::VImage upload_source_image(const std::filesystem::path& src);

/// The pixels of one size step: the source image resized to `width` × `height`.
using UploadStepPixels = std::function<vips::VImage(int width, int height)>;

/// The bytes of the upload copy of `source` within `max_bytes` (the search of
/// `compress_image_to_jpg_within`), each smaller size step's pixels from `step_pixels`;
/// none when the last resort fails its verification. Throws when a step fails.
std::optional<std::string> upload_copy_of(const vips::VImage& source,
                                          const UploadStepPixels& step_pixels, long long max_bytes);

}  // namespace velmar
