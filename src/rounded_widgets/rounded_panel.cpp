/*
 * Draws a card as two filled rounded polygons, one showing as a ring around the other, beneath a
 * window item that holds a real frame. Both <Configure> and set_palette end in redraw, which reads
 * the current canvas size and the stored colours, so colours must be stored before it runs.
 */
#include "rounded_widgets/rounded_panel.h"

#include <algorithm>
#include <utility>

#include "rounded_widgets/rounded_shape.h"

namespace velmar {

namespace {

constexpr int kMinSide = 40;
// The body starts one pixel further in with a radius one smaller, so both corner arcs share a
// centre: 1 + 12 = 2 + 11 = 13.
constexpr int kRingRadius = 12;
constexpr int kBodyRadius = 11;
constexpr const char* kTag = "panel";

}  // namespace

RoundedPanel::RoundedPanel(tk::Widget& parent, int height, std::string fill, std::string border,
                           int inset_x, int inset_y)
    : tk::Canvas(parent, {{"-height", height},
                          {"-background", "#1b1b1b"},
                          {"-highlightthickness", 0},
                          {"-bd", 0}}),
      fill_(std::move(fill)),
      border_(std::move(border)),
      inset_x_(inset_x),
      inset_y_(inset_y),
      inner_(*this, {{"-background", fill_}, {"-bd", 0}, {"-highlightthickness", 0}}),
      window_(create("window", {static_cast<double>(inset_x_), static_cast<double>(inset_y_)},
                     {{"-window", inner_.path()}, {"-anchor", "nw"}})) {
  bind("<Configure>", [this] { redraw(); });
}

std::vector<double> RoundedPanel::rounded_points(double x1, double y1, double x2, double y2,
                                                 double radius) {
  // The namespace is needed: an unqualified call would find this member and recurse without end.
  return velmar::rounded_points(x1, y1, x2, y2, radius);
}

void RoundedPanel::set_palette(const std::string& canvas_bg, const std::string& fill,
                               const std::string& border) {
  configure({{"-background", canvas_bg}});
  fill_ = fill;
  border_ = border;
  inner_.configure({{"-background", fill_}});
  for (const std::string& child : inner_.winfo_children()) {
    // Themed labels have the class "TLabel" and do not match. Only direct children are listed, so
    // labels inside nested frames keep their colour.
    if (interp().call({"winfo", "class", child}).str() == "Label") {
      interp().call({child, "configure", "-background", fill_});
    }
  }
  redraw();
}

void RoundedPanel::redraw() {
  const int w = std::max(kMinSide, winfo_width());
  const int h = std::max(kMinSide, winfo_height());
  delete_items(kTag);
  create_rounded(*this, 1, 1, w - 1, h - 1, kRingRadius,
                 {{"-fill", border_}, {"-outline", ""}, {"-tags", kTag}});
  // The body is created after the ring and so covers all but its edge; lowering both by their
  // shared tag keeps that order.
  create_rounded(*this, 2, 2, w - 2, h - 2, kBodyRadius,
                 {{"-fill", fill_}, {"-outline", ""}, {"-tags", kTag}});
  call({"lower", kTag});
  // At 300 by 138 with insets 16 and 12 the frame gets 268 by 114. Insets wider than the canvas
  // are held at 1, because Tk takes 0 as a request for the window's own size.
  itemconfigure(window_, {{"-width", std::max(1, w - 2 * inset_x_)},
                          {"-height", std::max(1, h - 2 * inset_y_)}});
}

}  // namespace velmar
