/*
 * Reads the root window through Xlib, repacks its pixels as tight RGB rows and has libvips encode
 * them as PNG.
 */
#include "testing/screen_grab.h"

#include <cstddef>
#include <memory>
#include <vips/vips8>

#include "base/errors.h"
#include "images/vips_image.h"
// Xlib last: its macros must not reach other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace velmar {
namespace {

/// The position of the lowest set bit of a colour mask.
int shift_of(unsigned long mask) {
  // A mask of 0xFF0000 takes sixteen steps and gives 16; a zero mask gives 0 instead of looping
  // forever.
  int shift = 0;
  while (mask != 0 && (mask & 1UL) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

std::string encode_rgb_png(std::string& rgb, int width, int height) {
  // libvips is started as the program starts it, with the same limits and guard.
  ensure_vips_started();
  // The image is built over the bytes of rgb, which the caller must keep until encoding ends.
  const vips::VImage frame =
      vips::VImage::new_from_memory(rgb.data(), rgb.size(), width, height, 3, VIPS_FORMAT_UCHAR)
          .copy_memory();
  void* data = nullptr;
  std::size_t size = 0;
  frame.write_to_buffer(".png", &data, &size, vips::VImage::option()->set("strip", true));
  // libvips allocates the buffer with GLib, so g_free releases it, also when building the string
  // throws.
  std::unique_ptr<void, decltype(&g_free)> owner(data, &g_free);
  return std::string(static_cast<const char*>(data), size);
}

}  // namespace

std::string grab_screen_png(Display* display, int screen) {
  const int width = DisplayWidth(display, screen);
  const int height = DisplayHeight(display, screen);
  XImage* image =
      XGetImage(display, RootWindow(display, screen), 0, 0, width, height, AllPlanes, ZPixmap);
  if (image == nullptr) throw Error("屏幕内容无法读取。");
  std::string rgb(static_cast<std::size_t>(width) * height * 3, '\0');
  const int rs = shift_of(image->red_mask), gs = shift_of(image->green_mask),
            bs = shift_of(image->blue_mask);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      // Rows follow each other without padding: at width 1920, x = 2 and y = 1 start at byte (1920
      // + 2) * 3 = 5766.
      char* out = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      // With a red mask of 0xFF0000, pixel 0x123456 gives 0x12.
      out[0] = static_cast<char>((pixel & image->red_mask) >> rs);
      out[1] = static_cast<char>((pixel & image->green_mask) >> gs);
      out[2] = static_cast<char>((pixel & image->blue_mask) >> bs);
    }
  }
  XDestroyImage(image);
  return encode_rgb_png(rgb, width, height);
}

}  // namespace velmar
