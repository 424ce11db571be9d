/*
 * Runs the X11 window functions against a private X server. Each fixture test calls start() first,
 * which brings up the server, a window manager if the test wants one, and the single connection
 * shared by the test and the code under test. Sharing it means the server handles the test's
 * requests before later ones made by the code under test. The window manager is a separate client
 * that reacts in its own time, so its effects are awaited with wait_until instead of being checked
 * once.
 */
#include "platform/x11_window.h"

// GoogleTest first: Xlib's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
// clang-format on

#include <algorithm>
#include <memory>
#include <vector>

#include "testing/xvfb_fixture.h"

namespace velmar::platform {
namespace {

// Format 32 makes Xlib read the data as an array of C long, even where long has 64 bits, so the
// values are held as long and the count is in items, not bytes. The request is only buffered until
// a flush, a sync or a call that waits for a reply.
void set_cardinals(Display* display, Window window, const char* name, std::vector<long> values) {
  XChangeProperty(display, window, XInternAtom(display, name, False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(values.data()),
                  static_cast<int>(values.size()));
}

/// A display of its own (Xvfb 1920x1080) with or without openbox, and a connection to it.
class X11Test : public ::testing::Test {
 protected:
  // Nothing else in the fixture may be used before this: display_ is null until the end, and
  // root() reads through it. The server comes first because the other two need its display name.
  void start(bool with_wm) {
    server_ = std::make_unique<XvfbServer>("1920x1080x24");
    if (with_wm) wm_ = std::make_unique<OpenboxWm>(server_->display_name());
    windows_ = X11WindowSystem::open(server_->display_name());
    ASSERT_NE(windows_, nullptr);
    display_ = windows_->display();
  }

  Window root() const { return DefaultRootWindow(display_); }

  /// A plain top-level window, mapped.
  Window make_window(int x = 100, int y = 100, int w = 400, int h = 300) {
    Window window = XCreateSimpleWindow(display_, root(), x, y, w, h, 0, 0, 0);
    XStoreName(display_, window, "velmar test window");
    return window;
  }

  // The window manager keeps _NET_CLIENT_LIST on the root window, so this stays false when none is
  // running.
  bool managed(Window window) {
    std::vector<long> clients =
        window_property_items(display_, root(), "_NET_CLIENT_LIST", XA_WINDOW);
    return std::find(clients.begin(), clients.end(), static_cast<long>(window)) != clients.end();
  }

  // With a window manager running, the map request is redirected to it, and the window joins the
  // client list only once it has been taken over.
  void map_and_wait_managed(Window window) {
    XMapWindow(display_, window);
    XFlush(display_);
    ASSERT_TRUE(wait_until([&] { return managed(window); })) << "window never managed";
  }

  // Members are destroyed in reverse order, so the connection closes before the window manager and
  // the server go away. Keep the server first: by default Xlib ends the process when a connection
  // in use breaks.
  std::unique_ptr<XvfbServer> server_;
  std::unique_ptr<OpenboxWm> wm_;
  std::unique_ptr<X11WindowSystem> windows_;
  // Borrowed from windows_, which opened the connection and closes it.
  Display* display_ = nullptr;
};

TEST_F(X11Test, ParentWindowIsTheWrapperNotTheRoot) {
  // Without a window manager nothing can put a frame around the wrapper, so its parent stays the
  // root.
  start(false);
  const Window wrapper = make_window();
  const Window inner = XCreateSimpleWindow(display_, wrapper, 0, 0, 10, 10, 0, 0, 0);
  EXPECT_EQ(parent_window(display_, inner), wrapper);
  EXPECT_EQ(parent_window(display_, wrapper), 0u) << "a window on the root has no wrapper";
  XDestroyWindow(display_, inner);
  XSync(display_, False);
  // Querying the destroyed id draws an X error, which parent_window traps and turns into 0.
  EXPECT_EQ(parent_window(display_, inner), 0u) << "a window that is gone";
  EXPECT_EQ(parent_window(nullptr, wrapper), 0u);
}

TEST_F(X11Test, UndecoratedWindowStaysManaged) {
  start(true);
  Window window = make_window();
  // Set before the window is mapped, so the hints are already there when the window manager first
  // looks at it.
  ASSERT_TRUE(windows_->remove_decorations(window));
  map_and_wait_managed(window);
  // remove_decorations uses the same atom as the property's name and its type, so the read has to
  // ask for that type too.
  EXPECT_EQ(window_property_items(display_, window, "_MOTIF_WM_HINTS",
                                  XInternAtom(display_, "_MOTIF_WM_HINTS", False)),
            (std::vector<long>{2, 0, 0, 0, 0}));
  XWindowAttributes attributes{};
  ASSERT_NE(XGetWindowAttributes(display_, window, &attributes), 0);
  EXPECT_FALSE(attributes.override_redirect);

  // Also on a window already shown.
  Window shown = make_window();
  map_and_wait_managed(shown);
  EXPECT_TRUE(windows_->remove_decorations(shown));
  EXPECT_EQ(window_property_items(display_, shown, "_MOTIF_WM_HINTS",
                                  XInternAtom(display_, "_MOTIF_WM_HINTS", False))
                .size(),
            5u);
  EXPECT_TRUE(managed(shown));
}

TEST_F(X11Test, WorkAreaIsTheScreenWithoutPanels) {
  start(true);
  std::optional<WorkArea> area = windows_->work_area();
  ASSERT_TRUE(area.has_value());
  EXPECT_EQ(*area, (WorkArea{0, 0, 1920, 1080}));
}

TEST_F(X11Test, WorkAreaLeavesOutATopDock) {
  start(true);
  // The dock reserves 40 pixels at the top across columns 0 to 1919, which leaves an area starting
  // at y = 40 with a height of 1080 - 40 = 1040.
  Window dock = make_window(0, 0, 1920, 40);
  Atom type = XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False);
  Atom dock_type = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DOCK", False);
  // An Atom is an unsigned long, so a single one already has the layout that format 32 expects.
  XChangeProperty(display_, dock, type, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&dock_type), 1);
  // left, right, top, bottom, then the start and end of each strut along its edge.
  set_cardinals(display_, dock, "_NET_WM_STRUT_PARTIAL", {0, 0, 40, 0, 0, 0, 0, 0, 0, 1919, 0, 0});
  set_cardinals(display_, dock, "_NET_WM_STRUT", {0, 0, 40, 0});
  map_and_wait_managed(dock);
  // Being in the client list does not prove that the work area has been recomputed, so wait for
  // the new y before comparing the whole rectangle.
  ASSERT_TRUE(wait_until([&] {
    auto area = windows_->work_area();
    return area && area->y == 40;
  }));
  EXPECT_EQ(*windows_->work_area(), (WorkArea{0, 40, 1920, 1040}));
}

TEST_F(X11Test, MinimizeIconifiesTheWindow) {
  start(true);
  Window window = make_window();
  map_and_wait_managed(window);
  ASSERT_TRUE(windows_->minimize(window));
  constexpr long kIconicState = 3;  // ICCCM WM_STATE value of a minimised window
  Atom wm_state = XInternAtom(display_, "WM_STATE", False);
  // A true result from minimize() only says that the request was sent; the state changes when the
  // window manager acts on it.
  EXPECT_TRUE(wait_until([&] {
    std::vector<long> state = window_property_items(display_, window, "WM_STATE", wm_state);
    return !state.empty() && state[0] == kIconicState;
  }));
  EXPECT_TRUE(managed(window));  // still on the taskbar
}

TEST_F(X11Test, NoWorkAreaWithoutAWindowManager) {
  start(false);
  EXPECT_FALSE(windows_->work_area().has_value());
  // A work area left behind by a window manager that is gone is not believed.
  set_cardinals(display_, root(), "_NET_WORKAREA", {0, 40, 1920, 1040});
  // Desktop 0 and its four items would pass the other checks in work_area(), so the refusal below
  // comes from the missing window manager alone.
  set_cardinals(display_, root(), "_NET_CURRENT_DESKTOP", {0});
  XSync(display_, False);
  EXPECT_FALSE(window_manager_running(display_));
  EXPECT_FALSE(windows_->work_area().has_value());
}

TEST_F(X11Test, UnusableWorkAreasAreRefused) {
  start(true);
  // The window manager's answer is replaced here by hand, as a broken one might leave it.
  set_cardinals(display_, root(), "_NET_CURRENT_DESKTOP", {5});
  XSync(display_, False);
  EXPECT_FALSE(windows_->work_area().has_value());
  // Index 0 is within range again, so the next refusal is due to the zero width and height.
  set_cardinals(display_, root(), "_NET_CURRENT_DESKTOP", {0});
  set_cardinals(display_, root(), "_NET_WORKAREA", {0, 0, 0, 0});
  XSync(display_, False);
  EXPECT_FALSE(windows_->work_area().has_value());
}

TEST_F(X11Test, BadWindowsFailWithoutEndingTheProcess) {
  start(false);
  // The server rejects an id that names no window, and the trap waits for that answer before
  // returning. The zero ids below are refused without sending a request.
  EXPECT_FALSE(windows_->remove_decorations(0x7ffffff));
  EXPECT_FALSE(windows_->remove_decorations(0));
  EXPECT_FALSE(windows_->minimize(0));
  // The connection is still usable afterwards.
  Window window = make_window();
  EXPECT_TRUE(windows_->remove_decorations(window));
  EXPECT_FALSE(windows_->composition_available());
}

TEST(X11WindowSystemOpen, MissingDisplayGivesNull) {
  EXPECT_EQ(X11WindowSystem::open(":999999"), nullptr);
}

}  // namespace
}  // namespace velmar::platform
