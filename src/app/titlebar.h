#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/theme_palette.h"
#include "tk/interp.h"
#include "tk/photo.h"

namespace velmar {

/// Height of the custom title bar and size of its caption buttons.
inline constexpr int TITLEBAR_HEIGHT = 36;
inline constexpr int CAPTION_BUTTON_WIDTH = 46;

/// Background and glyph colour of a caption button: close under the pointer is red
/// with a white glyph, another button under the pointer "#414141", else the bar's colours.
struct CaptionColours {
  std::string background;
  std::string glyph;
};
CaptionColours caption_colours(std::string_view kind, bool hover, const Palette& p);

/// The glyph code point of a caption button as the Windows icon font numbers it:
/// E921 minimise, E922 maximise, E923 restore (while maximised), E8BB close.
unsigned caption_glyph(std::string_view kind, bool maximized);

/// The program icon scaled to `size` × `size` (Lanczos) from a PNG (or any image the
/// codec reads); std::nullopt when the file is missing or unreadable.
std::optional<tk::PhotoImage> load_icon_photo(tk::Interp& interp, const std::filesystem::path& file,
                                              int size);

}  // namespace velmar
