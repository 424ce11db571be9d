#include "images/resize.h"

#include <algorithm>
#include <limits>

#include "base/text.h"
#include "images/format.h"
#include "images/size_presets.h"
#include "images/vips_image.h"

namespace velmar {
namespace {

using vips::VImage;

long long at_least_one(std::uint64_t value) {
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<long long>::max());
  return static_cast<long long>(std::clamp<std::uint64_t>(value, 1, limit));
}

/// The JPEG decode scale (1, 2, 4 or 8) that still leaves at least twice the target in
/// both directions, so the Lanczos pass does the real filtering.
int jpeg_shrink_for(long long source_w, long long source_h, const PixelSize& target) {
  for (int shrink : {8, 4, 2}) {
    if (source_w / shrink >= 2 * target.first && source_h / shrink >= 2 * target.second)
      return shrink;
  }
  return 1;
}

bool exceeds_decode_limit(const PixelSize& size) {
  const auto limit = static_cast<long long>(MAX_DECODE_PIXELS);
  return size.first > limit || size.second > limit ||
         static_cast<std::uint64_t>(size.first) * static_cast<std::uint64_t>(size.second) >
             MAX_DECODE_PIXELS;
}

/// `image` resized to exactly `width` × `height` with the Lanczos kernel. Shrinking an
/// 8-bit grey or colour image without alpha goes by column passes, which costs a
/// fraction of the library's horizontal pass and reads the image once as it is decoded;
/// everything else (enlarging, alpha, CMYK, 16 bits) goes through `resize_exact`.
VImage resized(const VImage& image, int width, int height) {
  const bool shrinks = width <= image.width() && height <= image.height();
  const bool plain = image.format() == VIPS_FORMAT_UCHAR &&
                     (image.bands() == 1 || image.bands() == 3) &&
                     image.interpretation() != VIPS_INTERPRETATION_CMYK;
  return shrinks && plain ? lanczos_shrink(image, width, height)
                          : resize_exact(image, width, height);
}

std::string encode_for_save_format(AlphaSource alpha, const VImage& image,
                                   const std::string& save_format) {
  if (save_format == "JPEG" || save_format == "JPG") {
    ColourAndAlpha parts = split_colour_alpha(image);
    // A single transparent colour of a grey or colour image does not count as
    // transparency here: its pixels keep their colour.
    if (alpha == AlphaSource::colour_key) parts.alpha.reset();
    return encode_jpeg(composite_on_white(parts), 95);
  }
  if (save_format == "WEBP" || save_format == "PNG") {
    // Any transparency, a palette's or a colour key's included, is kept as alpha.
    const ColourAndAlpha parts = split_colour_alpha(image);
    const VImage out = parts.alpha ? rgba_of(parts) : parts.colour;
    return save_format == "WEBP" ? encode_webp(out, 95, 6) : encode_png(out, false);
  }
  if (image.interpretation() == VIPS_INTERPRETATION_CMYK)
    throw ImageError("CMYK 图片无法保存为 PNG");
  return encode_png(image, false);
}

}  // namespace

std::optional<PixelSize> resolve_output_resize_size(std::string_view size_text) {
  const std::string text = normalize_size_text(size_text);
  if (text.empty() || text == "auto") return std::nullopt;
  if (const auto size = match_pixel_size(text)) {
    return PixelSize{at_least_one(size->first), at_least_one(size->second)};
  }
  if (const auto ratio = match_ratio(text)) {
    if (ratio->first == ratio->second) return PixelSize{1024, 1024};
    if (ratio->first < ratio->second) return PixelSize{1024, 1536};
    return PixelSize{1536, 1024};
  }
  return std::nullopt;
}

std::string resize_generated_image_bytes(const std::string& image_bytes,
                                         std::string_view target_size_text,
                                         std::string_view output_format) {
  const std::optional<PixelSize> target = resolve_output_resize_size(target_size_text);
  try {
    if (target && exceeds_decode_limit(*target)) throw ImageError("目标尺寸过大");
    DecodedImage decoded = decode_image_bytes(image_bytes, ReadOrder::sequential);
    const bool swaps = orientation_swaps_sides(decoded.orientation);
    const long long upright_w = swaps ? decoded.image.height() : decoded.image.width();
    const long long upright_h = swaps ? decoded.image.width() : decoded.image.height();
    const bool resize = target && (upright_w != target->first || upright_h != target->second);
    if (resize) {
      // Enlarging reads the source out of order; shrinking streams it, and a large
      // JPEG is decoded at a fraction of its size first.
      const bool enlarges = target->first > upright_w || target->second > upright_h;
      const int shrink = enlarges ? 1 : jpeg_shrink_for(upright_w, upright_h, *target);
      if (enlarges || shrink > 1) {
        decoded = decode_image_bytes(image_bytes,
                                     enlarges ? ReadOrder::random : ReadOrder::sequential, shrink);
      }
    }
    VImage image = upright(decoded);
    const AlphaSource alpha = decoded.alpha;
    if (resize) {
      image = resized(image, static_cast<int>(target->first), static_cast<int>(target->second));
      // The resized image is held in memory: the decoder and its buffers can go before
      // the encoder takes its own.
      decoded = DecodedImage{};
    }

    const std::string format =
        output_format.empty() ? std::string("png") : std::string(output_format);
    std::string save_format = to_lower(ui_format_to_api_and_ext(format).first);
    std::transform(save_format.begin(), save_format.end(), save_format.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (save_format.empty()) save_format = "PNG";
    return encode_for_save_format(alpha, image, save_format);
  } catch (const std::exception&) {
    return image_bytes;
  }
}

}  // namespace velmar
