/*
 * Sets styles, an image element and option database entries through the real toolkit, then reads
 * them back or builds a widget that uses them. The tests share one interpreter, so what one of
 * them sets is still there for the next; the VelmarTest names keep these settings away from
 * ordinary widgets.
 */
#include "tk/style.h"

#include <gtest/gtest.h>

#include "tk/test_interp.h"
#include "tk/widget.h"

namespace velmar::tk {
namespace {

using testing::shared_interp;

TEST(StyleTest, ConfigureMapAndLookup) {
  Interp& interp = shared_interp();
  theme_use(interp, "clam");
  EXPECT_EQ(theme_in_use(interp), "clam");
  style_configure(interp, "VelmarTest.TButton",
                  {{"-background", "#3a3a3a"},
                   {"-padding", Value::List{9, 5}},
                   {"-font", Value::List{"Microsoft YaHei UI", 10}}});
  style_map(
      interp, "VelmarTest.TButton",
      {{"-background", {{"pressed", "#0f6fb8"}, {"active", "#454545"}, {"disabled", "#303030"}}}});
  // With no state given, none of the mapped states match, so the configured colour is returned.
  EXPECT_EQ(style_lookup(interp, "VelmarTest.TButton", "-background"), "#3a3a3a");
  EXPECT_EQ(style_lookup(interp, "VelmarTest.TButton", "-background", "active"), "#454545");
  // Both pressed and active match here; pressed wins because it comes first in the map.
  EXPECT_EQ(style_lookup(interp, "VelmarTest.TButton", "-background", "pressed active"), "#0f6fb8");
  // The family was replaced when the style was configured, while the size 10 stayed. The braces
  // are Tcl's quoting of a name with spaces.
  EXPECT_EQ(style_lookup(interp, "VelmarTest.TButton", "-font"), "{Noto Sans CJK SC} 10");
}

TEST(StyleTest, ImageElementInALayout) {
  Interp& interp = shared_interp();
  // Four bytes per pixel, so 30 by 30 needs 3600 bytes.
  std::vector<std::uint8_t> pixels(30 * 30 * 4, 200);
  PhotoImage normal = PhotoImage::from_rgba(interp, 30, 30, pixels.data());
  PhotoImage disabled = PhotoImage::from_rgba(interp, 30, 30, pixels.data());
  element_create_image(interp, "VelmarTest.Button.border", normal, {{"disabled", &disabled}},
                       {{"-border", 9}, {"-sticky", "nsew"}});
  std::vector<std::string> elements = element_names(interp);
  EXPECT_NE(std::find(elements.begin(), elements.end(), "VelmarTest.Button.border"),
            elements.end());
  Layout layout = {{"VelmarTest.Button.border",
                    {{"-sticky", "nswe"}},
                    {{"Button.focus",
                      {{"-sticky", "nswe"}},
                      {{"Button.padding",
                        {{"-sticky", "nswe"}},
                        {{"Button.label", {{"-sticky", "nswe"}}, {}}}}}}}}};
  style_layout(interp, "VelmarTest.TButton", layout);
  std::string text = style_layout_of(interp, "VelmarTest.TButton").str();
  // rfind with position 0 can match only at the start, so this checks that the border is the
  // outermost element.
  EXPECT_EQ(text.rfind("VelmarTest.Button.border", 0), 0u);
  EXPECT_NE(text.find("Button.label"), std::string::npos);
  TtkButton button(interp.root(), {{"-style", "VelmarTest.TButton"}, {"-text", "圆角"}});
  button.pack();
  interp.update();
  // The border takes 9 pixels on each side, 18 together; a wider request means the label inside
  // was given room too.
  EXPECT_GT(button.winfo_reqwidth(), 18);
}

TEST(StyleTest, OptionDatabaseMapsFonts) {
  Interp& interp = shared_interp();
  // Both entries must be added before the list is created, because Tk reads the option database
  // when it makes a widget.
  option_add(interp, "*VelmarTest*Listbox.font", "{Microsoft YaHei UI} 13");
  option_add(interp, "*VelmarTest*Listbox.background", "#2b2b2b");
  // The frame's class is what the VelmarTest part of the patterns matches.
  Frame frame(interp.root(), {{"-class", "VelmarTest"}});
  GenericWidget list(frame, "listbox");
  EXPECT_EQ(list.cget("-background").str(), "#2b2b2b");
  EXPECT_EQ(list.cget("-font").str(), "{Noto Sans CJK SC} 13");
}

}  // namespace
}  // namespace velmar::tk
