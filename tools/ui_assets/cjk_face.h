#pragma once

// The check that the CJK face the pictures are drawn in is installed: fontconfig must give
// that face itself, not a fallback, and it must hold every character the pictures write.

#include <string>
#include <string_view>
#include <vector>

namespace velmar::ui_assets {

/// The face the pictures' texts are drawn in (Debian package fonts-noto-cjk).
inline constexpr std::string_view kCjkFamily = "Noto Sans CJK SC";

/// "" when fontconfig matches `family` to a face of that family that holds every character of
/// `texts` (UTF-8); otherwise a message that says what is missing and how to install it.
std::string missing_face_problem(std::string_view family, const std::vector<std::string>& texts);

}  // namespace velmar::ui_assets
