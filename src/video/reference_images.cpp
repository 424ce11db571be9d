/*
 * Turns a product group's image files into something a video service can read: public addresses
 * for the whole group, or an inline data URI for one image. The address path fixes the order,
 * checks its length, then walks it once; a cache hit supplies the address, while a miss is encoded
 * as JPEG and uploaded before its address is stored. Both result lists grow together, so an
 * address and its path share an index, and that index plus one is the number in the @Image label.
 * The data URI path sends the file's own bytes without re-encoding.
 */
#include "video/reference_images.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vips/vips8>

#include "base/atomic_file.h"
#include "base/hash.h"
#include "base/path_text.h"
#include "base/text.h"
#include "base/values.h"
#include "image_client/public_urls.h"
#include "images/vips_image.h"
#include "records/file_names.h"

namespace velmar {

namespace fs = std::filesystem;

namespace {

// From 88 the qualities tried are 88, 82, 76 and 70. The floor is tested before the subtraction,
// so a start of 75 still steps once, to 69.
constexpr int kQualityStep = 6;
constexpr int kQualityFloor = 70;
constexpr double kShrink = 0.82;
// Tested before each shrink, so the final picture can be smaller than this: 1411 is still above it
// and becomes 1157.
constexpr int kNoShrinkAtOrBelow = 1280;

std::string file_name_of(const fs::path& path) { return path_text(path.filename()); }

/// A file's name as lines and messages for people show it.
std::string shown_name_of(const fs::path& path) { return display_path_text(path.filename()); }

std::string encode_progressive(const vips::VImage& image, int quality) {
  try {
    void* data = nullptr;
    std::size_t size = 0;
    image.write_to_buffer(".jpg", &data, &size,
                          vips::VImage::option()
                              ->set("Q", quality)
                              ->set("optimize_coding", true)
                              ->set("interlace", true)
                              ->set("strip", true));
    std::string bytes(static_cast<const char*>(data), size);
    // libvips allocates the buffer with GLib's allocator, so g_free has to release it once the
    // bytes are copied.
    g_free(data);
    return bytes;
  } catch (const vips::VError& error) {
    // libvips collects messages in one shared buffer; the exception already holds its text, and
    // clearing keeps that text out of later errors.
    vips_error_clear();
    throw ImageError(std::string("图片编码失败：") + error.what());
  }
}

vips::VImage fitted(const vips::VImage& image, int max_side) {
  const int longer = std::max(image.width(), image.height());
  if (longer <= max_side) return image;
  const double scale = static_cast<double>(max_side) / longer;
  const int width = std::max(1, static_cast<int>(std::lround(image.width() * scale)));
  const int height = std::max(1, static_cast<int>(std::lround(image.height() * scale)));
  // The longer side is set to max_side itself, not to a rounded product: 2600 × 1300 with 2560
  // gives 2560 × 1280.
  return resize_exact(image, image.width() >= image.height() ? max_side : width,
                      image.height() > image.width() ? max_side : height);
}

// Judges by the suffix alone, never by the contents; an empty result means an unsupported type.
std::string mime_of(const fs::path& path) {
  const std::string suffix = to_lower(path_text(path.extension()));
  if (suffix == ".png") return "image/png";
  if (suffix == ".jpg" || suffix == ".jpeg") return "image/jpeg";
  if (suffix == ".webp") return "image/webp";
  return "";
}

}  // namespace

std::string reference_cache_key(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(fs::absolute(path), ec);
  // This fallback only tidies the path as text, so links stay unresolved and two routes to one
  // file may get different keys.
  if (ec) resolved = fs::absolute(path).lexically_normal();
  return path_text(resolved);
}

std::vector<fs::path> reference_upload_order(const fs::path& main_path,
                                             const std::vector<fs::path>& all_paths) {
  std::vector<fs::path> order{main_path};
  for (const fs::path& path : all_paths) {
    // Another spelling of the main image passes this test and takes a position of its own; the
    // cache key later recognises it as the same file.
    if (path != main_path) order.push_back(path);
  }
  return order;
}

ReferenceUrls _video_freeimage_reference_urls(const fs::path& main_path,
                                              const std::vector<fs::path>& all_paths,
                                              const VideoEmit& emit, int max_video_refs,
                                              ReferenceUrlCache* url_cache,
                                              const VideoSeams& seams) {
  ReferenceUrls result;
  const std::vector<fs::path> order = reference_upload_order(main_path, all_paths);
  // The comparison is signed, so a negative maximum counts as exceeded instead of becoming a huge
  // unsigned number; the loop then starts at 0 and names every image.
  if (static_cast<long long>(order.size()) > max_video_refs) {
    std::vector<std::string> surplus;
    for (std::size_t i = static_cast<std::size_t>(std::max(max_video_refs, 0)); i < order.size();
         ++i) {
      surplus.push_back(shown_name_of(order[i]));
    }
    throw Error("当前视频模型最多支持 " + std::to_string(max_video_refs) + " 张参考图，本组共有 " +
                std::to_string(order.size()) + " 张；超出上限：" + join(surplus, "、") + "。");
  }
  const VideoServices services = seams.current_services();
  const VideoTimeouts& t = seams.timeouts;
  // Sets the upload timeouts on a copy of each request. It holds seams by reference, so it must
  // not outlive this call.
  const HttpSender send = [&seams, &t](const HttpRequest& request) {
    HttpRequest timed = request;
    timed.connect_timeout = t.upload_connect;
    timed.read_timeout = t.upload_read;
    return seams.send(timed);
  };
  for (std::size_t i = 0; i < order.size(); ++i) {
    const fs::path& path = order[i];
    const std::string name = shown_name_of(path);
    const std::string label = "@Image" + std::to_string(i + 1);
    const std::string key = reference_cache_key(path);
    if (url_cache != nullptr) {
      const auto cached = url_cache->find(key);
      if (cached != url_cache->end()) {
        result.urls.push_back(cached->second);
        result.ordered_paths.push_back(path);
        if (emit) emit("复用已上传参考图 " + label + "：" + name);
        continue;
      }
    }
    std::string jpeg;
    try {
      jpeg = _sd7_jpeg_bytes(path);
    } catch (const std::exception& error) {
      throw Error("参考图转JPG失败：" + name + " · " + error.what(), std::current_exception());
    }
    const long long kb =
        static_cast<long long>(round_half_even(static_cast<double>(jpeg.size()) / 1024.0));
    if (emit) emit("上传参考图 " + label + "：" + name + " → JPG " + std::to_string(kb) + "KB");
    PublicImageUpload upload;
    upload.upload_url = services.upload_url;
    upload.api_key = services.freeimage_api_key;
    upload.display_name = name;
    upload.file_name = safe_name(file_name_stem(file_name_of(path))) + ".jpg";
    // The move gives the bytes away, so the size for the log line has to be taken earlier.
    upload.jpeg_bytes = std::move(jpeg);
    upload.send = send;
    std::string address = upload_public_image(upload);
    // Stored only after the upload has returned: a failed one leaves no entry, while images
    // uploaded earlier in the call stay cached.
    if (url_cache != nullptr) (*url_cache)[key] = address;
    result.urls.push_back(std::move(address));
    result.ordered_paths.push_back(path);
  }
  return result;
}

Sd7Jpeg sd7_jpeg_encode(const fs::path& path, int max_side, int quality, std::size_t max_bytes) {
  const DecodedImage decoded = decode_image_file(path, ReadOrder::random);
  // The picture is turned upright here because the encoder strips metadata, and the orientation
  // tag goes with it.
  vips::VImage picture = composite_on_white(split_colour_alpha(upright(decoded)));
  // libvips evaluates lazily; rendering into memory once keeps each pass of the loop from
  // repeating the decoding and resizing.
  picture = fitted(picture, max_side).copy_memory();
  Sd7Jpeg out;
  out.quality = quality;
  for (;;) {
    out.bytes = encode_progressive(picture, out.quality);
    ++out.encodes;
    out.width = picture.width();
    out.height = picture.height();
    if (out.bytes.size() <= max_bytes) return out;
    if (out.quality > kQualityFloor) {
      out.quality -= kQualityStep;
      continue;
    }
    // Quality and size are both exhausted here, so the last encoding is returned even if it is
    // larger than max_bytes.
    if (std::max(picture.width(), picture.height()) <= kNoShrinkAtOrBelow) return out;
    const int width = std::max(1, static_cast<int>(picture.width() * kShrink));
    const int height = std::max(1, static_cast<int>(picture.height() * kShrink));
    picture = resize_exact(picture, width, height).copy_memory();
  }
}

std::string _sd7_jpeg_bytes(const fs::path& path, int max_side, int quality,
                            std::size_t max_bytes) {
  return sd7_jpeg_encode(path, max_side, quality, max_bytes).bytes;
}

std::string _video_image_data_uri(const fs::path& path) {
  const std::string name = shown_name_of(path);
  // Tested before reading, so an oversized file is not loaded. Exactly 26214400 bytes pass and
  // become 34952536 base64 characters.
  if (fs::file_size(path) > VIDEO_DATA_URI_MAX_BYTES) throw Error("参考图超过25MB：" + name);
  const std::string mime = mime_of(path);
  if (mime.empty()) throw Error("视频参考图仅支持 png/jpg/webp：" + name);
  return "data:" + mime + ";base64," + base64_encode(read_file_bytes(path));
}

}  // namespace velmar
