#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "title_writer/test_support.h"

namespace velmar {
namespace {

using title_writer_testing::PageFixture;

/// A page in a window too low for its left column, so that the column can scroll.
class PageWheel : public PageFixture {
 protected:
  double top_of(const tk::Widget& widget) {
    return std::strtod(interp.call({widget.path(), "yview"}).as_strings().at(0).c_str(), nullptr);
  }
  int pixels_scrolled(TitleWriterPage& p) {
    return static_cast<int>(interp.call({p.left_canvas().path(), "canvasy", 0}).as_double());
  }
  void wheel(const tk::Widget& widget, int button) {
    interp.call({"event", "generate", widget.path(), "<Button-" + std::to_string(button) + ">"});
    interp.update();
  }
};

TEST_F(PageWheel, ButtonsFourAndFiveScrollTheColumnByThreeUnitsFromAnyPartOfThePage) {
  TitleWriterPage& p = make_page("1200x500");
  ASSERT_LT(top_of(p.left_canvas()), 0.001);
  EXPECT_EQ(p.left_scroll().winfo_ismapped(), true) << "the content is longer than the view";
  wheel(p.header(), 5);
  EXPECT_EQ(pixels_scrolled(p), 84);
  wheel(p.settings_panel().inner(), 5);
  EXPECT_EQ(pixels_scrolled(p), 168);
  wheel(p.input_card().title_label(), 4);
  EXPECT_EQ(pixels_scrolled(p), 84);
  interp.call({"event", "generate", p.prefix_entry().path(), "<MouseWheel>", "-delta", 120});
  interp.update();
  EXPECT_EQ(pixels_scrolled(p), 0);
}

TEST_F(PageWheel, BoxesScrollTheColumnOtherWindowsAndAHiddenPageAreLeftAlone) {
  TitleWriterPage& p = make_page("1200x500");
  wheel(p.platform_box(), 5);
  EXPECT_EQ(pixels_scrolled(p), 84) << "the wheel over a combo box scrolls the page";
  wheel(p.model_box(), 5);
  EXPECT_EQ(pixels_scrolled(p), 168);
  EXPECT_EQ(p.platform_var().get(), "TEMU") << "the box under the wheel keeps its value";
  tk::Toplevel other(interp.root());
  tk::Label outside(other, {{"-text", "x"}});
  outside.pack();
  interp.update();
  wheel(outside, 5);
  EXPECT_EQ(pixels_scrolled(p), 168);
  p.pack_forget();
  interp.update();
  wheel(p.header(), 5);
  EXPECT_EQ(pixels_scrolled(p), 168);
}

TEST_F(PageWheel, TheWheelOverEachBoxOfTheColumnScrollsItOrRestsAtItsEndsAndNeverStepsTheBox) {
  TitleWriterPage& p = make_page("1200x500");
  const std::string canvas = p.left_canvas().path();
  tk::Combobox* boxes[] = {&p.system_prompt_box(), &p.prompt_language_box(), &p.platform_box(),
                           &p.model_box()};
  interp.call({"set", "::box_selections", 0});
  for (tk::Combobox* box : boxes) {
    interp.call({"bind", box->path(), "<<ComboboxSelected>>", "+incr ::box_selections"});
    // Its own bindings first, then the column's wheel, then its class's stepping.
    const std::vector<std::string> tags = interp.call({"bindtags", box->path()}).as_strings();
    ASSERT_GE(tags.size(), 3U);
    EXPECT_EQ(tags[0], box->path());
    EXPECT_EQ(tags[2], "TCombobox") << interp.call({"bindtags", box->path()}).str();
  }
  struct Case {
    const char* name;
    double start;  // the column's view top before the wheel
    const char* wheel;
    int delta;
    int moved;  // pixels the column moves: + down, - up, 0 at an end
  };
  const Case cases[] = {
      {"button 5 down", 0.0, "<Button-5>", 0, 84},
      {"button 4 up", 0.5, "<Button-4>", 0, -84},
      {"the wheel down", 0.0, "<MouseWheel>", -120, 84},
      {"the wheel up", 0.5, "<MouseWheel>", 120, -84},
      {"button 5 at the end", 1.0, "<Button-5>", 0, 0},
      {"button 4 at the top", 0.0, "<Button-4>", 0, 0},
      {"the wheel down at the end", 1.0, "<MouseWheel>", -120, 0},
      {"the wheel up at the top", 0.0, "<MouseWheel>", 120, 0},
  };
  const auto values = [&] {
    std::string shown;
    for (tk::Combobox* box : boxes) shown += box->get() + "|" + box->cget("-state").str() + "|";
    return shown + p.platform_var().get() + "|" + p.prompt().get("1.0", "end-1c");
  };
  const std::string before = values();
  for (const Case& c : cases) {
    for (tk::Combobox* box : boxes) {
      SCOPED_TRACE(std::string(c.name) + " over " + box->path());
      interp.call({canvas, "yview", "moveto", c.start});
      interp.update();
      const int from = pixels_scrolled(p);
      box->event_generate(c.wheel, c.delta != 0 ? tk::Options{{"-delta", c.delta}} : tk::Options{});
      interp.update();
      EXPECT_EQ(pixels_scrolled(p) - from, c.moved);
      EXPECT_EQ(values(), before);
      EXPECT_EQ(interp.call({"set", "::box_selections"}).str(), "0");
    }
  }
}

TEST_F(PageWheel, TheTextsKeepTheWheelWhileTheyCanMoveThenTheColumnScrolls) {
  TitleWriterPage& p = make_page("1200x500");
  // A prompt whose text fits: every wheel event scrolls the column.
  wheel(p.prompt(), 5);
  EXPECT_EQ(pixels_scrolled(p), 84);
  wheel(p.prompt(), 4);
  EXPECT_EQ(pixels_scrolled(p), 0);
  // A long prompt at its top: wheel down moves the prompt, not the column.
  p.prompt().erase("1.0");
  for (int i = 0; i < 60; ++i) p.prompt().insert("end", "第 " + std::to_string(i) + " 行\n");
  p.prompt().call({"sync"});  // line heights settled, so the view fractions are exact
  interp.update();
  wheel(p.prompt(), 5);
  EXPECT_GT(top_of(p.prompt()), 0.0);
  EXPECT_EQ(pixels_scrolled(p), 0);
  // At its bottom: wheel down scrolls the column.
  p.prompt().call({"yview", "moveto", 1.0});
  p.prompt().call({"sync"});
  interp.update();
  ASSERT_GE(
      std::strtod(interp.call({p.prompt().path(), "yview"}).as_strings().at(1).c_str(), nullptr),
      0.999);
  wheel(p.prompt(), 5);
  EXPECT_EQ(pixels_scrolled(p), 84);
  // The log at its end passes the wheel to the left column too.
  wheel(p.log(), 5);
  EXPECT_EQ(pixels_scrolled(p), 168);
}

TEST_F(PageWheel, TheLeftScrollBarHidesWhileEverythingFitsAndComesBackInItsCell) {
  TitleWriterPage& p = make_page("1400x1050");
  EXPECT_FALSE(p.left_scroll().winfo_ismapped());
  EXPECT_EQ(tcl({"winfo", "manager", p.left_scroll().path()}), "");
  top.geometry("1400x450");
  interp.update();
  EXPECT_TRUE(p.left_scroll().winfo_ismapped());
  std::map<std::string, std::string> info = grid_info(p.left_scroll());
  EXPECT_EQ(info["-row"], "1");
  EXPECT_EQ(info["-column"], "0");
  EXPECT_EQ(info["-sticky"], "nes");
  EXPECT_EQ(info["-pady"], "0 18");
  p.left_scroll().set("0.0", "0.9999");
  EXPECT_EQ(tcl({"winfo", "manager", p.left_scroll().path()}), "grid") << "the hide test is exact";
  p.left_scroll().set("0", "1");
  p.left_scroll().set("0", "1");  // already hidden: nothing happens
  EXPECT_EQ(tcl({"winfo", "manager", p.left_scroll().path()}), "");
}

TEST_F(PageWheel, ThePromptScrollBarSettlesWithoutFlickering) {
  TitleWriterPage& p = make_page("1400x900");
  // Text close to the box height, where showing the bar narrows the box and rewraps it.
  p.prompt().erase("1.0");
  std::string text;
  for (int i = 0; i < 7; ++i) text += "一段较长的提示词文字用来测试滚动条的显示与隐藏是否来回切换 ";
  p.prompt().insert("1.0", text);
  interp.update();
  int changes = 0;
  bool mapped = p.prompt_scroll().winfo_ismapped();
  for (int round = 0; round < 20; ++round) {
    interp.update();
    const bool now = p.prompt_scroll().winfo_ismapped();
    changes += now != mapped ? 1 : 0;
    mapped = now;
  }
  EXPECT_LE(changes, 1) << "the bar keeps switching";
  EXPECT_TRUE(interp.call({"after", "info"}).as_strings().size() < 50);
}

TEST_F(PageWheel, ResizingTheCanvasKeepsTheColumnAsWideAsTheCanvasBesideItsScrollBar) {
  TitleWriterPage& p = make_page("1400x1000");
  // The column spans the canvas, less the scroll bar while that stands over its right edge.
  const auto column_fits = [&](const char* geometry) {
    SCOPED_TRACE(geometry);
    const bool bar = p.left_scroll().winfo_ismapped();
    const int expected = p.left_canvas().winfo_width() - (bar ? p.left_scroll().winfo_width() : 0);
    EXPECT_EQ(p.left().winfo_width(), expected) << "scroll bar shown " << bar;
    if (bar) {
      EXPECT_LE(p.left().winfo_rootx() + p.left().winfo_width(), p.left_scroll().winfo_rootx());
    }
    return bar;
  };
  EXPECT_FALSE(column_fits("1400x1000"));
  top.geometry("1000x500");
  interp.update();
  EXPECT_TRUE(column_fits("1000x500")) << "a short page scrolls";
  top.geometry("1400x1000");
  interp.update();
  EXPECT_FALSE(column_fits("1400x1000 again"));
  tk::Event zero;
  zero.width = 0;
  p._resize_left_canvas(zero);
  EXPECT_EQ(p.left_canvas().itemcget(p.left_window(), "-width").str(), "1");
}

TEST_F(PageWheel, AColumnLeftAtItsEndFollowsTheGrowingStatusAndAViewScrolledUpStaysPut) {
  struct Case {
    const char* geometry;
    /// Whether the column with a one-line status fits its view whole (else it is taller).
    bool fits;
  };
  const Case cases[] = {{"922x560", false}, {"780x1195", true}};
  const char* long_status =
      "正在分析 128/240：summer-cotton-loose-print-tshirt-unisex-white-main-01.jpg";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.geometry);
    page.reset();
    TitleWriterPage& p = make_page(c.geometry);
    const std::string canvas = p.left_canvas().path();
    const auto bottom_of = [&](tk::Widget& widget) {
      return widget.winfo_rooty() + widget.winfo_height();
    };
    const auto view_bottom = [&] {
      return p.left_canvas().winfo_rooty() + p.left_canvas().winfo_height();
    };
    const auto show = [&](const char* status) {
      p.status_var().set(status);
      interp.update();
      interp.update();
    };
    // Pressed at the page's end, or with the column whole in view: the status takes more
    // lines and the view follows it.
    show("请选择图片文件夹。");
    if (c.fits) {
      ASSERT_EQ(pixels_scrolled(p), 0);
      ASSERT_LE(bottom_of(p.action()), view_bottom()) << "the column fits its view";
    } else {
      interp.call({canvas, "yview", "moveto", 1});
      interp.update();
      ASSERT_GT(pixels_scrolled(p), 0) << "the column is taller than its view";
    }
    show(long_status);
    ASSERT_GT(p.status_label().winfo_height(), 2 * p.start_btn().winfo_height() / 3)
        << "the status takes more than one line";
    EXPECT_GT(pixels_scrolled(p), 0) << "the grown column is taller than its view";
    EXPECT_LE(bottom_of(p.status_label()), view_bottom()) << "the status whole in view";
    EXPECT_LE(bottom_of(p.progress()), view_bottom()) << "the bar in view";
    EXPECT_EQ(interp.call({canvas, "yview"}).as_strings().at(1), "1.0");
    if (c.fits) continue;
    // Scrolled up, the user is never pulled back when the status grows.
    show("请选择图片文件夹。");
    interp.call({canvas, "yview", "moveto", 0});
    interp.call({canvas, "yview", "scroll", 1, "units"});
    interp.update();
    const int scrolled = pixels_scrolled(p);
    ASSERT_GT(scrolled, 0);
    show(long_status);
    EXPECT_EQ(pixels_scrolled(p), scrolled);
    show("请选择图片文件夹。");
    interp.call({canvas, "yview", "moveto", 0});
    interp.update();
    show(long_status);
    EXPECT_EQ(pixels_scrolled(p), 0) << "a page at its top stays at its top";
  }
}

using PageLog = PageFixture;

TEST_F(PageLog, AThousandLinesFromAThreadArriveInOrderAndTheLogStaysReadOnly) {
  TitleWriterPage& p = make_page();
  std::thread writer([&p] {
    for (int i = 0; i < 1000; ++i) p._append("行 " + std::to_string(i));
  });
  writer.join();
  EXPECT_EQ(p.log().get(), "") << "nothing is written on the calling thread";
  drain();
  const std::string text = p.log().get("1.0", "end-1c");
  std::string expected;
  for (int i = 0; i < 1000; ++i) expected += "行 " + std::to_string(i) + "\n";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(p.log().cget("-state").str(), "disabled");
  p._append("");
  p._append("两\n行");
  drain();
  EXPECT_TRUE(p.log().get("1.0", "end-1c").ends_with("行 999\n\n两\n行\n"));
  EXPECT_GT(std::strtod(interp.call({p.log().path(), "yview"}).as_strings().at(1).c_str(), nullptr),
            0.999)
      << "the log scrolls to its end";
}

TEST_F(PageLog, PostsForAPageThatIsGoneAreDropped) {
  TitleWriterPage& p = make_page();
  p._append("late line");
  ASSERT_EQ(app.queue.size(), 1u) << "the line waits in the window's queue";
  page.reset();
  // A page made in its place (often at the same address) while the queue is drained, as the
  // window's pump would: the line of the page that is gone lands nowhere.
  TitleWriterPage& next = make_page();
  EXPECT_EQ(app.queue.size(), 0u);
  EXPECT_EQ(next.log().get("1.0", "end-1c"), "");
}

}  // namespace
}  // namespace velmar
