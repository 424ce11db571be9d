/*
 * Checks the rounded panel against a real Tk interpreter: what exists before layout, the two
 * shapes and the inner frame after resizing, which children a palette change reaches, and how the
 * panel ends. Expected shapes are found by the "panel" tag and compared with the outline for the
 * window size that show or the test sets. Each test also fails if a callback error was collected
 * by its end.
 */
#include "rounded_widgets/rounded_panel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "rounded_widgets/rounded_shape.h"
#include "tk/test_interp.h"

namespace velmar {
namespace {

using tk::testing::shared_interp;

// Takes whole pixels and uses the production point function, so a mismatch points to wrong corners
// or a wrong radius rather than to the order of points.
std::vector<double> outline(int x1, int y1, int x2, int y2, int radius) {
  std::vector<double> points = rounded_points(x1, y1, x2, y2, radius);
  return {points.begin(), points.end()};
}

// The toplevel is declared last and so destroyed first, while the error collector and the
// interpreter reference still exist. Panels are local to the tests and end earlier still, before
// TearDown looks at the errors.
class RoundedPanelTest : public ::testing::Test {
 protected:
  void SetUp() override { interp.update_idletasks(); }
  void TearDown() override { EXPECT_TRUE(errors.messages.empty()); }

  /// Shows `panel` filling the window at `geometry` ("WxH").
  void show(RoundedPanel& panel, const std::string& geometry) {
    // The geometry fixes the window's size, so the packed panel is stretched or squeezed to it
    // whatever height it asks for. The update then delivers the <Configure> that draws the card.
    top.geometry(geometry);
    panel.pack({{"-fill", "both"}, {"-expand", true}});
    interp.update();
  }
  /// The ring and the body, in stacking order.
  static std::vector<int> shapes(RoundedPanel& panel) { return panel.find_withtag("panel"); }

  tk::Interp& interp = shared_interp();
  tk::testing::CallbackErrors errors{interp};
  tk::Toplevel top{interp.root()};
};

TEST_F(RoundedPanelTest, BeforeMappingOnlyTheHeightIsAskedForAndNothingIsDrawn) {
  RoundedPanel panel(top);
  EXPECT_EQ(panel.winfo_reqheight(), 138);
  EXPECT_EQ(panel.cget("-background").str(), "#1b1b1b");
  EXPECT_EQ(panel.cget("-highlightthickness").as_int(), 0);
  EXPECT_EQ(panel.cget("-bd").as_int(), 0);
  // Without a <Configure> there is no ring or body yet, just the window item made by the
  // constructor.
  EXPECT_EQ(panel.find_withtag("all"), std::vector<int>{panel.window()});
  EXPECT_EQ(panel.coords(panel.window()), (std::vector<double>{16, 12}));
  EXPECT_EQ(panel.itemcget(panel.window(), "-anchor").str(), "nw");
  EXPECT_EQ(panel.itemcget(panel.window(), "-window").str(), panel.inner().path());
  EXPECT_EQ(panel.inner().cget("-background").str(), "#292929");
  EXPECT_EQ(panel.inner().cget("-bd").as_int(), 0);
  EXPECT_EQ(panel.inner().cget("-highlightthickness").as_int(), 0);
  EXPECT_EQ(RoundedPanel(top, 90).winfo_reqheight(), 90);
}

TEST_F(RoundedPanelTest, FirstConfigureDrawsRingBodyAndSizesInner) {
  RoundedPanel panel(top);
  show(panel, "300x138");
  ASSERT_EQ(panel.winfo_width(), 300);
  ASSERT_EQ(panel.winfo_height(), 138);
  std::vector<int> drawn = shapes(panel);
  // Asserted rather than expected, since the lines below index both elements.
  ASSERT_EQ(drawn.size(), 2u);
  int ring = drawn[0];
  int body = drawn[1];
  // The ring is inset by one pixel and the body by two, with radii 12 and 11: 300 by 138 gives far
  // corners (299, 137) and (298, 136).
  EXPECT_EQ(panel.coords(ring), outline(1, 1, 299, 137, 12));
  EXPECT_EQ(panel.coords(body), outline(2, 2, 298, 136, 11));
  for (int id : drawn) {
    EXPECT_EQ(panel.call({"type", id}).str(), "polygon");
    EXPECT_TRUE(panel.itemcget(id, "-smooth").as_bool());
    EXPECT_EQ(panel.itemcget(id, "-splinesteps").as_int(), 24);
    EXPECT_EQ(panel.itemcget(id, "-outline").str(), "");
  }
  EXPECT_EQ(panel.itemcget(ring, "-fill").str(), "#414141");
  EXPECT_EQ(panel.itemcget(body, "-fill").str(), "#292929");
  // The shapes lie below the window item.
  EXPECT_EQ(panel.find_withtag("all"), (std::vector<int>{ring, body, panel.window()}));
  // The default insets of 16 and 12 count on both sides: 300 - 32 = 268 and 138 - 24 = 114.
  EXPECT_EQ(panel.inner().winfo_width(), 268);
  EXPECT_EQ(panel.inner().winfo_height(), 114);
  EXPECT_EQ(panel.inner().winfo_x(), 16);
  EXPECT_EQ(panel.inner().winfo_y(), 12);
}

TEST_F(RoundedPanelTest, ResizingRedrawsAtTheNewSizeAtOnce) {
  RoundedPanel panel(top);
  show(panel, "300x138");
  // One step grows the window and the next shrinks it below the first size. Exactly two shapes
  // after each shows that the old ones were deleted, not drawn over.
  for (auto [geometry, w, h] : {std::tuple{"420x200", 420, 200}, std::tuple{"120x60", 120, 60}}) {
    top.geometry(geometry);
    interp.update();
    std::vector<int> drawn = shapes(panel);
    ASSERT_EQ(drawn.size(), 2u) << geometry;
    EXPECT_EQ(panel.coords(drawn[0]), outline(1, 1, w - 1, h - 1, 12)) << geometry;
    EXPECT_EQ(panel.coords(drawn[1]), outline(2, 2, w - 2, h - 2, 11)) << geometry;
    EXPECT_EQ(panel.inner().winfo_width(), w - 32) << geometry;
    EXPECT_EQ(panel.inner().winfo_height(), h - 24) << geometry;
  }
}

// A packed child normally makes its frame grow. Here the window item's explicit width and height
// win, so a 900 by 700 child leaves the frame at 300 - 32 = 268 by 80 - 24 = 56.
TEST_F(RoundedPanelTest, ContentOfInnerDoesNotChangeThePanelSize) {
  RoundedPanel panel(top, 80);
  tk::Frame big(panel.inner(), {{"-width", 900}, {"-height", 700}});
  big.pack();
  show(panel, "300x80");
  EXPECT_EQ(panel.winfo_reqheight(), 80);
  EXPECT_EQ(panel.inner().winfo_width(), 268);
  EXPECT_EQ(panel.inner().winfo_height(), 56);
}

TEST_F(RoundedPanelTest, RedrawBeforeMappingUsesTheSmallestCard) {
  struct Case {
    int inset_x;
    int inset_y;
    int inner_w;
    int inner_h;
  };
  // The unmapped canvas counts as 40 by 40. Insets 16 and 12 leave 8 by 16, insets of 4 leave 32
  // by 32, and insets 30 and 25 would give -20 by -10, which is held at 1 by 1.
  for (const Case& c : std::vector<Case>{{16, 12, 8, 16}, {4, 4, 32, 32}, {30, 25, 1, 1}}) {
    RoundedPanel panel(top, 138, "#292929", "#414141", c.inset_x, c.inset_y);
    // Passing the colours the panel already has changes nothing visible but forces a redraw
    // without any <Configure>.
    panel.set_palette("#1b1b1b", "#292929", "#414141");
    std::vector<int> drawn = shapes(panel);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(panel.coords(drawn[0]), outline(1, 1, 39, 39, 12));
    EXPECT_EQ(panel.coords(drawn[1]), outline(2, 2, 38, 38, 11));
    EXPECT_EQ(panel.coords(panel.window()),
              (std::vector<double>{double(c.inset_x), double(c.inset_y)}));
    EXPECT_EQ(panel.itemcget(panel.window(), "-width").as_int(), c.inner_w) << c.inset_x;
    EXPECT_EQ(panel.itemcget(panel.window(), "-height").as_int(), c.inner_h) << c.inset_x;
  }
}

// Insets of 4 take 8 pixels from each dimension, giving 292 by 130, and also set the frame's
// position.
TEST_F(RoundedPanelTest, SmallInsetsGiveInnerTheCanvasLessEightPixels) {
  RoundedPanel panel(top, 138, "#292929", "#414141", 4, 4);
  show(panel, "300x138");
  EXPECT_EQ(panel.inner().winfo_width(), 292);
  EXPECT_EQ(panel.inner().winfo_height(), 130);
  EXPECT_EQ(panel.inner().winfo_x(), 4);
  EXPECT_EQ(panel.inner().winfo_y(), 4);
}

TEST_F(RoundedPanelTest, PaletteRecoloursTheCardAndOnlyClassicLabelsDirectlyInInner) {
  RoundedPanel panel(top);
  // Of these five widgets only this one is both a classic label and a direct child of the inner
  // frame. The others each miss one condition: a themed class, a frame, a label one level deeper,
  // and an entry.
  tk::Label direct(panel.inner(), {{"-text", "提示词"}, {"-background", "#292929"}});
  tk::TtkLabel themed(panel.inner(), {{"-text", "x"}});
  tk::Frame frame(panel.inner(), {{"-background", "#292929"}});
  tk::Label nested(frame, {{"-background", "#292929"}});
  tk::Entry entry(panel.inner(), {{"-background", "#292929"}});
  show(panel, "300x138");

  panel.set_palette("#ececec", "#ffffff", "#d0d0d0");
  EXPECT_EQ(panel.cget("-background").str(), "#ececec");
  EXPECT_EQ(panel.fill(), "#ffffff");
  EXPECT_EQ(panel.border(), "#d0d0d0");
  std::vector<int> drawn = shapes(panel);
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(panel.itemcget(drawn[0], "-fill").str(), "#d0d0d0");
  EXPECT_EQ(panel.itemcget(drawn[1], "-fill").str(), "#ffffff");
  EXPECT_EQ(panel.coords(drawn[0]), outline(1, 1, 299, 137, 12));
  EXPECT_EQ(panel.inner().cget("-background").str(), "#ffffff");
  EXPECT_EQ(direct.cget("-background").str(), "#ffffff");
  EXPECT_EQ(frame.cget("-background").str(), "#292929");
  EXPECT_EQ(nested.cget("-background").str(), "#292929");
  EXPECT_EQ(entry.cget("-background").str(), "#292929");
  // Ring, body and window item: the palette's redraw replaced the shapes and left no extra ones
  // behind.
  EXPECT_EQ(panel.find_withtag("all").size(), 3u);
}

TEST_F(RoundedPanelTest, EndedPanelGetsNoPendingRedraw) {
  auto panel = std::make_unique<RoundedPanel>(top);
  show(*panel, "300x138");
  std::string path = panel->path();
  // A resize is pending in the event queue when the panel ends.
  top.geometry("500x300");
  // The panel is destroyed before the event loop can deliver the resize. A redraw running on the
  // ended object would show up as a crash or as a callback error in TearDown.
  panel.reset();
  interp.update();
  EXPECT_FALSE(interp.call({"winfo", "exists", path}).as_bool());
}

TEST_F(RoundedPanelTest, PanelWhoseWindowWentWithItsParentEndsQuietly) {
  auto host = std::make_unique<tk::Frame>(top);
  host->pack();
  RoundedPanel panel(*host);
  panel.pack();
  interp.update();
  // Destroying the host by a Tcl command takes the panel's window with it while both C++ objects
  // live on. The panel must notice this, and its destructor later runs with no window left to
  // destroy.
  interp.call({"destroy", host->path()});
  interp.update();
  EXPECT_FALSE(panel.alive());
}

}  // namespace
}  // namespace velmar
