/*
 * Builds the outline of a rounded rectangle and creates it as a smoothed canvas polygon. The point
 * function needs no canvas and can be used alone.
 */
#include "rounded_widgets/rounded_shape.h"

#include "base/errors.h"

namespace velmar {

std::vector<double> rounded_points(double x1, double y1, double x2, double y2, double radius) {
  const double r = radius;
  return {
      x1 + r, y1,     x2 - r, y1,     x2,     y1,     x2,     y1 + r,  //
      x2,     y2 - r, x2,     y2,     x2 - r, y2,     x1 + r, y2,      //
      x1,     y2,     x1,     y2 - r, x1,     y1 + r, x1,     y1,      //
  };
}

int create_rounded(tk::Canvas& canvas, double x1, double y1, double x2, double y2, double radius,
                   const tk::Options& options) {
  tk::Options all = {{"-smooth", true}, {"-splinesteps", 24}};
  for (const auto& [name, value] : options) {
    // The check runs while the options are copied, before the canvas is touched, so a refused call
    // leaves no item behind.
    if (name == "-smooth" || name == "-splinesteps") throw Error("圆角矩形的参数重复：" + name);
    all.emplace_back(name, value);
  }
  return canvas.create("polygon", rounded_points(x1, y1, x2, y2, radius), all);
}

}  // namespace velmar
