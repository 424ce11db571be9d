// Screenshots of the main window in its four work modes, for the documentation. Runs
// only when VELMAR_SCREENSHOT_DIR names the folder to write mode_<n>.png into.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/main_window_test_support.h"
#include "app_core/image_vips.h"
#include "base/atomic_file.h"
// Tk last: its Xlib macros must not reach other headers.
#include <X11/Xutil.h>
#include <tk.h>

namespace velmar {
namespace {

using testing::MainWindowFixture;

int shift_of(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1UL) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// The whole screen of the toolkit's display as PNG bytes.
std::string grab_screen_png(tk::Interp& interp) {
  Tk_Window main = Tk_MainWindow(interp.raw());
  Display* display = Tk_Display(main);
  const int screen = Tk_ScreenNumber(main);
  const int width = DisplayWidth(display, screen);
  const int height = DisplayHeight(display, screen);
  XImage* image = XGetImage(display, RootWindow(display, screen), 0, 0, width, height, AllPlanes, ZPixmap);
  if (image == nullptr) throw Error("屏幕内容无法读取。");
  std::string rgb(static_cast<std::size_t>(width) * height * 3, '\0');
  const int rs = shift_of(image->red_mask), gs = shift_of(image->green_mask), bs = shift_of(image->blue_mask);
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
    write_file_bytes(std::filesystem::path(folder) / ("mode_" + std::to_string(n) + ".png"), grab_screen_png(*f.interp));
  }
}

}  // namespace
}  // namespace velmar
