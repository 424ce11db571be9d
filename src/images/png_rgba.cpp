#include "images/png_rgba.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "images/vips_image.h"

namespace velmar {

namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

/// Whether the stream starts with the PNG signature; it is read from its start either way.
bool starts_with_signature(std::FILE* stream) {
  unsigned char head[sizeof kSignature] = {};
  const bool png = std::fread(head, 1, sizeof head, stream) == sizeof head &&
                   std::equal(std::begin(kSignature), std::end(kSignature), head);
  std::rewind(stream);
  return png;
}

using File = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

File open_file(const std::filesystem::path& file) {
  return File(std::fopen(file.c_str(), "rb"), &std::fclose);
}

PixelBuffer decode(std::FILE* stream) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_stdio(&image, stream) == 0) {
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

}  // namespace

PixelBuffer read_png_rgba(const std::filesystem::path& file) {
  const File stream = open_file(file);
  if (!stream) throw ImageError("图片无法打开");
  return decode(stream.get());
}

std::optional<PixelBuffer> read_if_png(const std::filesystem::path& file) {
  const File stream = open_file(file);
  if (!stream || !starts_with_signature(stream.get())) return std::nullopt;
  return decode(stream.get());
}

}  // namespace velmar
