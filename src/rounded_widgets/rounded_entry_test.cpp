/*
 * Checks the rounded entry against a real Tk interpreter: its options at construction, the field's
 * shape and the entry's size after a resize, the scrolling tied to focus, and recolouring. Tests
 * that need a laid-out widget call show, which sets the window's geometry and runs the event loop;
 * the others look at the widget before it has any size.
 */
#include "rounded_widgets/rounded_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rounded_widgets/rounded_panel.h"
#include "rounded_widgets/rounded_shape.h"
#include "tk/test_interp.h"

namespace velmar {
namespace {

using tk::testing::shared_interp;

// The expected points come from the same function the drawing uses, so these tests check the
// corners and radius passed in, not the layout of the points.
std::vector<double> outline(int x1, int y1, int x2, int y2, int radius) {
  std::vector<double> points = rounded_points(x1, y1, x2, y2, radius);
  return {points.begin(), points.end()};
}

// The members are destroyed in reverse order, so the card goes before its toplevel. A test's own
// widgets are local and end before TearDown, which therefore also sees callback errors raised
// while they were being destroyed.
class RoundedEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    card.pack({{"-fill", "both"}, {"-expand", true}});
    interp.update();
  }
  void TearDown() override { EXPECT_TRUE(errors.messages.empty()); }

  void show(RoundedEntry& entry, const std::string& geometry) {
    top.geometry(geometry);
    entry.pack({{"-fill", "both"}, {"-expand", true}});
    interp.update();
  }
  // Returns -1 when nothing is drawn, so that a failed count is reported without indexing an empty
  // vector.
  static int field(RoundedEntry& entry) {
    std::vector<int> drawn = entry.find_withtag("field");
    EXPECT_EQ(drawn.size(), 1u);
    return drawn.empty() ? -1 : drawn[0];
  }

  tk::Interp& interp = shared_interp();
  tk::testing::CallbackErrors errors{interp};
  tk::Toplevel top{interp.root()};
  tk::Frame card{top, {{"-background", "#292929"}}};
  tk::StringVar text{interp, "初始"};
};

TEST_F(RoundedEntryTest, ConstructionSetsTheCanvasAndEntryOptions) {
  RoundedEntry entry(card, text);
  EXPECT_EQ(entry.winfo_reqheight(), 36);
  EXPECT_EQ(RoundedEntry(card, text, 30).winfo_reqheight(), 30);
  EXPECT_EQ(entry.cget("-background").str(), "#292929");
  EXPECT_EQ(entry.parent_bg(), "#292929");
  EXPECT_EQ(entry.cget("-highlightthickness").as_int(), 0);
  EXPECT_EQ(entry.cget("-bd").as_int(), 0);
  // The entry is never packed here, so no <Configure> has been handled and the window item stands
  // alone on the canvas.
  EXPECT_EQ(entry.find_withtag("all"), std::vector<int>{entry.window()});
  EXPECT_EQ(entry.coords(entry.window()), (std::vector<double>{10, 4}));
  EXPECT_EQ(entry.itemcget(entry.window(), "-anchor").str(), "nw");
  EXPECT_EQ(entry.itemcget(entry.window(), "-window").str(), entry.entry().path());

  tk::Entry& e = entry.entry();
  EXPECT_EQ(e.cget("-textvariable").str(), text.name());
  EXPECT_EQ(e.cget("-relief").str(), "flat");
  EXPECT_EQ(e.cget("-bd").as_int(), 0);
  EXPECT_EQ(e.cget("-highlightthickness").as_int(), 0);
  EXPECT_EQ(e.cget("-background").str(), "#1d1d1d");
  EXPECT_EQ(e.cget("-foreground").str(), "#f4f6f8");
  EXPECT_EQ(e.cget("-insertbackground").str(), "#ffffff");
  // The font is compared with that of a plain entry given the same list, which keeps the test free
  // of how Tk writes the value back.
  tk::Entry plain(card, {{"-font", tk::Value::list({"Microsoft YaHei UI", 10})}});
  EXPECT_EQ(e.cget("-font").str(), plain.cget("-font").str());
  EXPECT_EQ(e.get(), "初始");
}

TEST_F(RoundedEntryTest, ALongPathShowsItsEndUnlessTheUserIsTyping) {
  RoundedEntry entry(card, text);
  show(entry, "120x40");
  // The entry's xview answers with two fractions, first and last; the second is 1.0 when the end
  // of the text is visible.
  const auto view_end = [&] { return std::stod(entry.entry().call({"xview"}).as_strings().at(1)); };
  const std::string path = "/home/user/图片/二零二六年/新品拍摄/第一批/最终输出文件夹";
  text.set(path);
  // Tk reports the changed view while it handles idle work, so the scroll callback needs this
  // update to run.
  interp.update();
  // The folder's name, at the end, is what shows.
  EXPECT_DOUBLE_EQ(view_end(), 1.0);
  // While the entry has the focus its view follows the cursor, which the user moves.
  entry.entry().event_generate("<FocusIn>");
  // The focus event just sent has set typing_. Moving the view to the start hides the end, and the
  // callback that follows must leave it so.
  entry.entry().call({"icursor", 0});
  entry.entry().call({"xview", "moveto", 0.0});
  interp.update();
  EXPECT_LT(view_end(), 1.0);
  // Losing the focus scrolls to the end directly, without waiting for a change of text or view.
  entry.entry().event_generate("<FocusOut>");
  interp.update();
  EXPECT_DOUBLE_EQ(view_end(), 1.0);
  // A short text shows whole.
  text.set("短");
  interp.update();
  EXPECT_EQ(entry.entry().call({"xview"}).as_strings().at(0), "0.0");
}

// A themed frame has no -background option. The public constructor reads that option as an
// argument for the private one, so the error comes before a canvas is created.
TEST_F(RoundedEntryTest, ParentWithoutBackgroundFailsConstruction) {
  tk::TtkFrame themed(top);
  EXPECT_THROW(RoundedEntry(themed, text), tk::TclError);
}

TEST_F(RoundedEntryTest, ConfigureDrawsTheFieldAndSizesTheEntry) {
  RoundedEntry entry(card, text);
  show(entry, "200x36");
  ASSERT_EQ(entry.winfo_width(), 200);
  int id = field(entry);
  EXPECT_EQ(entry.call({"type", id}).str(), "polygon");
  // The field lies one pixel inside the canvas: 200 by 36 gives corners (1, 1) and (199, 35).
  EXPECT_EQ(entry.coords(id), outline(1, 1, 199, 35, 7));
  EXPECT_TRUE(entry.itemcget(id, "-smooth").as_bool());
  EXPECT_EQ(entry.itemcget(id, "-splinesteps").as_int(), 24);
  EXPECT_EQ(entry.itemcget(id, "-fill").str(), "#1d1d1d");
  EXPECT_EQ(entry.itemcget(id, "-outline").str(), "#4a4a4a");
  EXPECT_EQ(entry.itemcget(id, "-width").as_double(), 1.0);
  // Items are listed from bottom to top, so this also proves that the field was lowered beneath
  // the window item.
  EXPECT_EQ(entry.find_withtag("all"), (std::vector<int>{id, entry.window()}));
  // Margins of 10 and 4 on both sides leave 200 - 20 = 180 by 36 - 8 = 28.
  EXPECT_EQ(entry.entry().winfo_width(), 180);
  EXPECT_EQ(entry.entry().winfo_height(), 28);
  EXPECT_EQ(entry.entry().winfo_x(), 10);
  EXPECT_EQ(entry.entry().winfo_y(), 4);

  top.geometry("320x50");
  interp.update();
  EXPECT_EQ(entry.coords(field(entry)), outline(1, 1, 319, 49, 7));
  EXPECT_EQ(entry.entry().winfo_width(), 300);
  EXPECT_EQ(entry.entry().winfo_height(), 42);
}

// set_palette forces a redraw while the canvas still has no real size, so the floor of 40 by 28
// applies: corners (1, 1) and (39, 27), and 20 by 20 for the entry.
TEST_F(RoundedEntryTest, RedrawBeforeMappingUsesTheSmallestField) {
  RoundedEntry entry(card, text, 36, 5);
  entry.set_palette("#292929", "#1d1d1d", "#4a4a4a", "#f4f6f8", "#ffffff");
  EXPECT_EQ(entry.coords(field(entry)), outline(1, 1, 39, 27, 5));
  EXPECT_EQ(entry.itemcget(entry.window(), "-width").as_int(), 20);
  EXPECT_EQ(entry.itemcget(entry.window(), "-height").as_int(), 20);
}

TEST_F(RoundedEntryTest, PaletteRecoloursFieldAndEntryAndKeepsTheText) {
  RoundedEntry entry(card, text);
  show(entry, "200x36");
  // Brackets, braces, a dollar sign and a backslash are special to Tcl; the text must come through
  // unevaluated and unquoted.
  entry.entry().set_text("[set x] {y} $z \\");
  entry.set_palette("#ffffff", "#f5f5f5", "#cccccc", "#202020", "#000000");
  EXPECT_EQ(entry.cget("-background").str(), "#ffffff");
  int id = field(entry);
  EXPECT_EQ(entry.itemcget(id, "-fill").str(), "#f5f5f5");
  EXPECT_EQ(entry.itemcget(id, "-outline").str(), "#cccccc");
  EXPECT_EQ(entry.coords(id), outline(1, 1, 199, 35, 7));
  EXPECT_EQ(entry.entry().cget("-background").str(), "#f5f5f5");
  EXPECT_EQ(entry.entry().cget("-foreground").str(), "#202020");
  EXPECT_EQ(entry.entry().cget("-insertbackground").str(), "#000000");
  EXPECT_EQ(entry.entry().get(), "[set x] {y} $z \\");
  EXPECT_EQ(text.get(), "[set x] {y} $z \\");
  // Setting the variable afterwards shows that the entry is still bound to it after the palette
  // change.
  text.set("新值");
  EXPECT_EQ(entry.entry().get(), "新值");
}

// The panel recolours just the classic labels in its inner frame. A rounded entry is a canvas, so
// it keeps the old card colour until its own set_palette is called.
TEST_F(RoundedEntryTest, EntryOnAPanelTakesTheCardColourOnlyAtConstruction) {
  RoundedPanel panel(card, 80, "#333333");
  RoundedEntry entry(panel.inner(), text);
  EXPECT_EQ(entry.cget("-background").str(), "#333333");
  panel.set_palette("#ececec", "#ffffff", "#d0d0d0");
  EXPECT_EQ(entry.cget("-background").str(), "#333333");
  EXPECT_EQ(entry.parent_bg(), "#333333");
}

}  // namespace
}  // namespace velmar
