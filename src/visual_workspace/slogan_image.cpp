/*
 * Reads a picture file, scales it into a box with its aspect ratio kept, and turns the result into
 * a toolkit image. Decoding and resizing work on a plain pixel buffer; the interpreter comes in at
 * the last step.
 */
#include "visual_workspace/slogan_image.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "base/errors.h"
#include "images/rgba_resize.h"
#include "images/thumbnail_crop.h"

namespace velmar {

SloganSize fit_slogan_size(SloganSize image, SloganSize box) {
  if (image.width <= 0 || image.height <= 0) return {};
  // A 300 x 100 image in the 148 x 170 box gets min(0.493, 1.7) and becomes 148 x 49.
  const double scale = std::min(static_cast<double>(box.width) / image.width,
                                static_cast<double>(box.height) / image.height);
  const auto side = [&](int pixels, int limit) {
    // The lower bound keeps a very thin image one pixel wide; std::clamp needs a limit of at least
    // 1.
    return std::clamp(static_cast<int>(std::lround(pixels * scale)), 1, limit);
  };
  return {side(image.width, box.width), side(image.height, box.height)};
}

int slogan_box_height(int room) { return std::clamp(room, 1, kSloganBoxHeight); }

PixelBuffer fitted_slogan(const std::filesystem::path& file, int box_height) {
  try {
    const PixelBuffer rgba = picture_rgba(file);
    const SloganSize size =
        fit_slogan_size({rgba.width, rgba.height}, {kSloganBoxWidth, box_height});
    if (size.width == 0) throw Error("图片尺寸为零");
    return resize_rgba(rgba, size.width, size.height);
  } catch (const Error&) {
    // An Error already carries its reason, so it passes on without the prefix.
    throw;
  } catch (const std::exception& error) {
    throw Error(std::string("无法读取图片：") + error.what());
  }
}

tk::PhotoImage load_slogan_photo(tk::Interp& interp, const std::filesystem::path& file,
                                 int box_height) {
  const PixelBuffer fitted = fitted_slogan(file, box_height);
  return tk::PhotoImage::from_rgba(interp, fitted.width, fitted.height, fitted.pixels.data());
}

}  // namespace velmar
