#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include <vips/vips8>

#include "base/errors.h"

namespace velmar {

// The image codec layer of the image rules: decoding with a safety check of the
// header, the pixel-mode facts the rules depend on, conversions to 8-bit RGB and RGBA,
// exact-size Lanczos resizing and encoding to memory. Every decode, resize and encode
// of the image rules goes through libvips here.

/// Starts libvips once per process (thread safe, from any thread) and limits it for
/// many concurrent tasks: no operation cache (each image passes once, and cached
/// results would pin decoded pixels) and a small worker pool per pipeline. Throws
/// `ImageError` when libvips cannot start.
void ensure_vips_started();

/// Images with more pixels than this are refused before any pixel is decoded.
inline constexpr std::uint64_t MAX_DECODE_PIXELS = 250'000'000;

/// A failure inside an image pipeline (undecodable or refused input, encoder failure).
/// The image operations answer it with their own fallback; it never leaves them.
class ImageError : public Error {
 public:
  using Error::Error;
};

/// Where the transparency of a decoded image comes from. libvips turns every kind into
/// an alpha band when it decodes; the rules treat the kinds differently.
enum class AlphaSource {
  /// No transparency: colour, grey, CMYK, or a palette without transparent entries.
  none,
  /// A real alpha channel: colour or grey with alpha.
  alpha_channel,
  /// A palette with transparent entries (PNG palette with tRNS, GIF transparency).
  palette_entry,
  /// A grey or colour PNG with one transparent colour (tRNS colour key).
  colour_key,
};

/// A decoded image (pixels are read lazily) with the facts of its file.
struct DecodedImage {
  vips::VImage image;
  AlphaSource alpha = AlphaSource::none;
  /// The EXIF orientation tag (1 to 8; 1 when absent or invalid).
  int orientation = 1;
};

/// How the pixels will be read: once from top to bottom (streams, least memory) or in
/// any order (decoded whole, in memory or in a temporary file for big images).
enum class ReadOrder { sequential, random };

/// Decodes encoded bytes held by the caller (they must outlive the image). Only JPEG,
/// PNG, WEBP, GIF, TIFF, HEIF/AVIF and BMP are read; truncated data is an error; an
/// image above MAX_DECODE_PIXELS is refused after reading its header. `jpeg_shrink`
/// (1, 2, 4 or 8) lets a JPEG decode at a fraction of its size (halved until it is no
/// larger than either side, so that no side shrinks to nothing). Throws `ImageError`.
DecodedImage decode_image_bytes(const std::string& bytes, ReadOrder order, int jpeg_shrink = 1);

/// The same for a file.
DecodedImage decode_image_file(const std::filesystem::path& path, ReadOrder order);

/// Whether an orientation tag turns the image by a quarter (width and height swap).
bool orientation_swaps_sides(int orientation);

/// The image turned and mirrored as its orientation tag says, without the tag.
vips::VImage upright(const DecodedImage& decoded);

/// 8-bit sRGB colour (three bands) and, when the image has one, its 8-bit alpha band.
struct ColourAndAlpha {
  vips::VImage colour;
  std::optional<vips::VImage> alpha;
};

/// Splits any decoded image (grey, colour, CMYK, 16-bit) into 8-bit RGB and alpha.
ColourAndAlpha split_colour_alpha(const vips::VImage& image);

/// Three-band RGB: the colour composited over white by its alpha (when there is one).
vips::VImage composite_on_white(const ColourAndAlpha& parts);

/// Four-band RGBA: the colour with its alpha, or with alpha 255 when there is none.
vips::VImage rgba_of(const ColourAndAlpha& parts);

/// `image` resized to exactly `width` × `height` with the Lanczos kernel (aspect ratio
/// not kept; alpha premultiplied while resampling), same bands and 8-bit format.
vips::VImage resize_exact(const vips::VImage& image, int width, int height);

/// Shrinks one 8-bit source image to many sizes with the Lanczos kernel. Both passes
/// run as libvips' vertical pass, which is much cheaper than its horizontal one: the
/// source is turned a quarter once, shrunk along its columns, turned back and shrunk
/// again. Each result is resampled from the full source and held in memory.
class LanczosShrinker {
 public:
  explicit LanczosShrinker(vips::VImage source) : source_(std::move(source)) {}
  LanczosShrinker(const LanczosShrinker&) = delete;
  LanczosShrinker& operator=(const LanczosShrinker&) = delete;

  /// The source resized to exactly `width` × `height`, neither larger than the source.
  vips::VImage resize(int width, int height);

 private:
  vips::VImage source_;
  std::vector<unsigned char> turned_pixels_;
  std::optional<vips::VImage> turned_;
};

/// An 8-bit image turned a quarter clockwise (`clockwise`) or anticlockwise into
/// `storage`, which the result refers to and which must outlive it.
vips::VImage turn_quarter(const vips::VImage& image, bool clockwise,
                          std::vector<unsigned char>& storage);

/// Baseline JPEG with Huffman optimisation, no metadata.
std::string encode_jpeg(const vips::VImage& image, int quality);
/// PNG, no metadata; `optimise` asks for the smallest output (level 9, all filters).
std::string encode_png(const vips::VImage& image, bool optimise);
/// Lossy WEBP, no metadata.
std::string encode_webp(const vips::VImage& image, int quality, int effort);

/// Whether `bytes` decode completely as an image (the structural check of a copy).
bool verify_encoded_image(const std::string& bytes);

}  // namespace velmar
