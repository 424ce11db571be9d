#include "images/vips_image.h"

#include <sys/mman.h>
#include <vips/vector.h>
#include <webp/encode.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "images/orc_guard.h"

namespace velmar {
namespace {

using vips::VImage;

/// The largest factor by which one Lanczos pass of libvips shrinks a side: its reducers
/// take a bounded number of taps (six per unit of the factor, at most 2000).
constexpr double kMaxReduceFactor = 100.0;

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
  if (nickname == nullptr) throw ImageError("无法识别的图片格式");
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
  } catch (const vips::VError&) {
    throw ImageError("图片解码失败");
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
  } catch (const vips::VError&) {
    throw ImageError(std::string("图片编码失败（") + (suffix + 1) + "）");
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

/// `image` labelled sRGB; an image that already is stays itself (an image held in memory
/// then reaches the encoders without another copy).
VImage as_srgb(const VImage& image) {
  if (image.interpretation() == VIPS_INTERPRETATION_sRGB) return image;
  return image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

/// libvips 8.14, whose only calls into liborc's code memory are `orc_program_compile` and
/// `orc_program_free`. Other versions are not known to be covered by the guard.
bool libvips_reaches_orc_through_the_guarded_calls() {
  return vips_version(0) == 8 && vips_version(1) == 14;
}

/// Whether libvips' run-time compiled loops (orc) may run on many threads at once: libvips
/// is 8.14, its own switch (VIPS_NOVECTOR) has not turned them off, and a probe 8-bit
/// shrink with them on had its compiles pass through the guard of liborc's code memory
/// (orc_guard.h). Leaves them on. A build without the guard, a libvips that calls liborc
/// past it, or a folder where orc cannot map its code gives false: the loops are then left
/// off, which is only slower.
bool compiled_loops_are_guarded() {
  if (!libvips_reaches_orc_through_the_guarded_calls() || !vips_vector_isenabled()) return false;
  vips_vector_set_enabled(TRUE);
  const std::uint64_t before = orc_guarded_compiles();
  try {
    const VImage probe = VImage::black(8, 8);
    (void)probe.reducev(2.0, VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3)).avg();
  } catch (const vips::VError&) {
    return false;
  }
  return orc_guarded_compiles() > before;
}

}  // namespace

void ensure_vips_started() {
  static std::once_flag started;
  std::call_once(started, [] {
    // In the program, this first call loads libvips itself; a library that cannot be
    // loaded fails here like one that cannot start.
    int started_code = 0;
    try {
      started_code = VIPS_INIT("velmar");
    } catch (const Error& error) {
      throw ImageError(std::string("图像库启动失败：") + error.what());
    }
    if (started_code != 0) throw ImageError("图像库启动失败");
    // libvips keeps one error text for the whole process; task threads would read and
    // clear it under each other. Nothing is written to it from here on: each failure
    // is reported by the call that saw it.
    vips_error_freeze();
    // Failures are answered by each operation's fallback; libvips' own warnings about
    // damaged input are not shown.
    g_log_set_handler(
        "VIPS", G_LOG_LEVEL_WARNING, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {},
        nullptr);
    // No operation cache: each image passes once, and cached results would pin decoded
    // pixels. The run-time compiled loops do not rely on it: the guard of liborc's code
    // memory takes every compile and free one at a time, on whichever thread an operation
    // is built or dropped (a lock around whole pipelines would have needed it, as a cached
    // operation is dropped outside the pipeline that built it).
    vips_cache_set_max(0);
    vips_cache_set_max_mem(0);
    vips_cache_set_max_files(0);
    vips_concurrency_set(pipeline_threads());
    // Here, before any other thread can reach libvips.
    vips_vector_set_enabled(compiled_loops_are_guarded() ? TRUE : FALSE);
  });
}

bool compiled_loops_on() {
  ensure_vips_started();
  return vips_vector_isenabled() != FALSE;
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
  // Pure Lanczos resampling; a side shrunk beyond the reducers' reach is first shrunk by
  // a whole factor with a box filter (libvips' default gap), the rest by Lanczos.
  const bool within_reach = 1.0 / hscale <= kMaxReduceFactor && 1.0 / vscale <= kMaxReduceFactor;
  const auto resize = [&](const VImage& in) {
    vips::VOption* options =
        VImage::option()->set("vscale", vscale)->set("kernel", VIPS_KERNEL_LANCZOS3);
    if (within_reach) options->set("gap", 0.0);
    return in.resize(hscale, options);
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

/// The rows of the bands a block is turned in: the band's rows are read side by side, and
/// the tile of kTurnTile × kTurnTile pixels at hand and its output rows stay in the
/// first-level cache together.
constexpr int kTurnTile = 16;

/// Turns a block of `width` × `height` pixels of `kBands` bytes a quarter into `dst`
/// (`height` × `width`, rows `dst_stride` bytes apart): clockwise, pixel (x, y) lands
/// at (height − 1 − y, x); anticlockwise at (y, width − 1 − x). The block is taken in
/// bands of kTurnTile rows, column by column; each column's part of an output row is
/// gathered first and written as one run.
template <int kBands>
void turn_block(const unsigned char* src, std::size_t src_stride, int width, int height,
                bool clockwise, unsigned char* dst, std::size_t dst_stride) {
  unsigned char run[kTurnTile * kBands];
  for (int ty = 0; ty < height; ty += kTurnTile) {
    const int rows = std::min(kTurnTile, height - ty);
    const unsigned char* band = src + static_cast<std::size_t>(ty) * src_stride;
    const std::size_t out_column =
        static_cast<std::size_t>(clockwise ? height - ty - rows : ty) * kBands;
    for (int x = 0; x < width; ++x) {
      const unsigned char* column = band + static_cast<std::size_t>(x) * kBands;
      if (rows == kTurnTile) {
        for (int y = 0; y < kTurnTile; ++y) {
          const int at = clockwise ? kTurnTile - 1 - y : y;
          std::memcpy(run + at * kBands, column + static_cast<std::size_t>(y) * src_stride, kBands);
        }
      } else {
        for (int y = 0; y < rows; ++y) {
          const int at = clockwise ? rows - 1 - y : y;
          std::memcpy(run + at * kBands, column + static_cast<std::size_t>(y) * src_stride, kBands);
        }
      }
      const int out_row = clockwise ? x : width - 1 - x;
      std::memcpy(dst + static_cast<std::size_t>(out_row) * dst_stride + out_column, run,
                  static_cast<std::size_t>(rows) * kBands);
    }
  }
}

/// `turn_block` for one to four bands.
void turn_block(int bands, const unsigned char* src, std::size_t src_stride, int width, int height,
                bool clockwise, unsigned char* dst, std::size_t dst_stride) {
  switch (bands) {
    case 1:
      return turn_block<1>(src, src_stride, width, height, clockwise, dst, dst_stride);
    case 2:
      return turn_block<2>(src, src_stride, width, height, clockwise, dst, dst_stride);
    case 3:
      return turn_block<3>(src, src_stride, width, height, clockwise, dst, dst_stride);
    default:
      return turn_block<4>(src, src_stride, width, height, clockwise, dst, dst_stride);
  }
}

/// Whether `width` × `height` can be reached from `source` by column passes.
bool column_passes_reach(const VImage& source, int width, int height) {
  return source.width() <= kMaxReduceFactor * width && source.height() <= kMaxReduceFactor * height;
}

/// Shrinks `in` along its columns to `rows` rows with the Lanczos kernel (lazily).
VImage shrink_columns(const VImage& in, int rows) {
  if (rows == in.height()) return in;
  VImage out = in.reducev(static_cast<double>(in.height()) / rows,
                          VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3));
  if (out.height() != rows) {
    out = out.gravity(VIPS_COMPASS_DIRECTION_NORTH_WEST, out.width(), rows,
                      VImage::option()->set("extend", VIPS_EXTEND_COPY));
  }
  return out;
}

/// The second pass of a column-pass shrink: `across` shrunk along its columns to
/// `height` rows, with `interpretation`, computed into memory.
VImage finish_shrink(const VImage& across, int height, VipsInterpretation interpretation) {
  return computed_in_memory(
      shrink_columns(across, height).copy(VImage::option()->set("interpretation", interpretation)));
}

}  // namespace

namespace {

/// Pages taken straight from the system for one image buffer.
struct Pages {
  void* data;
  std::size_t size;
};

void release_pages(gpointer pages) {
  auto* owned = static_cast<Pages*>(pages);
  munmap(owned->data, owned->size);
  delete owned;
}

}  // namespace

WritableImage new_writable_image(int width, int height, int bands,
                                 VipsInterpretation interpretation) {
  ensure_vips_started();
  const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                           static_cast<std::size_t>(bands);
  // The buffer's pages come from the system and go back to it with the image. From the
  // allocator, freeing an image-sized block raises its threshold for new mappings to
  // that size, and the blocks of the next images would then stay in its heaps.
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) throw ImageError("图片内存不足");
  auto* pages = new Pages{data, size};
  VipsImage* raw = vips_image_new_from_memory(data, size, width, height, bands, VIPS_FORMAT_UCHAR);
  if (raw == nullptr) {
    release_pages(pages);
    throw ImageError("图片内存不足");
  }
  g_object_set_data_full(G_OBJECT(raw), "velmar-pages", pages, &release_pages);
  raw->Type = interpretation;
  return {VImage(raw, vips::STEAL), static_cast<unsigned char*>(data)};
}

namespace {

/// Whether the pixels of `image` are already held in memory (asking libvips for them
/// would compute a pipeline in full).
bool held_in_memory(const VImage& image) {
  const VipsImage* raw = image.get_image();
  switch (raw->dtype) {
    case VIPS_IMAGE_SETBUF:
    case VIPS_IMAGE_SETBUF_FOREIGN:
    case VIPS_IMAGE_MMAPIN:
    case VIPS_IMAGE_MMAPINRW:
      return raw->data != nullptr;
    default:
      return false;
  }
}

}  // namespace

VImage computed_in_memory(const VImage& image) {
  if (held_in_memory(image) && image.format() == VIPS_FORMAT_UCHAR) return image;
  const VImage in = image.format() == VIPS_FORMAT_UCHAR ? image : image.cast(VIPS_FORMAT_UCHAR);
  const std::size_t row_bytes = static_cast<std::size_t>(in.width()) * in.bands();
  const WritableImage out =
      new_writable_image(in.width(), in.height(), in.bands(), in.interpretation());
  for_each_strip(in, [&](const unsigned char* rows, std::size_t stride, int top, int count) {
    for (int y = 0; y < count; ++y) {
      std::memcpy(out.pixels + static_cast<std::size_t>(top + y) * row_bytes,
                  rows + static_cast<std::size_t>(y) * stride, row_bytes);
    }
  });
  return out.image;
}

namespace {

/// `in` (8-bit, one to four bands) turned a quarter into `out`, which holds
/// `in.height()` × `in.width()` pixels. A strip of rows from `top` fills a run of
/// columns in every output row: from the right for a clockwise turn, from the left for
/// an anticlockwise one.
void turn_into(const VImage& in, bool clockwise, unsigned char* out) {
  const int bands = in.bands();
  const int width = in.width();
  const int height = in.height();
  const std::size_t out_stride = static_cast<std::size_t>(height) * bands;
  for_each_strip(in, [&](const unsigned char* rows, std::size_t stride, int top, int count) {
    const std::size_t column = static_cast<std::size_t>(clockwise ? height - top - count : top);
    turn_block(bands, rows, stride, width, count, clockwise, out + column * bands, out_stride);
  });
}

/// `image` as 8-bit values; a band count the turns cannot take is left to libvips.
VImage as_uchar_for_turn(const VImage& image) {
  return image.format() == VIPS_FORMAT_UCHAR ? image : image.cast(VIPS_FORMAT_UCHAR);
}

/// `image` turned a quarter into a new image of its own memory, with `interpretation`.
VImage turned_image(const VImage& image, bool clockwise, VipsInterpretation interpretation) {
  const VImage in = as_uchar_for_turn(image);
  if (in.bands() < 1 || in.bands() > 4) {
    return computed_in_memory((clockwise ? in.rot90() : in.rot270())
                                  .copy(VImage::option()->set("interpretation", interpretation)));
  }
  const WritableImage out = new_writable_image(in.height(), in.width(), in.bands(), interpretation);
  turn_into(in, clockwise, out.pixels);
  return out.image;
}

}  // namespace

VImage turn_quarter(const VImage& image, bool clockwise, TurnStorage& storage) {
  const VImage in = as_uchar_for_turn(image);
  const int bands = in.bands();
  if (bands < 1 || bands > 4) {
    return clockwise ? in.rot90() : in.rot270();
  }
  const std::size_t size = static_cast<std::size_t>(in.width()) * in.height() * bands;
  if (storage.size() < size) storage.resize(size);
  turn_into(in, clockwise, storage.data());
  return VImage::new_from_memory(storage.data(), size, in.height(), in.width(), bands,
                                 VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", in.interpretation()));
}

VImage LanczosShrinker::resize(int width, int height) {
  if (!column_passes_reach(source_, width, height)) {
    return computed_in_memory(resize_exact(source_, width, height));
  }
  VImage across = source_;
  if (width != source_.width()) {
    if (!turned_) turned_ = turn_quarter(source_, true, turned_pixels_);
    across = turn_quarter(shrink_columns(*turned_, width), false, back_pixels_);
  }
  return finish_shrink(across, height, source_.interpretation());
}

VImage lanczos_shrink(const VImage& image, int width, int height) {
  // The vertical pass streams the image as it arrives; only its result is turned, for
  // the horizontal pass, and turned back into the result's own memory.
  if (!column_passes_reach(image, width, height)) {
    return computed_in_memory(resize_exact(image, width, height));
  }
  const VipsInterpretation interpretation = image.interpretation();
  const VImage down = shrink_columns(image, height);
  if (width == image.width()) {
    return computed_in_memory(down.copy(VImage::option()->set("interpretation", interpretation)));
  }
  const VImage turned = turned_image(down, true, interpretation);
  return turned_image(shrink_columns(turned, width), false, interpretation);
}

std::string encode_jpeg(const VImage& image, int quality) {
  return encode_with(image, ".jpg",
                     VImage::option()
                         ->set("Q", quality)
                         ->set("optimize_coding", true)
                         ->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON)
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

namespace {

/// Owns a libwebp picture.
struct PictureFree {
  void operator()(WebPPicture* picture) const { WebPPictureFree(picture); }
};

/// Owns the output of libwebp's memory writer.
struct WriterClear {
  void operator()(WebPMemoryWriter* writer) const { WebPMemoryWriterClear(writer); }
};

}  // namespace

std::string encode_webp(const VImage& image, int quality, int effort) {
  // libwebp is called here on the calling thread, with the settings libvips would give
  // it (the default preset at this quality, the method, alpha at full quality), on the
  // pixels in memory: no frame copy, and the encoder's memory comes from this thread's
  // heap, where the pipeline's own buffers were just freed. Anything but 8-bit RGB or
  // RGBA is converted first, alpha kept.
  const bool rgb_or_rgba = image.format() == VIPS_FORMAT_UCHAR &&
                           (image.bands() == 3 || image.bands() == 4) &&
                           image.interpretation() != VIPS_INTERPRETATION_CMYK;
  VImage ready = image;
  if (!rgb_or_rgba) {
    const ColourAndAlpha parts = split_colour_alpha(image);
    ready = parts.alpha ? rgba_of(parts) : parts.colour;
  }
  const VImage in = computed_in_memory(ready);
  WebPConfig config;
  if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, static_cast<float>(quality))) {
    throw ImageError("图片编码失败（webp）");
  }
  config.method = effort;
  config.alpha_quality = 100;
  if (!WebPValidateConfig(&config)) throw ImageError("图片编码失败（webp）");
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) throw ImageError("图片编码失败（webp）");
  picture.width = in.width();
  picture.height = in.height();
  const std::unique_ptr<WebPPicture, PictureFree> picture_owner(&picture);
  const auto* pixels = static_cast<const std::uint8_t*>(vips_image_get_data(in.get_image()));
  const int stride = in.width() * in.bands();
  const bool imported = in.bands() == 4 ? WebPPictureImportRGBA(&picture, pixels, stride)
                                        : WebPPictureImportRGB(&picture, pixels, stride);
  if (!imported) throw ImageError("图片内存不足");
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  const std::unique_ptr<WebPMemoryWriter, WriterClear> writer_owner(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  if (!WebPEncode(&config, &picture)) throw ImageError("图片编码失败（webp）");
  return std::string(reinterpret_cast<const char*>(writer.mem), writer.size);
}

bool verify_encoded_image(const std::string& bytes) {
  try {
    const DecodedImage decoded = decode_image_bytes(bytes, ReadOrder::sequential);
    (void)decoded.image.avg();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace velmar
