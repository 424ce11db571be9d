// Screenshots of the main window (its home page with the shipped pictures) in the dark and
// the light theme, for the documentation. Runs only when VELMAR_SCREENSHOT_DIR names the
// folder to write theme_dark.png and theme_light.png into.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/app_test_support.h"
#include "base/atomic_file.h"
#include "testing/screen_grab.h"
// Tk last: its Xlib macros must not reach other headers.
#include <tk.h>

namespace velmar {
namespace {

/// The whole screen of Tk's display as PNG bytes.
std::string screen_png(tk::Interp& interp) {
  Tk_Window main = Tk_MainWindow(interp.raw());
  return grab_screen_png(Tk_Display(main), Tk_ScreenNumber(main));
}

/// Lets the window draw for a while of real time (documentation only, not a test).
void settle(tk::Interp& interp, int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) interp.update();
}

class ThemeScreenshots : public testing::AppFixture {};

TEST_F(ThemeScreenshots, DarkAndLight) {
  const char* folder = std::getenv("VELMAR_SCREENSHOT_DIR");
  if (folder == nullptr || *folder == '\0') GTEST_SKIP() << "VELMAR_SCREENSHOT_DIR is not set";
  windows_->area = platform::WorkArea{0, 0, 1920, 1080};
  std::filesystem::copy(VELMAR_UI_ASSETS_DIR, folders_.program_dir() / "ui_assets",
                        std::filesystem::copy_options::recursive);
  ProductImageApp& a = make_app();
  settle(interp(), 700);
  write_file_bytes(std::filesystem::path(folder) / "theme_dark.png", screen_png(interp()));
  a._apply_color_theme("light", false);
  settle(interp(), 400);
  write_file_bytes(std::filesystem::path(folder) / "theme_light.png", screen_png(interp()));
}

}  // namespace
}  // namespace velmar
