#include "visual_workspace/slogan_image.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "base/errors.h"
#include "images/vips_image.h"

namespace velmar {

SloganSize fit_slogan_size(SloganSize image, SloganSize box) {
  if (image.width <= 0 || image.height <= 0) return {};
  const double scale = std::min(static_cast<double>(box.width) / image.width,
                                static_cast<double>(box.height) / image.height);
  const auto side = [&](int pixels, int limit) {
    return std::clamp(static_cast<int>(std::lround(pixels * scale)), 1, limit);
  };
  return {side(image.width, box.width), side(image.height, box.height)};
}

tk::PhotoImage load_slogan_photo(tk::Interp& interp, const std::filesystem::path& file) {
  try {
    ensure_vips_started();
    DecodedImage decoded = decode_image_file(file, ReadOrder::random);
    vips::VImage rgba = rgba_of(split_colour_alpha(upright(decoded)));
    const SloganSize size = fit_slogan_size({rgba.width(), rgba.height()});
    if (size.width == 0) throw Error("图片尺寸为零");
    rgba = resize_exact(rgba, size.width, size.height);
    std::size_t length = 0;
    const std::unique_ptr<void, decltype(&g_free)> pixels(rgba.write_to_memory(&length), &g_free);
    if (length != static_cast<std::size_t>(size.width) * size.height * 4)
      throw Error("图片像素数据不完整");
    return tk::PhotoImage::from_rgba(interp, size.width, size.height,
                                     static_cast<const std::uint8_t*>(pixels.get()));
  } catch (const Error&) {
    throw;
  } catch (const std::exception& error) {
    throw Error(std::string("无法读取图片：") + error.what());
  }
}

}  // namespace velmar
