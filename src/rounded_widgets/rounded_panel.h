#pragma once

#include <string>
#include <vector>

#include "tk/widget.h"

namespace velmar {

/// A rounded card with a 1-pixel border drawn on a canvas, holding the real frame
/// `inner` into which callers place their controls. The card is drawn anew at every
/// <Configure> of the canvas and at every set_palette; the panel sizes `inner` itself
/// (the canvas size less the insets), so the widgets inside do not change its size and
/// callers choose its height to fit them. The width is left to the geometry manager.
class RoundedPanel : public tk::Canvas {
 public:
  explicit RoundedPanel(tk::Widget& parent, int height = 138, std::string fill = "#292929",
                        std::string border = "#414141", int inset_x = 16, int inset_y = 12);

  /// The outline points of a rounded rectangle (see rounded_points).
  static std::vector<double> rounded_points(double x1, double y1, double x2, double y2,
                                            double radius);

  /// New colours: `canvas_bg` outside the corners, `fill` for the body, for `inner` and
  /// for the classic labels placed directly in `inner`, `border` for the ring; redraws.
  void set_palette(const std::string& canvas_bg, const std::string& fill,
                   const std::string& border);

  tk::Frame& inner() { return inner_; }
  /// The id of the canvas window item that holds `inner`.
  int window() const { return window_; }
  const std::string& fill() const { return fill_; }
  const std::string& border() const { return border_; }
  int inset_x() const { return inset_x_; }
  int inset_y() const { return inset_y_; }

 private:
  /// Draws the ring and the body at the canvas's current size and resizes `inner`.
  void redraw();

  std::string fill_;
  std::string border_;
  int inset_x_;
  int inset_y_;
  tk::Frame inner_;
  int window_;
};

}  // namespace velmar
