/*
 * Checks the outline points as plain numbers, including radii that are zero or too large, and then
 * the polygon created from them on a real canvas.
 */
#include "rounded_widgets/rounded_shape.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "rounded_widgets/rounded_panel.h"
#include "tk/test_interp.h"

namespace velmar {
namespace {

// With radius 8 the tangent points lie at x = 1 + 8 = 9 and 147 - 8 = 139, and at y = 9 and 33 - 8
// = 25.
TEST(RoundedShape, PointsGoRoundTheCornersFromTheTopEdge) {
  EXPECT_EQ(rounded_points(1, 1, 147, 33, 8),
            (std::vector<double>{9,   1,  139, 1,  147, 1,  147, 9,  147, 25, 147, 33,
                                 139, 33, 9,   33, 1,   33, 1,   25, 1,   9,  1,   1}));
  EXPECT_EQ(RoundedPanel::rounded_points(1, 1, 147, 33, 8), rounded_points(1, 1, 147, 33, 8));
}

// The right tangent point, 20 - 12 = 8, falls left of the left one at 12, and 10 - 12 = -2 lies
// outside the rectangle; neither is clamped.
TEST(RoundedShape, RadiusIsNotLimitedToHalfTheSide) {
  // 20 x 10 with radius 12: the tangent points cross over, as given.
  EXPECT_EQ(rounded_points(0, 0, 20, 10, 12),
            (std::vector<double>{12, 0,  8,  0,  20, 0,  20, 12, 20, -2, 20, 10,
                                 8,  10, 12, 10, 0,  10, 0,  -2, 0,  12, 0,  0}));
}

// Both tangent points fall on the corner itself, so each corner appears three times and the list
// keeps its 24 numbers.
TEST(RoundedShape, ZeroRadiusRepeatsEachCorner) {
  EXPECT_EQ(rounded_points(0, 0, 10, 20, 0),
            (std::vector<double>{0,  0,  10, 0,  10, 0,  10, 0,  10, 20, 10, 20,
                                 10, 20, 0,  20, 0,  20, 0,  20, 0,  0,  0,  0}));
}

TEST(RoundedShape, FractionalCornersStayFractional) {
  const std::vector<double> points = rounded_points(0.5, 1.5, 10.5, 20.5, 2.5);
  // 0.5 + 2.5 is exact in binary floating point, so plain equality is enough.
  EXPECT_EQ(points.front(), 3.0);
  EXPECT_EQ(points[1], 1.5);
}

TEST(RoundedShape, CreatesASmoothedPolygonWithTheGivenOptions) {
  tk::Interp& interp = tk::testing::shared_interp();
  tk::Canvas canvas(interp.root());
  int id = create_rounded(canvas, 2, 3, 50, 40, 6, {{"-fill", "#123456"}, {"-tags", "shape"}});
  EXPECT_EQ(canvas.call({"type", id}).str(), "polygon");
  EXPECT_TRUE(canvas.itemcget(id, "-smooth").as_bool());
  EXPECT_EQ(canvas.itemcget(id, "-splinesteps").as_int(), 24);
  EXPECT_EQ(canvas.itemcget(id, "-fill").str(), "#123456");
  EXPECT_EQ(canvas.find_withtag("shape"), std::vector<int>{id});
  // The canvas returns the control points it was given, not the points of the smoothed curve.
  EXPECT_EQ(canvas.coords(id), rounded_points(2, 3, 50, 40, 6));
}

TEST(RoundedShape, TheSmoothingOptionsAreItsOwn) {
  tk::Interp& interp = tk::testing::shared_interp();
  tk::Canvas canvas(interp.root());
  EXPECT_THROW(create_rounded(canvas, 0, 0, 9, 9, 2, {{"-smooth", false}}), Error);
  EXPECT_THROW(create_rounded(canvas, 0, 0, 9, 9, 2, {{"-splinesteps", 4}}), Error);
  // The canvas is still empty after both refused calls, so neither created an item before
  // throwing.
  EXPECT_TRUE(canvas.find_withtag("all").empty());
}

}  // namespace
}  // namespace velmar
