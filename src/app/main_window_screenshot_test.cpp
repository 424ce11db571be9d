// Screenshots of the main window in its four work modes, for the documentation. Runs
// only when VELMAR_SCREENSHOT_DIR names the folder to write mode_<n>.png into.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/main_window_test_support.h"
#include "base/atomic_file.h"
#include "testing/screen_grab.h"
// Tk last: its Xlib macros must not reach other headers.
#include <tk.h>

namespace velmar {
namespace {

using testing::MainWindowFixture;

// The whole screen of the toolkit's display as PNG bytes.
std::string screen_png(tk::Interp& interp) {
  Tk_Window main = Tk_MainWindow(interp.raw());
  return grab_screen_png(Tk_Display(main), Tk_ScreenNumber(main));
}

void settle(tk::Interp& interp, int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
    interp.update();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TEST(MainWindowScreenshots, FourWorkModes) {
  const char* folder = std::getenv("VELMAR_SCREENSHOT_DIR");
  if (folder == nullptr || *folder == '\0') GTEST_SKIP() << "VELMAR_SCREENSHOT_DIR is not set";
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  settle(*f.interp, 800);
  const int clicks[] = {100, 200, 300, 400};
  for (int n = 1; n <= 4; ++n) {
    tk::Event event;
    event.x = clicks[n - 1];
    app._select_work_mode(event);
    settle(*f.interp, 400);
    // The start's update check over: its bar, placed above every page, covers no button.
    tk::Frame& bar = app.main_window().panels().update_status().update_status_frame();
    for (int i = 0; i < 500 && !f.interp->call({"place", "info", bar.path()}).str().empty(); ++i)
      settle(*f.interp, 20);
    write_file_bytes(std::filesystem::path(folder) / ("mode_" + std::to_string(n) + ".png"),
                     screen_png(*f.interp));
  }
}

}  // namespace
}  // namespace velmar
