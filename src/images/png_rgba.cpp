#include "images/png_rgba.h"

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>

#include "images/vips_image.h"

namespace velmar {

namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

}  // namespace

bool is_png_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  char head[sizeof kSignature] = {};
  if (!in.read(head, sizeof head)) return false;
  return std::equal(std::begin(kSignature), std::end(kSignature),
                    reinterpret_cast<const unsigned char*>(head));
}

PixelBuffer read_png_rgba(const std::filesystem::path& file) {
  const std::unique_ptr<std::FILE, decltype(&std::fclose)> stream(std::fopen(file.c_str(), "rb"),
                                                                  &std::fclose);
  if (!stream) throw ImageError("图片无法打开");
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_stdio(&image, stream.get()) == 0) {
    png_image_free(&image);
    throw ImageError("图片解码失败");
  }
  if (static_cast<std::uint64_t>(image.width) * image.height > MAX_DECODE_PIXELS) {
    png_image_free(&image);
    throw ImageError("图片像素过多");
  }
  image.format = PNG_FORMAT_RGBA;
  PixelBuffer out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.bands = 4;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  // A truncated or damaged file fails here; warnings (e.g. a bad checksum of an ancillary
  // chunk) still give the pixels.
  if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    throw ImageError("图片解码失败");
  }
  return out;
}

}  // namespace velmar
