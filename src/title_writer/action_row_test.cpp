// The action row holds a long status text whole: the bar goes below first, then the status
// takes a line of its own and wraps at the row's width; a short text comes back beside the
// buttons.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "title_writer/test_support.h"

namespace velmar {
namespace {

using title_writer_testing::PageFixture;

TEST(ActionRowLayout, TheFirstLayoutThatHoldsTheRowWhole) {
  struct Case {
    const char* name;
    int width, status;
    ActionRowLayout expected;
  };
  // Buttons of 220 px together, a bar of 260 px; the row's padding 2 × 8, the status's 2 × 14.
  const Case cases[] = {
      {"all on one line, exactly", 16 + 220 + 28 + 200 + 260, 200, ActionRowLayout::one_line},
      {"a pixel short for the bar", 16 + 220 + 28 + 200 + 259, 200, ActionRowLayout::bar_below},
      {"the status beside the buttons, exactly", 16 + 220 + 28 + 200, 200,
       ActionRowLayout::bar_below},
      {"a pixel short for the status", 16 + 220 + 28 + 199, 200, ActionRowLayout::status_below},
      {"too narrow for the buttons even", 100, 0, ActionRowLayout::status_below},
  };
  for (const Case& c : cases)
    EXPECT_EQ(action_row_layout(c.width, 220, c.status, 260), c.expected) << c.name;
}

using ActionRow = PageFixture;

constexpr const char* kName = "summer-cotton-loose-print-tshirt-unisex-white-main-01.jpg";

TEST_F(ActionRow, ALongStatusTakesItsOwnLineWholeAndAShortOneComesBack) {
  struct Case {
    const char* geometry;
    const char* text;
    int own_line;  // 1 on a line of its own, 0 beside the buttons, -1 either
  };
  const Case cases[] = {
      {"1188x768", "正在分析 128/240：summer-cotton-loose-print-tshirt-unisex-white-main-01.jpg",
       1},
      {"1188x768", "任务结束：成功 3 条，失败/未处理 0 条。", -1},
      {"922x700", "正在分析 128/240：summer-cotton-loose-print-tshirt-unisex-white-main-01.jpg",
       1},
      {"922x700", "任务结束：成功 3 条，失败/未处理 0 条。", -1},
      {"1188x768", "请选择图片文件夹。", 0},
      {"780x700", "正在分析 128/240：summer-cotton-loose-print-tshirt-unisex-white-main-01.jpg",
       1},
  };
  int wrapped_names = 0;
  int broken_names = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.geometry) + " " + c.text);
    TitleWriterPage& p = page ? *page : make_page(c.geometry);
    top.geometry(c.geometry);
    p.status_var().set(c.text);
    interp.update();
    drain();
    tk::Label& status = p.status_label();
    const std::string row = tcl({"winfo", "parent", status.path()});
    const int row_width = std::stoi(tcl({"winfo", "width", row}));
    // The whole text is shown: the label has the size it asks for and lies inside the row.
    EXPECT_GE(status.winfo_width(), status.winfo_reqwidth());
    EXPECT_GE(status.winfo_height(), status.winfo_reqheight());
    EXPECT_LE(status.winfo_x() + status.winfo_width(), row_width);
    const int natural = std::stoi(tcl({"font", "measure", status.cget("-font").str(), c.text}));
    const int buttons_bottom = p.start_btn().winfo_y() + p.start_btn().winfo_height();
    if (status.winfo_y() >= buttons_bottom) {
      EXPECT_NE(c.own_line, 0) << "on a line of its own";
      const int wrap = static_cast<int>(status.cget("-wraplength").as_int());
      EXPECT_GT(wrap, 0);
      EXPECT_EQ(status.winfo_x(), 8) << "from the row's left edge";
      // Read from the left in lines that fit, nothing lost at the breaks but their blanks;
      // the file name broken anyway begins on the first line, which the next character of
      // the name would overfill.
      EXPECT_EQ(status.cget("-justify").str(), "left");
      const std::vector<std::string> lines =
          interp.call({"split", tk::Value(status.cget("-text").str()), "\n"}).as_strings();
      const auto width = [&](const std::string& text) {
        return std::stoi(tcl({"font", "measure", status.cget("-font").str(), text}));
      };
      std::string joined;
      for (const std::string& line : lines) {
        EXPECT_LE(width(line), wrap) << line;
        joined += line;
      }
      const auto without_blanks = [](std::string text) {
        std::erase(text, ' ');
        return text;
      };
      EXPECT_EQ(without_blanks(joined), without_blanks(c.text));
      if (std::string(c.text).ends_with(".jpg") && lines.size() > 1) {
        // Unlike the toolkit's own wrap, which leaves "正在分析" alone on the first line,
        // the count stays with it, and the file name follows whole when a line holds it,
        // else it begins on the first line.
        ++wrapped_names;
        EXPECT_TRUE(lines[0].starts_with("正在分析 128/240：")) << lines[0];
        const std::string next = lines[1] == kName ? lines[1] : lines[1].substr(0, 1);
        EXPECT_GT(width(lines[0] + next), wrap) << lines[0] << " | " << lines[1];
        broken_names += lines[1] == kName ? 0 : 1;
      }
    } else {
      EXPECT_NE(c.own_line, 1) << "beside the buttons";
      EXPECT_LT(status.winfo_y(), buttons_bottom) << "beside the buttons";
      EXPECT_EQ(status.cget("-wraplength").as_int(), 0);
      EXPECT_GE(status.winfo_width(), natural);
    }
    // The bar keeps its length, beside the status or under it.
    EXPECT_GE(p.progress().winfo_width(), p.progress().cget("-length").as_int());
    EXPECT_LE(p.progress().winfo_x() + p.progress().winfo_width(), row_width);
  }
  EXPECT_GT(wrapped_names, broken_names) << "a row that holds the name whole";
  EXPECT_GT(broken_names, 0) << "a row too narrow for the name";
}

}  // namespace
}  // namespace velmar
