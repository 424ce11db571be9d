#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace velmar {

// Small pictures for the window: fitting a size into a box, thumbnails decoded with
// shrink-on-load, plain pixel buffers the toolkit turns into photos, and the drawn tile
// that stands for a video. Pixel work only; the window side makes the photos.

/// A width and a height in pixels.
struct PixelSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

/// How a size is fitted into a box.
enum class FitRule {
  /// Scaled down only: a size that fits already is kept; a side of 0 gives 0 × 0.
  shrink_only,
  /// Scaled up or down so that the relatively longer side takes the box's side; a side
  /// below 1 counts as 1.
  fill_box,
};

/// `size` scaled to fit within `box` keeping its aspect ratio, by `rule`; the scaled side
/// rounded to the nearest integer, halves to the even neighbour, and at least 1.
PixelSize fit_within(PixelSize size, PixelSize box, FitRule rule = FitRule::shrink_only);

/// 8-bit pixels, row by row without gaps: three bytes a pixel (RGB) or four (RGBA). The
/// one pixel type of the image helpers, for previews and galleries alike.
struct PixelBuffer {
  int width = 0;
  int height = 0;
  int bands = 3;
  std::vector<std::uint8_t> pixels;
};

/// The buffer as RGBA: RGB pixels get alpha 255, RGBA ones are copied.
PixelBuffer rgba_of_buffer(const PixelBuffer& buffer);

/// The middle `size` of `buffer` (each side at most the buffer's own): the crop box is
/// centred, an odd remainder leaving the extra pixel on the right or bottom.
PixelBuffer centre_crop(const PixelBuffer& buffer, PixelSize size);

/// How a thumbnail is made from its file.
struct ThumbnailOptions {
  /// Turn the picture as its EXIF orientation tag says (otherwise the tag is ignored).
  bool upright = false;
  /// Keep the alpha band of a picture that has one (RGBA, scaled with the colours
  /// weighed by their alpha); otherwise the thumbnail is RGB.
  bool keep_alpha = false;
};

/// The image file decoded with shrink-on-load and scaled down with the Lanczos kernel to
/// fit within `box` (never enlarged), as RGB unless `keep_alpha` asks for RGBA and the
/// picture has alpha. Without `keep_alpha` an alpha band is dropped before scaling, the
/// colour bands kept as stored (nothing is blended or weighed by the alpha; pictures with
/// alpha are scaled from their colour bands without shrink-on-load). Only JPEG, PNG, WEBP, GIF,
/// TIFF, HEIF/AVIF and BMP files are read, and pictures above the decode limit are refused from
/// their header. Throws `ImageError` ("图片无法读取：<file>" and the reason) for a file that cannot
/// be read or decoded.
PixelBuffer image_thumbnail(const std::filesystem::path& file, PixelSize box,
                            ThumbnailOptions options = {});

/// The size of the video tile.
inline constexpr PixelSize kVideoTileSize{145, 135};

/// The tile that stands for a video: "#202938", a "#1677ff" disc in (43,34)–(102,93), a
/// white play triangle (66,49), (66,79), (90,64) and "VIDEO" in "#dbeafe" with its
/// top-left corner at (42,105), in a small built-in bitmap font. RGB.
PixelBuffer video_tile();

/// The video tile drawn once for the process and shared by every view that shows a video
/// among its results (the editor's grid, the home strip, the task page's preview).
const std::shared_ptr<const PixelBuffer>& shared_video_tile();

}  // namespace velmar
