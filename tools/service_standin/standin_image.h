#pragma once

#include <string>

namespace velmar::standin {

/// What the stand-in makes for one image task.
struct ImageOrder {
  /// The requested size text ("1024x1536"); anything else takes the reference's size or
  /// 1024x1024.
  std::string size;
  /// "png" (default), "jpeg"/"jpg" or "webp".
  std::string format = "png";
  std::string prompt;
  /// The bytes of the first reference image; empty for a text-only request.
  std::string reference;
};

/// An encoded image file made from the order: the reference scaled to cover the size and
/// tinted by a colour taken from the prompt (or a gradient without reference), with the
/// prompt's first words drawn on it when a font is available.
std::string make_image(const ImageOrder& order);

/// The media type of `format` ("image/png", "image/jpeg", "image/webp").
std::string media_type(const std::string& format);
/// The file suffix of `format` ("png", "jpg", "webp").
std::string file_suffix(const std::string& format);

/// The prompt's first words, as drawn on the image: the first line, cut to 24 characters.
std::string caption(const std::string& prompt);

}  // namespace velmar::standin
