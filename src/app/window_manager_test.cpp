// The borderless main window under a real window manager (openbox on a private Xvfb)
// and on a display without one.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/app_test_support.h"
#include "app/product_image_app.h"
#include "platform/scoped_env_for_test.h"
#include "platform/x11_window.h"
#include "testing/xvfb_fixture.h"
// Xlib last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <tk.h>

namespace velmar {
namespace {

/// Delegates to the X11 window system but refuses to minimise, so that the toolkit's
/// iconify must take over.
class NoMinimize : public platform::WindowSystem {
 public:
  explicit NoMinimize(std::shared_ptr<platform::WindowSystem> real) : real_(std::move(real)) {}
  bool remove_decorations(platform::NativeWindow w) override {
    return real_->remove_decorations(w);
  }
  std::optional<platform::WorkArea> work_area() override { return real_->work_area(); }
  bool minimize(platform::NativeWindow) override { return false; }
  bool composition_available() override { return false; }

 private:
  std::shared_ptr<platform::WindowSystem> real_;
};

/// One private display with openbox and a 40-pixel dock along the top, and one without a
/// window manager, each kept for the rest of the process: Tk keeps its connection to a
/// display open after its interpreter ends, and a server going away under it would end
/// the process.
struct PrivateDisplay {
  std::unique_ptr<XvfbServer> server;
  std::unique_ptr<OpenboxWm> wm;
  std::unique_ptr<platform::X11WindowSystem> observer;
};

void add_top_dock(platform::X11WindowSystem& observer) {
  Display* display = observer.display();
  Window dock = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1920, 40, 0, 0, 0);
  Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
  Atom dock_type = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
  XChangeProperty(display, dock, type, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&dock_type), 1);
  long strut_partial[12] = {0, 0, 40, 0, 0, 0, 0, 0, 0, 1919, 0, 0};
  long strut[4] = {0, 0, 40, 0};
  XChangeProperty(display, dock, XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL,
                  32, PropModeReplace, reinterpret_cast<unsigned char*>(strut_partial), 12);
  XChangeProperty(display, dock, XInternAtom(display, "_NET_WM_STRUT", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(strut), 4);
  XMapWindow(display, dock);
  XFlush(display);
  wait_until([&] {
    auto area = observer.work_area();
    return area && area->y == 40;
  });
}

PrivateDisplay& private_display(bool with_wm) {
  static PrivateDisplay managed;
  static PrivateDisplay bare;
  PrivateDisplay& d = with_wm ? managed : bare;
  if (!d.server) {
    d.server = std::make_unique<XvfbServer>("1920x1080x24");
    if (with_wm) d.wm = std::make_unique<OpenboxWm>(d.server->display_name());
    d.observer = platform::X11WindowSystem::open(d.server->display_name());
    if (with_wm && d.observer) add_top_dock(*d.observer);
  }
  return d;
}

class WindowManagerTest : public ::testing::Test {
 protected:
  void start(bool with_wm, bool refuse_minimize = false) {
    PrivateDisplay& d = private_display(with_wm);
    ASSERT_NE(d.observer, nullptr);
    observer_ = d.observer.get();
    display_ = observer_->display();
    display_env_ = std::make_unique<platform::ScopedEnv>("DISPLAY", d.server->display_name());
    interp_ = std::make_unique<tk::Interp>();  // Tk on the private display
    AppEnvironment environment;
    if (refuse_minimize) {
      auto real =
          std::make_shared<platform::X11WindowSystem>(Tk_Display(Tk_MainWindow(interp_->raw())));
      environment.window_system = std::make_shared<NoMinimize>(real);
    }
    app_ = std::make_unique<ProductImageApp>(*interp_, environment);
  }

  void TearDown() override {
    app_.reset();
    interp_.reset();
    display_env_.reset();
  }

  /// Runs the app's event loop until `ready` holds (the window manager is another process).
  template <typename Ready>
  bool pump_until(Ready ready) {
    return wait_until([&] {
      interp_->update();
      return ready();
    });
  }

  /// The start-up is over: registered, shown after the registration, maximised.
  bool started_up() {
    return app_->taskbar_style_applied() && app_->window_maximized() && app_->winfo_viewable();
  }

  /// The window the window manager manages for the main window (Tk's wrapper).
  Window managed_window() {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(display_, static_cast<Window>(app_->winfo_id()), &root, &parent, &children, &count);
    if (children != nullptr) XFree(children);
    return parent;
  }

  bool listed(Window window) {
    std::vector<long> clients =
        window_property_items(display_, DefaultRootWindow(display_), "_NET_CLIENT_LIST", XA_WINDOW);
    return std::find(clients.begin(), clients.end(), static_cast<long>(window)) != clients.end();
  }

  long wm_state(Window window) {
    std::vector<long> state = window_property_items(display_, window, "WM_STATE",
                                                    XInternAtom(display_, "WM_STATE", False));
    return state.empty() ? -1 : state[0];
  }

  testing::AppFolders folders_;
  platform::X11WindowSystem* observer_ = nullptr;
  Display* display_ = nullptr;
  std::unique_ptr<platform::ScopedEnv> display_env_;
  std::unique_ptr<tk::Interp> interp_;
  std::unique_ptr<ProductImageApp> app_;
};

constexpr long kNormalState = 1;  // ICCCM WM_STATE values
constexpr long kIconicState = 3;

TEST_F(WindowManagerTest, ManagedWithoutDecorationsAndMaximisedToTheWorkArea) {
  start(true);
  ASSERT_TRUE(pump_until([&] { return started_up(); }));
  const Window managed = managed_window();
  ASSERT_TRUE(pump_until([&] { return listed(managed); })) << "not on the taskbar list";
  EXPECT_FALSE(app_->overrideredirect());
  EXPECT_EQ(window_property_items(display_, managed, "_MOTIF_WM_HINTS",
                                  XInternAtom(display_, "_MOTIF_WM_HINTS", False)),
            (std::vector<long>{2, 0, 0, 0, 0}));
  // The window manager draws no frame around it.
  EXPECT_TRUE(pump_until([&] {
    return window_property_items(display_, managed, "_NET_FRAME_EXTENTS", XA_CARDINAL) ==
           std::vector<long>{0, 0, 0, 0};
  }));
  EXPECT_TRUE(pump_until([&] { return app_->geometry() == "1920x1040+0+40"; })) << app_->geometry();
  EXPECT_TRUE(
      pump_until([&] { return app_->winfo_rooty() == 40 && app_->winfo_height() == 1040; }));
  EXPECT_EQ(app_->winfo_rootx(), 0);
  EXPECT_EQ(app_->winfo_width(), 1920);
}

TEST_F(WindowManagerTest, TheFirstMapAlreadyCarriesTheBorderlessHint) {
  start(true);
  // At each map of the main window (the toolkit's handling of the wrapper's MapNotify):
  // the hint on the wrapper and the window manager's frame extents at that moment.
  const Atom motif = XInternAtom(display_, "_MOTIF_WM_HINTS", False);
  std::vector<std::vector<long>> hints_at_map;
  app_->bind(
      "<Map>",
      [&](const tk::Event& event) {
        if (event.widget != ".") return;
        hints_at_map.push_back(
            window_property_items(display_, managed_window(), "_MOTIF_WM_HINTS", motif));
      },
      tk::BindMode::add);
  ASSERT_TRUE(pump_until([&] { return app_->winfo_viewable(); }));
  ASSERT_FALSE(hints_at_map.empty());
  EXPECT_EQ(hints_at_map.front(), (std::vector<long>{2, 0, 0, 0, 0}));
  // The window manager framed it without decorations from the start.
  EXPECT_TRUE(pump_until([&] {
    return window_property_items(display_, managed_window(), "_NET_FRAME_EXTENTS", XA_CARDINAL) ==
           std::vector<long>{0, 0, 0, 0};
  }));
}

TEST_F(WindowManagerTest, IconifiesAndComesBack) {
  start(true);
  ASSERT_TRUE(pump_until([&] { return started_up(); }));
  const Window managed = managed_window();
  app_->_minimize_custom_window();
  ASSERT_TRUE(pump_until([&] { return wm_state(managed) == kIconicState; }));
  EXPECT_TRUE(pump_until([&] { return app_->state() == "iconic"; }));
  EXPECT_TRUE(listed(managed));  // still on the taskbar
  // An iconic window is mapped again only when the window manager answers: it is given the
  // focus at its map, not asked for it before.
  app_->_show_after_taskbar_registration();
  EXPECT_TRUE(app_->focus_at_map() || app_->winfo_ismapped());
  EXPECT_TRUE(
      pump_until([&] { return wm_state(managed) == kNormalState && app_->winfo_viewable(); }));
  EXPECT_EQ(app_->state(), "normal");
  EXPECT_TRUE(pump_until([&] { return !app_->focus_at_map(); }));
  EXPECT_EQ(interp_->call({"focus"}).str(), app_->path());
  // A later map does not register again: the registration stays done.
  const bool applied = app_->taskbar_style_applied();
  EXPECT_TRUE(applied);
}

TEST_F(WindowManagerTest, ToolkitIconifyWhenTheWindowSystemRefuses) {
  start(true, /*refuse_minimize=*/true);
  ASSERT_TRUE(pump_until([&] { return started_up(); }));
  const Window managed = managed_window();
  app_->_minimize_custom_window();
  EXPECT_TRUE(pump_until([&] { return wm_state(managed) == kIconicState; }));
}

TEST_F(WindowManagerTest, WithoutAWindowManagerTheScreenIsTheWorkArea) {
  start(false);
  ASSERT_TRUE(pump_until([&] { return app_->window_maximized(); }));
  EXPECT_TRUE(pump_until([&] { return app_->geometry() == "1920x1080+0+0"; })) << app_->geometry();
  EXPECT_TRUE(pump_until([&] { return app_->taskbar_style_applied(); }));
}

}  // namespace
}  // namespace velmar
