#pragma once

#include <vector>

#include "tk/value.h"
#include "tk/widget.h"

namespace velmar {

/// The twelve outline points (24 numbers, x before y) of a rounded rectangle over the
/// corners (x1, y1) and (x2, y2): each corner as its two tangent points with the corner
/// point between them, starting at the top edge and going clockwise. Drawn as a smoothed
/// polygon, the corners come out rounded with radius `radius` and the straight runs
/// stay straight; radius 0 gives a plain rectangle. The radius is not limited to half
/// the width or height.
std::vector<double> rounded_points(double x1, double y1, double x2, double y2, double radius);

/// Creates the rounded rectangle over (x1, y1) and (x2, y2) on `canvas` as a polygon
/// with smoothing and 24 spline steps, plus the item options given (fill, outline, tags);
/// returns the new item's id. The smoothing options are the shape's own: giving
/// "-smooth" or "-splinesteps" throws velmar::Error and draws nothing; the canvas's
/// errors reach the caller.
int create_rounded(tk::Canvas& canvas, double x1, double y1, double x2, double y2, double radius,
                   const tk::Options& options = {});

}  // namespace velmar
