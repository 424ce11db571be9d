#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <vips/vips8>

#include "base/errors.h"

namespace velmar {

// The image codec layer of the image rules: decoding with a safety check of the
// header, the pixel-mode facts the rules depend on, conversions to 8-bit RGB and RGBA,
// exact-size Lanczos resizing and encoding to memory. Every decode, resize and encode
// of the image rules goes through here: libvips for all of them but the WEBP encoding,
// which calls libwebp itself with the settings libvips would give it.
//
// Errors are kept per call: libvips' own error text lives in one buffer for the whole
// process, which concurrent task threads would read and clear under each other, so it is
// switched off at start-up and every failure here is an `ImageError` whose message says
// which step of that call failed.

/// Starts libvips once per process (thread safe, from any thread) and limits it for
/// many concurrent tasks: no operation cache (each image passes once, and cached
/// results would pin decoded pixels), a small worker pool per pipeline, no
/// process-wide error text (see above). libvips' run-time compiled loops (orc) are on
/// only where they are safe on many threads at once: libvips 8.14 with the guard of
/// liborc's code memory in effect (orc_guard.h); elsewhere they are off, which is only
/// slower. Throws `ImageError` when libvips cannot start.
void ensure_vips_started();

/// Whether libvips' run-time compiled loops are on in this process (starts libvips).
bool compiled_loops_on();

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
/// not kept; alpha premultiplied while resampling), same bands and 8-bit format. A side
/// shrunk by more than a hundred times is first shrunk by a whole factor with a box
/// filter.
vips::VImage resize_exact(const vips::VImage& image, int width, int height);

/// Allocates like std::allocator but leaves new elements uninitialised, for buffers that
/// are written whole right after they grow.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  using std::allocator<T>::allocator;
  template <typename U>
  void construct(U* place) noexcept {
    ::new (static_cast<void*>(place)) U;
  }
};

/// The pixels of a turned image: grown without filling, kept from one turn to the next.
using TurnStorage = std::vector<unsigned char, UninitialisedAllocator<unsigned char>>;

/// Shrinks one 8-bit source image to many sizes with the Lanczos kernel. Both passes
/// run as libvips' vertical pass, which is much cheaper than its horizontal one: the
/// source is turned a quarter once, shrunk along its columns while being turned back,
/// and shrunk again. Each result is resampled from the full source and held in memory;
/// the turned buffers are reused from one size to the next.
class LanczosShrinker {
 public:
  explicit LanczosShrinker(vips::VImage source) : source_(std::move(source)) {}
  LanczosShrinker(const LanczosShrinker&) = delete;
  LanczosShrinker& operator=(const LanczosShrinker&) = delete;

  /// The source resized to exactly `width` × `height`, neither larger than the source.
  /// A side shrunk by more than a hundred times goes through `resize_exact`.
  vips::VImage resize(int width, int height);

 private:
  vips::VImage source_;
  TurnStorage turned_pixels_;
  TurnStorage back_pixels_;
  std::optional<vips::VImage> turned_;
};

/// `image` (8-bit, one to four bands, without alpha) shrunk to exactly `width` ×
/// `height`, neither larger than the image, with the Lanczos kernel by column passes:
/// the vertical pass first, straight from the image as it is read (once, from top to
/// bottom, so a streamed decode needs no copy), then its result turned, shrunk along
/// its columns and turned back. A side shrunk by more than a hundred times goes through
/// `resize_exact`. The result is held in memory.
vips::VImage lanczos_shrink(const vips::VImage& image, int width, int height);

/// An image turned a quarter clockwise (`clockwise`) or anticlockwise into `storage`
/// (grown when it is too small, never filled first), which the result refers to and which
/// must outlive it. `image` is read once from top
/// to bottom (it may be a streamed decode or any other pipeline); values that are not
/// 8-bit are cast to 8 bits first.
vips::VImage turn_quarter(const vips::VImage& image, bool clockwise, TurnStorage& storage);

/// An 8-bit image of `width` × `height` × `bands` written by the caller through
/// `pixels` (rows of `width` × `bands` bytes, no gaps). The pixels are pages of their
/// own, given back to the system when the last image that refers to them goes.
struct WritableImage {
  vips::VImage image;
  unsigned char* pixels = nullptr;
};

/// A new `WritableImage` with the given size, band count and colour interpretation; its
/// pixels are uninitialised. Throws `ImageError` when the memory cannot be had.
WritableImage new_writable_image(int width, int height, int bands,
                                 VipsInterpretation interpretation);

/// `image` computed into memory on the calling thread (8-bit values; an image already
/// held in memory as 8 bits is returned as it is). Throws `ImageError`.
vips::VImage computed_in_memory(const vips::VImage& image);

/// Computes `image` in strips from top to bottom on the calling thread and hands each to
/// `use(rows, stride, top, count)`: `count` rows from row `top`, `stride` bytes apart,
/// valid only during the call. Throws `ImageError` when a strip cannot be computed.
template <typename Use>
void for_each_strip(const vips::VImage& image, Use&& use);

/// Baseline JPEG with Huffman optimisation and 4:2:0 chroma subsampling at every
/// quality, no metadata.
std::string encode_jpeg(const vips::VImage& image, int quality);
/// PNG, no metadata; `optimise` asks for the smallest output (level 9, all filters).
std::string encode_png(const vips::VImage& image, bool optimise);
/// Lossy WEBP, no metadata: libwebp's default preset at `quality`, method `effort`,
/// alpha (when there is any) at full quality; encoded on the calling thread.
std::string encode_webp(const vips::VImage& image, int quality, int effort);

/// Whether `bytes` decode completely as an image (the structural check of a copy).
bool verify_encoded_image(const std::string& bytes);

namespace detail {

/// The rows a strip of `for_each_strip` holds.
inline constexpr int kStripRows = 64;

/// Owns a libvips region.
struct RegionDeleter {
  void operator()(VipsRegion* region) const { g_object_unref(region); }
};

}  // namespace detail

template <typename Use>
void for_each_strip(const vips::VImage& image, Use&& use) {
  std::unique_ptr<VipsRegion, detail::RegionDeleter> region(vips_region_new(image.get_image()));
  if (!region) throw ImageError("图片数据不可读");
  const int width = image.width();
  const int height = image.height();
  for (int top = 0; top < height; top += detail::kStripRows) {
    VipsRect rect{0, top, width, std::min(detail::kStripRows, height - top)};
    if (vips_region_prepare(region.get(), &rect) != 0) throw ImageError("图片数据不可读");
    const auto* rows =
        reinterpret_cast<const unsigned char*>(VIPS_REGION_ADDR(region.get(), 0, top));
    use(rows, static_cast<std::size_t>(VIPS_REGION_LSKIP(region.get())), top, rect.height);
  }
}

}  // namespace velmar
