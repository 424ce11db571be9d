#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"

namespace velmar {

// Upload copies of reference images and the encodings with which a file is put into a
// request.

/// The JPEG qualities tried at each size step, best first.
inline constexpr std::array<int, 10> UPLOAD_QUALITY_LADDER = {88, 82, 76, 70, 64,
                                                              58, 52, 46, 40, 35};
/// Factor of the longer-side limit from one size step to the next.
inline constexpr double UPLOAD_DOWNSCALE_FACTOR = 0.85;

/// The limits of the longer side of the upload copy's size steps, in the order they are
/// tried: `longest` itself, then each limit times 0.85 (cut to whole pixels) but not
/// below UPLOAD_IMAGE_MIN_SIDE, ending with the first limit at or below it. A longest
/// side of 512 or less gives that side alone.
std::vector<int> upload_size_limits(int longest);

/// The path of the upload copy number `index` in `temp_dir`: "ref_01_upload.jpg" for 1
/// (at least two digits).
std::filesystem::path upload_copy_path(const std::filesystem::path& temp_dir, int index);

/// The start of the failure text for a reference that is no readable image; the file
/// name follows.
inline constexpr std::string_view UNREADABLE_REFERENCE_TEXT = "参考图无法读取，未发送请求：";

/// A reference that is no readable image (UNREADABLE_REFERENCE_TEXT and the file name):
/// nothing was sent, and no new attempt can cure it.
class UnreadableReference : public Error {
 public:
  using Error::Error;
};

/// An upright JPEG copy of `src` in `temp_dir` that aims at UPLOAD_IMAGE_MAX_BYTES:
/// transparency composited over white; at each size step (the longer side from its
/// full length down by 0.85 to UPLOAD_IMAGE_MIN_SIDE) the first quality of the ladder
/// that fits is taken; below that the copy at quality 35 is kept whatever its size.
/// Returns the copy's path. When no verified copy could be written, returns `src` itself
/// if it decodes completely as an image, and otherwise throws UnreadableReference: a request
/// never carries a part that is no image (an empty file, other bytes, a truncated image, too
/// many pixels). The copy is
/// the same as trying every quality and size in order; it is found with fewer encodings
/// and resamplings, because a copy's size falls with its quality and with its size step.
std::filesystem::path compress_image_to_jpg_under_200k(const std::filesystem::path& src,
                                                       const std::filesystem::path& temp_dir,
                                                       int index = 1);

/// `compress_image_to_jpg_under_200k` with the byte budget `max_bytes` (a copy of
/// exactly `max_bytes` bytes fits).
std::filesystem::path compress_image_to_jpg_within(const std::filesystem::path& src,
                                                   const std::filesystem::path& temp_dir, int index,
                                                   long long max_bytes);

/// The upload copies of `image_paths` in order, numbered from 1; a path whose copy
/// could not be written stays itself. Throws UnreadableReference at the first path that is no
/// readable image.
std::vector<std::filesystem::path> prepare_upload_reference_images(
    const std::vector<std::filesystem::path>& image_paths, const std::filesystem::path& temp_dir);

/// Whether the header of the file at `path` is one that the upload decoders accept (a
/// known image format within the pixel limit); the pixels are not decoded. An empty file
/// or other bytes give false.
bool upload_header_readable(const std::filesystem::path& path);

/// The MIME type by the file name's suffix: ".png" "image/png", ".webp" "image/webp",
/// anything else "image/jpeg".
std::string get_mime_type(const std::filesystem::path& path);

/// The file's bytes as standard Base64. Throws Error when the file cannot be read.
std::string image_to_base64(const std::filesystem::path& path);

/// "data:<mime>;base64,<Base64 of the file>". Throws Error when the file cannot be read.
std::string image_to_data_url(const std::filesystem::path& path);

}  // namespace velmar
