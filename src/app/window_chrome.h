#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window_system.h"

namespace velmar {

/// Width of the band along each border where a press starts a resize.
inline constexpr int RESIZE_EDGE_BAND = 6;
/// The edge resize never makes the window smaller than this.
inline constexpr int RESIZE_MIN_WIDTH = 1180;
inline constexpr int RESIZE_MIN_HEIGHT = 820;
/// The window's minimum size.
inline constexpr int WINDOW_MIN_WIDTH = 1100;
inline constexpr int WINDOW_MIN_HEIGHT = 700;

/// A window's size and position as the toolkit's geometry text gives it.
struct Geometry {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  bool operator==(const Geometry&) const = default;
};

/// "WxH+X+Y"; a negative position keeps its minus sign after the plus ("+-12").
std::string format_geometry(const Geometry& g);
/// Reads "WxH+X+Y" (also with "-X" / "+-X"); std::nullopt for any other text.
std::optional<Geometry> parse_geometry(std::string_view text);

/// The border under a point at (x, y) inside a window of w × h: "n" when y ≤ 6, else
/// "s" when y ≥ h − 6, followed by "w" when x ≤ 6, else "e" when x ≥ w − 6.
std::string resize_edge_at(int x, int y, int w, int h);

/// The geometry of an edge resize from the snapshot `start` (pointer x, y on the screen,
/// window x, y, width, height at the press) to the pointer at (x_root, y_root). The
/// opposite border stays in place; no side goes below 1180 × 820.
Geometry resized_geometry(std::string_view edge, const std::array<int, 6>& start, int x_root,
                          int y_root);

/// The maximised geometry: the work area, or the whole screen at +0+0 when the desktop
/// gives none or an empty one.
Geometry maximized_geometry(const std::optional<platform::WorkArea>& work_area, int screen_width,
                            int screen_height);

/// The window's start geometry on a screen: at most 1600 × 1000, 80 and 100 pixels
/// smaller than the screen, centred.
Geometry start_geometry(int screen_width, int screen_height);

/// The X11 cursor shown over a border (empty for none): double arrows along the sides,
/// the corner cursors at the corners.
std::string resize_cursor_for(std::string_view edge);

}  // namespace velmar
