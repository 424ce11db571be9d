/*
 * Checks family mapping first as plain text and then through Tk's own answers about the fonts it
 * draws. The mapping case compares strings without asking for an interpreter, while the others
 * work on the one from shared_interp. The expected names hold only while the default substitution
 * table is in force and Noto Sans CJK SC is installed.
 */
#include "tk/font.h"

#include <gtest/gtest.h>

#include "tk/test_interp.h"
#include "tk/widget.h"

namespace velmar::tk {
namespace {

using testing::shared_interp;

TEST(FontTest, SpecFormsAreMapped) {
  struct Case {
    Value spec;
    std::string expected;
  };
  // The cases cover list, text, bare-family and option forms. A bare mapped family comes back
  // braced because it becomes a one-element list, and the last three specs have no mapped family,
  // so they must return unchanged.
  const std::vector<Case> cases = {
      {Value::List{"Microsoft YaHei UI", 10}, "{Noto Sans CJK SC} 10"},
      {Value::List{"Microsoft YaHei UI", 11, "bold"}, "{Noto Sans CJK SC} 11 bold"},
      {"{Microsoft YaHei UI} 13", "{Noto Sans CJK SC} 13"},
      {"Microsoft YaHei UI", "{Noto Sans CJK SC}"},
      {"微软雅黑 9", "{Noto Sans CJK SC} 9"},
      {"{Segoe UI} 10 bold", "{Noto Sans CJK SC} 10 bold"},
      {"-family {Microsoft YaHei UI} -size 10", "-family {Noto Sans CJK SC} -size 10"},
      {"TkDefaultFont", "TkDefaultFont"},
      {"{Segoe MDL2 Assets} 10", "{Segoe MDL2 Assets} 10"},
      {"Courier 12", "Courier 12"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(map_font_spec(c.spec).to_text(), c.expected) << c.spec.to_text();
}

TEST(FontTest, ChineseLabelIsDrawnWithTheCjkFont) {
  Interp& interp = shared_interp();
  Label label(interp.root(),
              {{"-text", "批量生成图片"}, {"-font", Value::List{"Microsoft YaHei UI", 10}}});
  label.pack();
  interp.update();
  // The font read back is text, so font_actual_family sends it through the text branch of
  // map_font_spec rather than the list branch used above.
  std::string font = label.cget("-font").str();
  EXPECT_EQ(font_actual_family(interp, font), "Noto Sans CJK SC");
  EXPECT_GT(label.winfo_reqwidth(), 0);
}

TEST(FontTest, TextIsLaidOutAtNinetySixDotsPerInchInTheCjkFace) {
  Interp& interp = shared_interp();
  EXPECT_NEAR(interp.call({"tk", "scaling"}).as_double(), 96.0 / 72.0, 1e-6);
  // A point is 4/3 pixel whatever the display says: 12 points are 16 pixels.
  EXPECT_EQ(
      interp.call({"font", "actual", Value::List{"Microsoft YaHei UI", 12}, "-size"}).as_int(), 12);
  // A full-width glyph is one em wide, so its measured width shows the pixel size directly: 12 ×
  // 96 / 72 = 16.
  EXPECT_EQ(font_measure(interp, Value::List{"Microsoft YaHei UI", 12}, "图"), 16);
  // The toolkit's own fonts, used by dialogs and by widgets without a font of their own.
  for (const char* name : {"TkDefaultFont", "TkTextFont", "TkHeadingFont", "TkMenuFont",
                           "TkCaptionFont", "TkTooltipFont"})
    EXPECT_EQ(font_actual_family(interp, Value(name)), "Noto Sans CJK SC") << name;
}

TEST(FontTest, LinesAreMeasuredInTheDrawnFaceAndKeepACountWhole) {
  Interp& interp = shared_interp();
  // A family of the Windows names: the lines must be measured in the face that draws it.
  const Value font = Value::List{"Microsoft YaHei UI", 10};
  const std::string text = "当前使用：English / 一键出图 / 标准商品模式 / 轮播图提示词 / 共 6 条";
  // One glyph narrower than the whole text, so it cannot fit on one line. Moving only the last
  // character down would be enough for the width, but would part "6" from "条".
  const int width = font_measure(interp, font, text) - font_measure(interp, font, "图");
  const std::vector<std::string> lines = font_lines(interp, font, text, width);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_LE(font_measure(interp, font, lines[0]), width);
  EXPECT_EQ(lines[1], "6 条") << "the count moves whole";
  // A width of 0 sets no limit, so the text comes back as one line.
  EXPECT_EQ(font_lines(interp, font, text, 0), std::vector<std::string>{text});
}

TEST(FontTest, NamedFontsMeasureAndMetrics) {
  Interp& interp = shared_interp();
  font_create(interp, "VelmarTestFont", {{"-family", "Microsoft YaHei UI"}, {"-size", 12}});
  EXPECT_TRUE(font_exists(interp, "VelmarTestFont"));
  // Asks Tk directly, to see the family stored in the named font and not one mapped again on the
  // way.
  EXPECT_EQ(interp.call({"font", "configure", "VelmarTestFont", "-family"}).str(),
            "Noto Sans CJK SC");
  int narrow = font_measure(interp, "VelmarTestFont", "中");
  int wide = font_measure(interp, "VelmarTestFont", "中文中文");
  EXPECT_GT(narrow, 0);
  EXPECT_GT(wide, narrow);
  // Changes the size alone; the larger measure below shows that an existing named font is updated
  // in place.
  font_configure(interp, "VelmarTestFont", {{"-size", 24}});
  EXPECT_GT(font_measure(interp, "VelmarTestFont", "中"), narrow);
  FontMetrics metrics = font_metrics(interp, Value::List{"Microsoft YaHei UI", 10});
  EXPECT_GT(metrics.ascent, 0);
  EXPECT_GE(metrics.linespace, metrics.ascent + metrics.descent);
  // The interpreter is shared, so the named font is removed rather than left to whatever uses it
  // next.
  font_delete(interp, "VelmarTestFont");
  EXPECT_FALSE(font_exists(interp, "VelmarTestFont"));
}

}  // namespace
}  // namespace velmar::tk
