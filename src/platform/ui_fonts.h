#pragma once

#include <map>
#include <string>

namespace velmar::platform {

/// The installed face that draws every piece of the program's text: a sans-serif UI face
/// with the Chinese glyphs (fonts-noto-cjk).
inline constexpr const char* kUiFontFamily = "Noto Sans CJK SC";

/// The screen density the program's pixel boxes were laid out for: 96 pixels per inch,
/// so a point is 96/72 pixels whatever the display reports.
inline constexpr double kUiPixelsPerPoint = 96.0 / 72.0;

/// The faces the program's layouts name (Windows UI faces, not installed here), each with
/// the installed face that draws it. This is the one table of such names; the toolkit
/// binding maps every font it is handed through it.
std::map<std::string, std::string> ui_font_substitutes();

}  // namespace velmar::platform
