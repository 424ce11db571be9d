/*
 * Draws a rounded rectangle as one smoothed canvas polygon, whose corner points come from a
 * separate function of plain coordinates.
 */
#include "visual_workspace/rounded_shape.h"

namespace velmar {

std::vector<int> rounded_points(int x1, int y1, int x2, int y2, int radius) {
  const int r = radius;
  return {
      x1 + r, y1,     x2 - r, y1,     x2,     y1,     x2,     y1 + r,  //
      x2,     y2 - r, x2,     y2,     x2 - r, y2,     x1 + r, y2,      //
      x1,     y2,     x1,     y2 - r, x1,     y1 + r, x1,     y1,      //
  };
}

int create_rounded(tk::Canvas& canvas, int x1, int y1, int x2, int y2, int radius,
                   const tk::Options& options) {
  std::vector<int> points = rounded_points(x1, y1, x2, y2, radius);
  tk::Options all = {{"-smooth", true}, {"-splinesteps", 24}};
  // Tk applies options in order, so a caller's -smooth or -splinesteps placed after the defaults
  // overrides them.
  all.insert(all.end(), options.begin(), options.end());
  return canvas.create("polygon", std::vector<double>(points.begin(), points.end()), all);
}

}  // namespace velmar
