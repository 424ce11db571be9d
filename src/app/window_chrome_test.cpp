#include "app/window_chrome.h"

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "testing/xvfb_fixture.h"
#include "tk/input_methods.h"

namespace velmar {
namespace {

TEST(WindowChrome, EdgeBands) {
  struct Case {
    int x;
    int y;
    const char* edge;
  };
  // A window of 1200 x 900.
  const Case cases[] = {
      {600, 6, "n"},     {600, 7, ""},     {600, 894, "s"}, {600, 893, ""},  {1194, 400, "e"},
      {1193, 400, ""},   {6, 400, "w"},    {7, 400, ""},    {6, 6, "nw"},    {7, 7, ""},
      {1194, 894, "se"}, {1193, 894, "s"}, {0, 899, "sw"},  {1199, 0, "ne"}, {-3, 400, "w"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(resize_edge_at(c.x, c.y, 1200, 900), c.edge) << c.x << "," << c.y;
}

TEST(WindowChrome, ResizeKeepsTheOppositeBorder) {
  const std::array<int, 6> start{100, 500, 100, 50, 1300, 900};  // pointer, window x/y, w/h
  // Left border 100 px to the right: narrower, right border stays at 1400.
  EXPECT_EQ(resized_geometry("w", start, 200, 500), (Geometry{1200, 900, 200, 50}));
  // Past the least width: stays 1180 wide, right border still at 1400.
  EXPECT_EQ(resized_geometry("w", start, 400, 500), (Geometry{1180, 900, 220, 50}));
  EXPECT_EQ(resized_geometry("w", start, 900, 500), (Geometry{1180, 900, 220, 50}));
  // Top border down past the least height: bottom stays at 950.
  EXPECT_EQ(resized_geometry("n", start, 100, 800), (Geometry{1300, 820, 100, 130}));
  // South-east never moves the window.
  EXPECT_EQ(resized_geometry("se", start, 150, 560), (Geometry{1350, 960, 100, 50}));
  // North-west changes all four.
  EXPECT_EQ(resized_geometry("nw", start, 90, 480), (Geometry{1310, 920, 90, 30}));
  // A window below the least size grows at the first motion, even one that shrinks it.
  const std::array<int, 6> small{0, 0, 10, 10, 1000, 700};
  EXPECT_EQ(resized_geometry("e", small, -5, 0), (Geometry{1180, 700, 10, 10}));
  EXPECT_EQ(resized_geometry("w", small, 5, 0), (Geometry{1180, 700, -170, 10}));
  EXPECT_EQ(resized_geometry("s", small, 0, -1), (Geometry{1000, 820, 10, 10}));
}

TEST(WindowChrome, GeometryText) {
  EXPECT_EQ(format_geometry({1180, 820, -12, 40}), "1180x820+-12+40");
  EXPECT_EQ(parse_geometry("1600x980+160+50"), (Geometry{1600, 980, 160, 50}));
  EXPECT_EQ(parse_geometry("1180x820+-12+40"), (Geometry{1180, 820, -12, 40}));
  EXPECT_EQ(parse_geometry("10x20-5-6"), (Geometry{10, 20, -5, -6}));
  EXPECT_FALSE(parse_geometry("10x20").has_value());
  EXPECT_FALSE(parse_geometry("axb+1+2").has_value());
}

TEST(WindowChrome, MaximiseTargets) {
  EXPECT_EQ(maximized_geometry(platform::WorkArea{0, 40, 1920, 1040}, 1920, 1080),
            (Geometry{1920, 1040, 0, 40}));
  EXPECT_EQ(maximized_geometry(std::nullopt, 1920, 1080), (Geometry{1920, 1080, 0, 0}));
  EXPECT_EQ(maximized_geometry(platform::WorkArea{0, 0, 0, 0}, 1366, 768),
            (Geometry{1366, 768, 0, 0}));
  EXPECT_EQ(maximized_geometry(platform::WorkArea{5, 5, 100, -1}, 1366, 768),
            (Geometry{1366, 768, 0, 0}));
}

TEST(WindowChrome, StartGeometry) {
  EXPECT_EQ(format_geometry(start_geometry(1920, 1080)), "1600x980+160+50");
  EXPECT_EQ(format_geometry(start_geometry(2560, 1440)), "1600x1000+480+220");
  EXPECT_EQ(format_geometry(start_geometry(1366, 768)), "1286x668+40+50");
}

TEST(WindowChrome, Cursors) {
  EXPECT_EQ(resize_cursor_for("n"), "sb_v_double_arrow");
  EXPECT_EQ(resize_cursor_for("s"), "sb_v_double_arrow");
  EXPECT_EQ(resize_cursor_for("w"), "sb_h_double_arrow");
  EXPECT_EQ(resize_cursor_for("nw"), "top_left_corner");
  EXPECT_EQ(resize_cursor_for("se"), "bottom_right_corner");
  EXPECT_EQ(resize_cursor_for("ne"), "top_right_corner");
  EXPECT_EQ(resize_cursor_for("sw"), "bottom_left_corner");
  EXPECT_EQ(resize_cursor_for(""), "");
}

class ChromeApp : public testing::AppFixture {
 protected:
  ProductImageApp& start() {
    ProductImageApp& a = make_app();
    a.cancel_timers();                  // the start-up timers are driven by hand here
    a.set_taskbar_style_applied(true);  // and so is the registration, which shows the window
    a.geometry("1300x900+100+50");      // before the first map, which takes it at once
    interp().update_idletasks();
    a._show_after_taskbar_registration();
    interp().update();
    return a;
  }

  static tk::Event at(int x_root, int y_root) {
    tk::Event e;
    e.x_root = x_root;
    e.y_root = y_root;
    return e;
  }

  std::string max_glyph() {
    return app().titlebar_button("max")->find_withtag("glyph-e923").empty() ? "maximise"
                                                                            : "restore";
  }
};

TEST_F(ChromeApp, MaximiseToTheWorkAreaAndRestore) {
  windows_->area = platform::WorkArea{0, 40, 1920, 1040};
  ProductImageApp& a = start();
  const std::string before = a.geometry();
  a._maximize_on_startup();
  interp().update();
  EXPECT_TRUE(a.window_maximized());
  EXPECT_EQ(a.geometry(), "1920x1040+0+40");
  EXPECT_EQ(a.restore_geometry(), before);
  EXPECT_EQ(max_glyph(), "restore");
  a._maximize_on_startup();  // already maximised: nothing
  EXPECT_EQ(windows_->work_area_queries, 1);

  // While maximised: no edge, no drag, no resize.
  EXPECT_EQ(a._resize_edge_at(a.winfo_rootx() + 1, a.winfo_rooty() + 1), "");
  a._titlebar_drag_start(at(500, 60));
  a._begin_window_resize(at(1, 41));
  a._perform_window_resize(at(300, 300));
  a._titlebar_drag_move(at(900, 400));
  interp().update();
  EXPECT_EQ(a.geometry(), "1920x1040+0+40");

  a._toggle_window_maximize();
  interp().update();
  EXPECT_FALSE(a.window_maximized());
  EXPECT_EQ(a.geometry(), before);
  EXPECT_EQ(max_glyph(), "maximise");
}

TEST_F(ChromeApp, MaximiseFallsBackToTheScreen) {
  for (int variant = 0; variant < 3; ++variant) {
    windows_->area = variant == 1
                         ? std::optional<platform::WorkArea>(platform::WorkArea{0, 0, 0, 0})
                         : std::nullopt;
    windows_->work_area_throws = variant == 2;
    ProductImageApp& a = start();
    a._toggle_window_maximize();
    interp().update();
    EXPECT_EQ(a.geometry(), std::to_string(a.winfo_screenwidth()) + "x" +
                                std::to_string(a.winfo_screenheight()) + "+0+0")
        << variant;
    EXPECT_TRUE(a.window_maximized());
    TearDown();
  }
}

TEST_F(ChromeApp, LeftBorderResizePastTheMinimumKeepsTheRightBorder) {
  ProductImageApp& a = start();
  const int left = a.winfo_x();
  const int right = left + a.winfo_width();
  const int y = a.winfo_rooty() + 400;
  a._begin_window_resize(at(a.winfo_rootx() + 2, y));
  EXPECT_EQ(a.resize_edge(), "w");
  a.configure({{"-cursor", ""}});
  a._perform_window_resize(at(a.winfo_rootx() + 400, y));
  interp().update();
  EXPECT_EQ(a.winfo_width(), 1180);
  EXPECT_EQ(a.winfo_x() + a.winfo_width(), right);
  a._end_window_resize(at(0, 0));
  EXPECT_EQ(a.resize_edge(), "");
  EXPECT_FALSE(a.resize_start().has_value());
  a._perform_window_resize(at(0, y));  // after the release nothing follows the pointer
  interp().update();
  EXPECT_EQ(a.winfo_width(), 1180);
}

TEST_F(ChromeApp, CursorFollowsTheBorderUnderThePointer) {
  ProductImageApp& a = start();
  const int x0 = a.winfo_rootx();
  const int y0 = a.winfo_rooty();
  a._update_resize_cursor(at(x0 + 3, y0 + 3));
  EXPECT_EQ(a.cget("-cursor").str(), "top_left_corner");
  a._update_resize_cursor(at(x0 + 600, y0 + a.winfo_height() - 2));
  EXPECT_EQ(a.cget("-cursor").str(), "sb_v_double_arrow");
  a._update_resize_cursor(at(x0 + 600, y0 + 400));
  EXPECT_EQ(a.cget("-cursor").str(), "");
  // During a resize the cursor stays; after the release it changes at the next motion.
  a._update_resize_cursor(at(x0 + a.winfo_width() - 1, y0 + 400));
  a._begin_window_resize(at(x0 + a.winfo_width() - 1, y0 + 400));
  a._update_resize_cursor(at(x0 + 600, y0 + 400));
  EXPECT_EQ(a.cget("-cursor").str(), "sb_h_double_arrow");
  a._end_window_resize(at(0, 0));
  EXPECT_EQ(a.cget("-cursor").str(), "sb_h_double_arrow");
  a._update_resize_cursor(at(x0 + 600, y0 + 400));
  EXPECT_EQ(a.cget("-cursor").str(), "");
}

TEST_F(ChromeApp, DragMovesByTheOffsetOfThePress) {
  ProductImageApp& a = start();
  a._titlebar_drag_move(at(800, 800));  // before any press: nothing
  interp().update();
  EXPECT_EQ(a.winfo_x(), 100);
  a._titlebar_drag_start(at(a.winfo_x() + 300, a.winfo_y() + 20));
  a._titlebar_drag_move(at(500, 220));
  interp().update();
  EXPECT_EQ(a.winfo_x(), 200);
  EXPECT_EQ(a.winfo_y(), 200);
  EXPECT_EQ(a.winfo_width(), 1300);
}

/// Event options of a pointer event at the screen position (x_root, y_root).
tk::Options pointer_at(tk::Widget& w, int x_root, int y_root, int state = 0) {
  return {{"-x", x_root - w.winfo_rootx()},
          {"-y", y_root - w.winfo_rooty()},
          {"-rootx", x_root},
          {"-rooty", y_root},
          {"-state", state}};
}

constexpr int kButton1Held = 256;  // Button1Mask in an event's state

TEST_F(ChromeApp, PressInTheBorderBandOverAnyWidgetStartsAResize) {
  ProductImageApp& a = start();
  tk::Scrollbar bar(a);
  bar.place({{"-relx", 1.0}, {"-x", -12}, {"-y", 300}, {"-width", 12}, {"-height", 200}});
  interp().update();
  const int right = a.winfo_rootx() + a.winfo_width();
  const int y = a.winfo_rooty() + 350;
  bar.event_generate("<ButtonPress-1>", pointer_at(bar, right - 3, y));
  EXPECT_EQ(a.resize_edge(), "e");
  bar.event_generate("<Motion>", pointer_at(bar, right + 97, y, kButton1Held));
  interp().update();
  EXPECT_EQ(a.winfo_width(), 1400);
  bar.event_generate("<ButtonRelease-1>", pointer_at(bar, right + 97, y, kButton1Held));
  EXPECT_EQ(a.resize_edge(), "");
}

TEST_F(ChromeApp, PressOnTheTitleBarTopBandDragsAndResizesWithTheResizeWinning) {
  ProductImageApp& a = start();
  tk::Label& title = *a.titlebar_title();
  const int x = a.winfo_rootx() + 400;
  const int top = a.winfo_rooty();
  title.event_generate("<ButtonPress-1>", pointer_at(title, x, top + 2));
  EXPECT_EQ(a.resize_edge(), "n");
  ASSERT_TRUE(a.title_drag_offset().has_value());
  title.event_generate("<Motion>", pointer_at(title, x + 50, top - 30, kButton1Held));
  interp().update();
  // The drag moved the window first; the resize then set size and position from the press.
  EXPECT_EQ(a.geometry(), "1300x932+100+18");
}

TEST_F(ChromeApp, DoubleClickOnTheTitleBarToggles) {
  windows_->area = platform::WorkArea{0, 0, 1500, 900};
  ProductImageApp& a = start();
  tk::Label& title = *a.titlebar_title();
  const int x = a.winfo_rootx() + 400;
  const int y = a.winfo_rooty() + 20;
  title.event_generate("<ButtonPress-1>", pointer_at(title, x, y));
  title.event_generate("<ButtonRelease-1>", pointer_at(title, x, y, kButton1Held));
  title.event_generate("<ButtonPress-1>", pointer_at(title, x, y));
  EXPECT_TRUE(a.window_maximized());
  interp().update();
  EXPECT_EQ(a.geometry(), "1500x900+0+0");
}

TEST_F(ChromeApp, TaskbarRegistrationSucceedsOnceAndIsRetriedAfterAFailure) {
  windows_->decorations_succeed = false;
  ProductImageApp& a = start();
  a.set_taskbar_style_applied(false);
  const std::size_t calls = windows_->decorated_windows.size();
  a._ensure_taskbar_window();
  EXPECT_FALSE(a.taskbar_style_applied());
  EXPECT_FALSE(a.taskbar_style_busy());
  EXPECT_EQ(windows_->decorated_windows.size(), calls + 1);
  ASSERT_NE(windows_->decorated_windows.back(), 0u);

  windows_->decorations_succeed = true;
  a._ensure_taskbar_window();
  EXPECT_TRUE(a.taskbar_style_applied());
  EXPECT_EQ(a.pending_timers(), 1u);  // the show with focus at the next idle moment
  a._ensure_taskbar_window();         // the later timer: nothing
  a._schedule_taskbar_registration();
  interp().update();
  EXPECT_EQ(windows_->decorated_windows.size(), calls + 2);
  a._show_after_taskbar_registration();
  EXPECT_EQ(a.state(), "normal");
}

TEST_F(ChromeApp, TheShownWindowTakesTheFocusAndOneClosedRightAfterItIsShownLeavesNothing) {
  ProductImageApp& a = make_app();
  a.cancel_timers();
  a.set_taskbar_style_applied(true);
  ASSERT_FALSE(a.winfo_ismapped());
  // A withdrawn window is mapped by the show itself, and takes the focus at once.
  a._show_after_taskbar_registration();
  EXPECT_TRUE(a.winfo_ismapped());
  EXPECT_FALSE(a.focus_at_map());
  EXPECT_EQ(interp().call({"focus"}).str(), a.path());

  // Windows closed right after they were shown, then one that stays.
  for (int i = 0; i < 3; ++i) {
    app_.reset();
    interp_.reset();
    ProductImageApp& next = make_app();
    next.cancel_timers();
    next.set_taskbar_style_applied(true);
    next._show_after_taskbar_registration();
  }
  interp().update();
  EXPECT_EQ(interp().call({"focus"}).str(), app().path());
}

// Input contexts are made at each window's first event once input methods are on: the
// window is built and laid out without them and has them from its first map on.
TEST_F(ChromeApp, InputMethodsAreSwitchedOnAtTheFirstMap) {
  ProductImageApp& a = make_app();
  a.cancel_timers();
  a.set_taskbar_style_applied(true);
  interp().update_idletasks();
  EXPECT_FALSE(tk::input_methods_on(interp()));
  a._show_after_taskbar_registration();
  ASSERT_TRUE(wait_until([&] {
    interp().update();
    return tk::input_methods_on(interp());
  }));
  EXPECT_TRUE(a.winfo_ismapped());
}

TEST_F(ChromeApp, MinimiseAsksTheWindowSystemForTheManagedWindow) {
  ProductImageApp& a = start();
  a._minimize_custom_window();
  ASSERT_EQ(windows_->minimized_windows.size(), 1u);
  EXPECT_NE(windows_->minimized_windows[0], 0u);
  EXPECT_NE(windows_->minimized_windows[0], static_cast<platform::NativeWindow>(a.winfo_id()));
  // The toolkit's iconify, used when the window system refuses, is checked with a window
  // manager (window_manager_test.cpp).
}

TEST_F(ChromeApp, StartSizeAndBorderlessFrame) {
  ProductImageApp& a = make_app();
  a.cancel_timers();
  // Withdrawn until the window manager has been asked for no decorations; the request
  // itself makes the toolkit's wrapper window and shows the window shortly after.
  interp().update();
  EXPECT_EQ(a.state(), "withdrawn");
  EXPECT_TRUE(windows_->decorated_windows.empty());
  a._ensure_taskbar_window();
  EXPECT_EQ(windows_->decorated_windows.size(), 1U);
  EXPECT_EQ(a.state(), "withdrawn");
  ASSERT_TRUE(wait_until([&] {
    interp().update();
    return a.winfo_viewable();
  }));
  const Geometry expected = start_geometry(a.winfo_screenwidth(), a.winfo_screenheight());
  EXPECT_EQ(a.geometry(), format_geometry(expected));
  EXPECT_EQ(a.wm("minsize").str(), "1100 700");
  EXPECT_EQ(a.title(), "VelmarAI 2026v03.10");
  EXPECT_FALSE(a.overrideredirect());  // managed, so it keeps a taskbar entry
  ASSERT_FALSE(windows_->decorated_windows.empty());
  EXPECT_NE(windows_->decorated_windows[0], static_cast<platform::NativeWindow>(a.winfo_id()));
}

TEST_F(ChromeApp, ShownWithItsFrameWhenNoAttemptCanAskForNone) {
  windows_->decorations_succeed = false;
  ProductImageApp& a = make_app();
  // Until the last attempt at 500 ms the window waits withdrawn; then it is shown anyway.
  ASSERT_TRUE(wait_until([&] {
    interp().update();
    return a.winfo_viewable();
  }));
  EXPECT_FALSE(a.taskbar_style_applied());
  EXPECT_GE(windows_->decorated_windows.size(), 2U);
}

}  // namespace
}  // namespace velmar
