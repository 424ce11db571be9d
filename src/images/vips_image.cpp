#include "images/vips_image.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace velmar {
namespace {

using vips::VImage;

/// Worker threads per libvips pipeline. Tasks run many pipelines at once, so each one
/// gets a single thread: more add little speed and cost CPU time in coordination.
int pipeline_threads() { return 1; }

/// The loaders allowed to read user images; others (documents, vector images, raw
/// matrices, libvips' own files) are never run on outside bytes.
constexpr std::array<std::string_view, 7> kAllowedLoaders = {
    "VipsForeignLoadJpeg", "VipsForeignLoadPng",  "VipsForeignLoadWebp",  "VipsForeignLoadNsgif",
    "VipsForeignLoadTiff", "VipsForeignLoadHeif", "VipsForeignLoadMagick"};

/// The loader's base type name ("VipsForeignLoadPng" of "VipsForeignLoadPngBuffer").
std::string_view loader_base(std::string_view nickname) {
  for (std::string_view suffix : {"File", "Buffer", "Source"}) {
    if (nickname.size() > suffix.size() &&
        nickname.substr(nickname.size() - suffix.size()) == suffix) {
      return nickname.substr(0, nickname.size() - suffix.size());
    }
  }
  return nickname;
}

/// Checks that the sniffed loader may read the data; `head` holds its first bytes.
/// The general-purpose loader is allowed for BMP only.
void check_loader(const char* nickname, std::string_view head) {
  if (nickname == nullptr) {
    vips_error_clear();
    throw ImageError("无法识别的图片格式");
  }
  const std::string_view base = loader_base(nickname);
  if (std::find(kAllowedLoaders.begin(), kAllowedLoaders.end(), base) == kAllowedLoaders.end()) {
    throw ImageError("不支持的图片格式");
  }
  if (base == "VipsForeignLoadMagick" && head.substr(0, 2) != "BM") {
    throw ImageError("不支持的图片格式");
  }
}

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

/// The colour type of a PNG from its IHDR chunk (0 grey, 2 colour, 3 palette, 4 grey
/// with alpha, 6 colour with alpha), or -1 when `head` is no PNG header.
int png_colour_type(std::string_view head) {
  if (head.size() < 26 || head.substr(0, 8) != kPngSignature || head.substr(12, 4) != "IHDR") {
    return -1;
  }
  return static_cast<unsigned char>(head[25]);
}

AlphaSource alpha_source_of(const VImage& image, std::string_view head) {
  const bool has_alpha =
      image.bands() == 2 ||
      (image.bands() == 4 && image.interpretation() != VIPS_INTERPRETATION_CMYK) ||
      image.bands() > 4;
  if (!has_alpha) return AlphaSource::none;
  if (image.get_typeof("palette-bit-depth") != 0) return AlphaSource::palette_entry;
  const int colour_type = png_colour_type(head);
  if (colour_type == 0 || colour_type == 2) return AlphaSource::colour_key;
  return AlphaSource::alpha_channel;
}

int orientation_of(const VImage& image) {
  if (image.get_typeof(VIPS_META_ORIENTATION) == 0) return 1;
  const int value = image.get_int(VIPS_META_ORIENTATION);
  return value >= 1 && value <= 8 ? value : 1;
}

void check_pixel_count(const VImage& image) {
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(image.width()) * static_cast<std::uint64_t>(image.height());
  if (pixels > MAX_DECODE_PIXELS) throw ImageError("图片像素过多，已拒绝解码");
}

vips::VOption* load_options(ReadOrder order, int jpeg_shrink) {
  vips::VOption* options =
      VImage::option()
          ->set("access",
                order == ReadOrder::sequential ? VIPS_ACCESS_SEQUENTIAL : VIPS_ACCESS_RANDOM)
          ->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
  if (jpeg_shrink > 1) options->set("shrink", jpeg_shrink);
  return options;
}

/// Opens an image with `open`, refusing oversized images from the header alone; a
/// sequential read is turned into a random one when the image must be turned upright.
template <typename Open>
DecodedImage decode_with(Open open, std::string_view head, ReadOrder order, int jpeg_shrink) {
  ensure_vips_started();
  try {
    VImage header = open(ReadOrder::random, 1);
    check_pixel_count(header);
    DecodedImage decoded{header, alpha_source_of(header, head), orientation_of(header)};
    if (order == ReadOrder::sequential && decoded.orientation != 1) order = ReadOrder::random;
    // libvips aborts the process on a JPEG shrunk to nothing: keep every side at least 1.
    while (jpeg_shrink > 1 && (header.width() < jpeg_shrink || header.height() < jpeg_shrink)) {
      jpeg_shrink /= 2;
    }
    if (order != ReadOrder::random || jpeg_shrink > 1) {
      decoded.image = open(order, jpeg_shrink);
    }
    return decoded;
  } catch (const vips::VError& error) {
    vips_error_clear();
    throw ImageError(std::string("图片解码失败：") + error.what());
  }
}

std::string take_buffer(void* data, std::size_t size) {
  std::unique_ptr<void, decltype(&g_free)> owner(data, &g_free);
  return std::string(static_cast<const char*>(data), size);
}

std::string encode_with(const VImage& image, const char* suffix, vips::VOption* options) {
  try {
    void* data = nullptr;
    std::size_t size = 0;
    image.write_to_buffer(suffix, &data, &size, options);
    return take_buffer(data, size);
  } catch (const vips::VError& error) {
    vips_error_clear();
    throw ImageError(std::string("图片编码失败：") + error.what());
  }
}

/// 8-bit values of any band format: 16-bit keeps its high byte, others are clipped.
VImage to_uchar(const VImage& image) {
  if (image.format() == VIPS_FORMAT_UCHAR) return image;
  if (image.format() == VIPS_FORMAT_USHORT) {
    return image.cast(VIPS_FORMAT_UCHAR, VImage::option()->set("shift", true));
  }
  return image.cast(VIPS_FORMAT_UCHAR);
}

bool is_plain_colour_space(VipsInterpretation interpretation) {
  switch (interpretation) {
    case VIPS_INTERPRETATION_sRGB:
    case VIPS_INTERPRETATION_RGB:
    case VIPS_INTERPRETATION_RGB16:
    case VIPS_INTERPRETATION_B_W:
    case VIPS_INTERPRETATION_GREY16:
    case VIPS_INTERPRETATION_MULTIBAND:
      return true;
    default:
      return false;
  }
}

VImage as_srgb(const VImage& image) {
  return image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

}  // namespace

void ensure_vips_started() {
  static std::once_flag started;
  std::call_once(started, [] {
    if (VIPS_INIT("velmar") != 0) {
      vips_error_clear();
      throw ImageError("图像库启动失败");
    }
    // Failures are answered by each operation's fallback; libvips' own warnings about
    // damaged input are not shown.
    g_log_set_handler(
        "VIPS", G_LOG_LEVEL_WARNING, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {},
        nullptr);
    vips_cache_set_max(0);
    vips_cache_set_max_mem(0);
    vips_cache_set_max_files(0);
    vips_concurrency_set(pipeline_threads());
  });
}

DecodedImage decode_image_bytes(const std::string& bytes, ReadOrder order, int jpeg_shrink) {
  ensure_vips_started();
  const std::string_view head = std::string_view(bytes).substr(0, 64);
  const char* nickname = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
  check_loader(nickname, head);
  if (loader_base(nickname) != "VipsForeignLoadJpeg") jpeg_shrink = 1;
  return decode_with(
      [&](ReadOrder how, int shrink) {
        return VImage::new_from_buffer(bytes.data(), bytes.size(), "", load_options(how, shrink));
      },
      head, order, jpeg_shrink);
}

DecodedImage decode_image_file(const std::filesystem::path& path, ReadOrder order) {
  ensure_vips_started();
  std::string head(64, '\0');
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ImageError("无法打开图片文件");
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
  }
  const std::string name = path.string();
  const char* nickname = vips_foreign_find_load(name.c_str());
  check_loader(nickname, head);
  return decode_with(
      [&](ReadOrder how, int shrink) {
        return VImage::new_from_file(name.c_str(), load_options(how, shrink));
      },
      head, order, 1);
}

bool orientation_swaps_sides(int orientation) { return orientation >= 5 && orientation <= 8; }

VImage upright(const DecodedImage& decoded) {
  if (decoded.orientation == 1) return decoded.image;
  return decoded.image.autorot();
}

ColourAndAlpha split_colour_alpha(const VImage& image) {
  const int bands = image.bands();
  VImage colour = image;
  std::optional<VImage> alpha;
  if (image.interpretation() == VIPS_INTERPRETATION_CMYK && bands >= 4) {
    if (bands >= 5) alpha = to_uchar(image.extract_band(4));
    colour =
        image.extract_band(0, VImage::option()->set("n", 4)).colourspace(VIPS_INTERPRETATION_sRGB);
  } else {
    const bool has_alpha = bands == 2 || bands >= 4;
    if (has_alpha) {
      alpha = to_uchar(image.extract_band(bands - 1));
      colour = image.extract_band(0, VImage::option()->set("n", bands - 1));
    }
    if (!is_plain_colour_space(image.interpretation()) && colour.bands() >= 3) {
      colour = colour.colourspace(VIPS_INTERPRETATION_sRGB);
    }
  }
  colour = to_uchar(colour);
  if (colour.bands() < 3) {
    const VImage grey = colour.extract_band(0);
    colour = VImage::bandjoin(std::vector<VImage>{grey, grey, grey});
  } else if (colour.bands() > 3) {
    colour = colour.extract_band(0, VImage::option()->set("n", 3));
  }
  return {as_srgb(colour), alpha};
}

VImage composite_on_white(const ColourAndAlpha& parts) {
  if (!parts.alpha) return parts.colour;
  return as_srgb(
      parts.colour.bandjoin(*parts.alpha)
          .flatten(VImage::option()->set("background", std::vector<double>{255, 255, 255})));
}

VImage rgba_of(const ColourAndAlpha& parts) {
  if (parts.alpha) return as_srgb(parts.colour.bandjoin(*parts.alpha));
  return as_srgb(parts.colour.bandjoin_const({255}));
}

VImage resize_exact(const VImage& image, int width, int height) {
  const double hscale = static_cast<double>(width) / image.width();
  const double vscale = static_cast<double>(height) / image.height();
  const auto resize = [&](const VImage& in) {
    return in.resize(hscale, VImage::option()
                                 ->set("vscale", vscale)
                                 ->set("kernel", VIPS_KERNEL_LANCZOS3)
                                 ->set("gap", 0.0));
  };
  // The last band is alpha for grey or colour with alpha and for CMYK with alpha; the
  // fourth band of plain CMYK is black ink and must not weigh the others.
  const bool cmyk = image.interpretation() == VIPS_INTERPRETATION_CMYK;
  const bool has_alpha = image.bands() == 2 || (image.bands() == 4 && !cmyk) || image.bands() > 4;
  VImage out = has_alpha ? (resize(image.premultiply()).unpremultiply() + 0.5).cast(image.format())
                         : resize(image);
  if (out.width() != width || out.height() != height) {
    // Rounding of the scale can leave one pixel more or less; settle the exact size.
    out = out.gravity(VIPS_COMPASS_DIRECTION_NORTH_WEST, width, height,
                      VImage::option()->set("extend", VIPS_EXTEND_COPY));
  }
  return out.copy(VImage::option()->set("interpretation", image.interpretation()));
}

namespace {

/// Copies `bands`-byte pixels: out(x, y) = in(map(x, y)), in tiles that stay in cache.
template <int kBands>
void turn_pixels(const unsigned char* in, int in_width, int in_height, unsigned char* out,
                 bool clockwise) {
  const int out_width = in_height;
  const int out_height = in_width;
  constexpr int kTile = 32;
  for (int ty = 0; ty < out_height; ty += kTile) {
    for (int tx = 0; tx < out_width; tx += kTile) {
      const int y_end = std::min(out_height, ty + kTile);
      const int x_end = std::min(out_width, tx + kTile);
      for (int y = ty; y < y_end; ++y) {
        unsigned char* row = out + (static_cast<std::size_t>(y) * out_width + tx) * kBands;
        for (int x = tx; x < x_end; ++x, row += kBands) {
          // Clockwise: out(x, y) = in(y, H-1-x); anticlockwise: out(x, y) = in(W-1-y, x).
          const int sx = clockwise ? y : in_width - 1 - y;
          const int sy = clockwise ? in_height - 1 - x : x;
          std::memcpy(row, in + (static_cast<std::size_t>(sy) * in_width + sx) * kBands, kBands);
        }
      }
    }
  }
}

}  // namespace

VImage turn_quarter(const VImage& image, bool clockwise, std::vector<unsigned char>& storage) {
  const VImage in = image.format() == VIPS_FORMAT_UCHAR
                        ? image.copy_memory()
                        : image.cast(VIPS_FORMAT_UCHAR).copy_memory();
  const int bands = in.bands();
  if (bands < 1 || bands > 4) {
    return clockwise ? in.rot90() : in.rot270();
  }
  const auto* pixels = static_cast<const unsigned char*>(vips_image_get_data(in.get_image()));
  if (pixels == nullptr) throw ImageError("图片数据不可读");
  storage.resize(static_cast<std::size_t>(in.width()) * in.height() * bands);
  switch (bands) {
    case 1:
      turn_pixels<1>(pixels, in.width(), in.height(), storage.data(), clockwise);
      break;
    case 2:
      turn_pixels<2>(pixels, in.width(), in.height(), storage.data(), clockwise);
      break;
    case 3:
      turn_pixels<3>(pixels, in.width(), in.height(), storage.data(), clockwise);
      break;
    default:
      turn_pixels<4>(pixels, in.width(), in.height(), storage.data(), clockwise);
      break;
  }
  return VImage::new_from_memory(storage.data(), storage.size(), in.height(), in.width(), bands,
                                 VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", in.interpretation()));
}

VImage LanczosShrinker::resize(int width, int height) {
  const auto shrink_columns = [](const VImage& in, int rows) {
    if (rows == in.height()) return in;
    VImage out = in.reducev(static_cast<double>(in.height()) / rows,
                            VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3));
    if (out.height() != rows) {
      out = out.gravity(VIPS_COMPASS_DIRECTION_NORTH_WEST, out.width(), rows,
                        VImage::option()->set("extend", VIPS_EXTEND_COPY));
    }
    return out;
  };
  VImage across = source_;
  std::vector<unsigned char> back_pixels;
  if (width != source_.width()) {
    if (!turned_) turned_ = turn_quarter(source_, true, turned_pixels_);
    across = turn_quarter(shrink_columns(*turned_, width), false, back_pixels);
  }
  return shrink_columns(across, height)
      .copy(VImage::option()->set("interpretation", source_.interpretation()))
      .copy_memory();
}

std::string encode_jpeg(const VImage& image, int quality) {
  return encode_with(image, ".jpg",
                     VImage::option()
                         ->set("Q", quality)
                         ->set("optimize_coding", true)
                         ->set("interlace", false)
                         ->set("strip", true));
}

std::string encode_png(const VImage& image, bool optimise) {
  vips::VOption* options = VImage::option()->set("strip", true);
  if (optimise) {
    options->set("compression", 9)->set("filter", VIPS_FOREIGN_PNG_FILTER_ALL);
  }
  return encode_with(image, ".png", options);
}

std::string encode_webp(const VImage& image, int quality, int effort) {
  return encode_with(
      image, ".webp",
      VImage::option()->set("Q", quality)->set("effort", effort)->set("strip", true));
}

bool verify_encoded_image(const std::string& bytes) {
  try {
    const DecodedImage decoded = decode_image_bytes(bytes, ReadOrder::sequential);
    (void)decoded.image.avg();
    return true;
  } catch (const std::exception&) {
    vips_error_clear();
    return false;
  }
}

}  // namespace velmar
