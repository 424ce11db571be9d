// Screenshots of the main window in the dark and the light theme, for the
// documentation. Runs only when VELMAR_SCREENSHOT_DIR names the folder to write
// theme_dark.png and theme_light.png into.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "app/app_test_support.h"
#include "app_core/image_vips.h"
#include "base/atomic_file.h"
// Tk last: its Xlib macros must not reach other headers.
#include <X11/Xutil.h>
#include <tk.h>

namespace velmar {
namespace {

int mask_shift(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1UL) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

/// The whole screen of Tk's display as PNG bytes.
std::string screen_png(tk::Interp& interp) {
  Tk_Window main = Tk_MainWindow(interp.raw());
  Display* display = Tk_Display(main);
  const int screen = Tk_ScreenNumber(main);
  const int width = DisplayWidth(display, screen);
  const int height = DisplayHeight(display, screen);
  XImage* image = XGetImage(display, RootWindow(display, screen), 0, 0, width, height, AllPlanes, ZPixmap);
  if (image == nullptr) throw Error("屏幕内容无法读取。");
  std::string rgb(static_cast<std::size_t>(width) * height * 3, '\0');
  const int rs = mask_shift(image->red_mask);
  const int gs = mask_shift(image->green_mask);
  const int bs = mask_shift(image->blue_mask);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      char* out = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      out[0] = static_cast<char>((pixel & image->red_mask) >> rs);
      out[1] = static_cast<char>((pixel & image->green_mask) >> gs);
      out[2] = static_cast<char>((pixel & image->blue_mask) >> bs);
    }
  }
  XDestroyImage(image);
  ensure_vips_started();
  const vips::VImage frame = vips::VImage::new_from_memory(rgb.data(), rgb.size(), width, height, 3, VIPS_FORMAT_UCHAR);
  return encode_png(frame.copy_memory(), false);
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
  ProductImageApp& a = make_app();
  settle(interp(), 700);
  write_file_bytes(std::filesystem::path(folder) / "theme_dark.png", screen_png(interp()));
  a._apply_color_theme("light", false);
  settle(interp(), 400);
  write_file_bytes(std::filesystem::path(folder) / "theme_light.png", screen_png(interp()));
}

}  // namespace
}  // namespace velmar
