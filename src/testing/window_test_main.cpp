// The main function of every window-test program: the program's tests run on an X server of
// their own, so that no other test program's windows, focus or pointer reach them.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "testing/xvfb_fixture.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace velmar {
namespace {

/// Starts a private Xvfb before the first test, points DISPLAY at it (no Tk interpreter exists
/// yet) and parks the pointer in the screen's bottom-right corner, where no window a test maps
/// lies under it and gets an <Enter> it did not ask for.
class PrivateDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    // A death test's child process runs on its parent's display (DISPLAY is inherited) and
    // ends without tearing down: a server of its own would outlive it.
    if (!GTEST_FLAG_GET(internal_run_death_test).empty()) return;
    server_ = std::make_unique<XvfbServer>("1920x1080x24");
    ::setenv("DISPLAY", server_->display_name().c_str(), 1);
    park_pointer(server_->display_name());
  }

  void TearDown() override { server_.reset(); }

 private:
  static void park_pointer(const std::string& display_name) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) throw std::runtime_error("cannot open display " + display_name);
    const int screen = DefaultScreen(display);
    XWarpPointer(display, None, RootWindow(display, screen), 0, 0, 0, 0,
                 DisplayWidth(display, screen) - 1, DisplayHeight(display, screen) - 1);
    XSync(display, False);
    XCloseDisplay(display);
  }

  std::unique_ptr<XvfbServer> server_;
};

}  // namespace
}  // namespace velmar

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new velmar::PrivateDisplay);
  return RUN_ALL_TESTS();
}
