#pragma once

// Reference images for the video services: a product group's images re-encoded as JPEG
// (upright, on white, longest side at most 2560 pixels, then lower quality and smaller size
// until at most 8 MiB) and uploaded to the public image host in a fixed order, main image
// first, with a run-wide cache so that an image goes up once per run; and the data-URI form
// of one image for services that take it inline.
// Thread rule: runs on the calling worker thread; the cache belongs to one run and is used
// from that run's thread only. The encoding and the data URI share no state.

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "video/services.h"

namespace velmar {

/// Absolute, resolved image path text to the public address the host returned for it.
using ReferenceUrlCache = std::map<std::string, std::string>;

/// The addresses of one group and the images they belong to, position for position.
struct ReferenceUrls {
  std::vector<std::string> urls{};
  std::vector<std::filesystem::path> ordered_paths{};
};

/// The cache key of an image: its path made absolute with links and relative parts resolved.
std::string reference_cache_key(const std::filesystem::path& path);

/// The upload order: `main_path`, then the entries of `all_paths` other than it (compared
/// as given), repeats kept.
std::vector<std::filesystem::path> reference_upload_order(
    const std::filesystem::path& main_path, const std::vector<std::filesystem::path>& all_paths);

/// Uploads the group's images in upload order and returns their https addresses. Fails
/// before anything else when the order holds more than `max_video_refs` images ("当前视频模型
/// 最多支持 <max> 张参考图，本组共有 <n> 张；超出上限：<names>。"); an image whose key is in
/// `url_cache` is reused ("复用已上传参考图 @Image<n>：<name>"), any other is re-encoded
/// ("参考图转JPG失败：<name> · <error>") and uploaded ("上传参考图 @Image<n>：<name> → JPG
/// <KB>KB"; failures "Freeimage上传失败：<name> · …"), its address then cached. Each <name> is
/// the file name through the display conversion; the host gets the name's own text. The
/// access key is read once per call.
ReferenceUrls _video_freeimage_reference_urls(const std::filesystem::path& main_path,
                                              const std::vector<std::filesystem::path>& all_paths,
                                              const VideoEmit& emit, int max_video_refs = 5,
                                              ReferenceUrlCache* url_cache = nullptr,
                                              const VideoSeams& seams = {});

/// One re-encoding with the facts of its last encoding.
struct Sd7Jpeg {
  std::string bytes{};
  int encodes = 0;
  int quality = 0;
  int width = 0;
  int height = 0;
};

/// The re-encoding with its facts (see `_sd7_jpeg_bytes`).
Sd7Jpeg sd7_jpeg_encode(const std::filesystem::path& path, int max_side = 2560, int quality = 88,
                        std::size_t max_bytes = 8388608);

/// The image at `path` as JPEG bytes: upright by its EXIF tag, transparency on white,
/// shrunk into `max_side` × `max_side` (Lanczos, never enlarged), encoded with optimised
/// tables and progressive scan at `quality`, then 6 lower while above 70, then at 0.82 of
/// the size per step until the encoding is at most `max_bytes` or the longer side is at most
/// 1280. An undecodable file fails with the image codec's error.
std::string _sd7_jpeg_bytes(const std::filesystem::path& path, int max_side = 2560,
                            int quality = 88, std::size_t max_bytes = 8388608);

/// The largest file `_video_image_data_uri` inlines.
inline constexpr std::uintmax_t VIDEO_DATA_URI_MAX_BYTES = 26214400;

/// "data:<type>;base64,<the whole file>" for a .png, .jpg, .jpeg or .webp file (suffix in
/// any case); fails with "参考图超过25MB：<name>" (tested first) or "视频参考图仅支持
/// png/jpg/webp：<name>", <name> through the display conversion.
std::string _video_image_data_uri(const std::filesystem::path& path);

}  // namespace velmar
