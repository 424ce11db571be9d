#pragma once

#include <array>
#include <string_view>
#include <utility>

namespace velmar {

// Limits of the temporary JPEG copy made of each reference image before upload.

/// Largest accepted size of the copy in bytes (200 × 1024).
inline constexpr long long UPLOAD_IMAGE_MAX_BYTES = 204800;
/// Lowest JPEG quality the copy is saved with.
inline constexpr int UPLOAD_IMAGE_MIN_QUALITY = 35;
/// The copy's longer side is not made smaller than this many pixels.
inline constexpr int UPLOAD_IMAGE_MIN_SIDE = 512;

/// The image background choices offered to the user, in the order of the window's
/// drop-down list, each with the value the service is asked for.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3>
    IMAGE_BACKGROUND_OPTIONS = {{
        {"透明背景", "transparent"},
        {"正常", "opaque"},
        {"自动", "auto"},
    }};

}  // namespace velmar
