#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.h"

namespace velmar {

// Background modes and output formats of generated images.

/// The output formats and the quality levels in the order the window offers them.
inline constexpr std::array<std::string_view, 4> IMAGE_FORMAT_OPTIONS = {"png", "jpg", "jpeg",
                                                                         "webp"};
inline constexpr std::array<std::string_view, 3> IMAGE_QUALITY_OPTIONS = {"low", "medium", "high"};

/// The background mode of a background label: "transparent" for "透明背景", "透明" and
/// "transparent"; "auto" for "自动" and "auto"; "opaque" for "正常", "opaque" and every
/// other text (compared trimmed and lower-cased).
std::string normalize_image_background(std::string_view value);
/// The same for a settings value: null and other falsy values give "opaque", other
/// values are read by their text form.
std::string normalize_image_background_value(const Json& value);

/// The format a request asks the image service for: "png" in the modes "auto" and
/// "transparent", else `selected_format` as passed, or "jpg" when it is empty.
std::string image_request_output_format(std::string_view selected_format,
                                        std::string_view background);

/// The format in which a returned image is saved: "png" in the mode "transparent";
/// in "auto" "png" when `image_bytes` really have transparency; else `selected_format`
/// as passed, or "jpg" when it is empty.
std::string effective_image_output_format(std::string_view selected_format,
                                          std::string_view background,
                                          const std::string& image_bytes);

/// Whether encoded image bytes carry real transparency: an alpha channel, or a
/// palette's transparent entry, with at least one pixel below 255. A grey or colour
/// image with a single transparent colour counts as opaque. Undecodable bytes give false.
bool image_bytes_has_transparency(const std::string& image_bytes);

/// The request/encoder format and the file extension of a format name (lower-cased,
/// trimmed): "jpg" → ("jpeg", "jpg"), "jpeg" → ("jpeg", "jpeg"), "png", "webp" as
/// themselves, any other name (the empty one included) → (name, name).
std::pair<std::string, std::string> ui_format_to_api_and_ext(std::string_view fmt);

}  // namespace velmar
