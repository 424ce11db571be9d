/*
 * Turns background labels and format names into the values used for requesting, saving and
 * encoding images. Both format choosers first reduce the background to one of three modes, then
 * fall back to the caller's format. They differ in "auto": the request asks for PNG so that alpha
 * can survive, while the saved format depends on the pixels that came back.
 */
#include "images/format.h"

#include <array>

#include "base/text.h"
#include "base/values.h"
#include "images/upload_limits.h"
#include "images/vips_image.h"

namespace velmar {
namespace {

/// A short label of the transparent background accepted besides the choices.
constexpr std::string_view kTransparentShortLabel = "透明";

// Only a truly empty name is replaced; " jpg " keeps its spaces.
std::string format_or_jpg(std::string_view selected_format) {
  return selected_format.empty() ? std::string("jpg") : std::string(selected_format);
}

}  // namespace

std::string normalize_image_background(std::string_view value) {
  const std::string key = to_lower(strip(value));
  // A choice's label or its mode, or the short label of the transparent one.
  for (const auto& [label, mode] : IMAGE_BACKGROUND_OPTIONS) {
    // The key is lower-cased but the table entry is not, so an entry with capital letters could
    // not match.
    if (label == key || mode == key) return std::string(mode);
  }
  if (key == kTransparentShortLabel) return "transparent";
  return "opaque";
}

std::string normalize_image_background_value(const Json& value) {
  return normalize_image_background(is_truthy(value) ? text_form(value) : std::string());
}

std::string image_request_output_format(std::string_view selected_format,
                                        std::string_view background) {
  const std::string mode = normalize_image_background(background);
  if (mode == "auto" || mode == "transparent") return "png";
  return format_or_jpg(selected_format);
}

std::string effective_image_output_format(std::string_view selected_format,
                                          std::string_view background,
                                          const std::string& image_bytes) {
  const std::string mode = normalize_image_background(background);
  if (mode == "transparent") return "png";
  // Only "auto" pays for decoding the image; the other modes are settled without looking at the
  // bytes.
  if (mode == "auto" && image_bytes_has_transparency(image_bytes)) return "png";
  return format_or_jpg(selected_format);
}

bool image_bytes_has_transparency(const std::string& image_bytes) {
  try {
    const DecodedImage decoded = decode_image_bytes(image_bytes, ReadOrder::sequential);
    if (decoded.alpha == AlphaSource::none || decoded.alpha == AlphaSource::colour_key)
      return false;
    const ColourAndAlpha parts = split_colour_alpha(decoded.image);
    // One pixel at 254 is enough; an alpha channel that is 255 throughout counts as opaque.
    return parts.alpha && parts.alpha->min() < 255;
  } catch (const std::exception&) {
    // The try block also covers min(), so a failure while reading pixels gives false just like a
    // failed decode.
    return false;
  }
}

std::pair<std::string, std::string> ui_format_to_api_and_ext(std::string_view fmt) {
  const std::string low = strip(to_lower(fmt));
  if (low == "jpg") return {"jpeg", "jpg"};
  if (low == "jpeg") return {"jpeg", "jpeg"};
  if (low == "png") return {"png", "png"};
  if (low == "webp") return {"webp", "webp"};
  // Unknown names pass through cleaned: " BMP " gives ("bmp", "bmp").
  return {low, low};
}

}  // namespace velmar
