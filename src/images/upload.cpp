#include "images/upload.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/hash.h"
#include "base/text.h"
#include "images/upload_limits.h"
#include "images/vips_image.h"

namespace velmar {
namespace {

using vips::VImage;

constexpr std::size_t kLadderSize = UPLOAD_QUALITY_LADDER.size();
/// Upright RGB images up to this many bytes are kept decoded in memory for all size
/// steps; larger ones are read again from libvips' own decoded copy at each step.
constexpr std::uint64_t kKeepInMemoryBytes = 192ull * 1024 * 1024;

/// The JPEG copies of one size step's image, encoded on demand, each at most once.
class StepCopies {
 public:
  StepCopies(const VImage& work, long long max_bytes) : work_(work), max_bytes_(max_bytes) {}

  const std::string& at(std::size_t rung) {
    std::optional<std::string>& copy = copies_[rung];
    if (!copy) copy = encode_jpeg(work_, UPLOAD_QUALITY_LADDER[rung]);
    return *copy;
  }

  bool fits(std::size_t rung) { return static_cast<long long>(at(rung).size()) <= max_bytes_; }

 private:
  const VImage& work_;
  long long max_bytes_;
  std::array<std::optional<std::string>, kLadderSize> copies_;
};

/// Typical size of a JPEG at each rung relative to its size at the lowest quality; only
/// used to choose which rung to try first.
constexpr std::array<double, kLadderSize> kTypicalSizeRatio = {3.6,  2.8,  2.3,  2.0,  1.75,
                                                               1.58, 1.42, 1.28, 1.12, 1.0};

/// The copy that trying the ladder in order would accept at this size step: the first
/// quality whose copy fits the budget and passes verification. A copy's size falls
/// with its quality, so when the lowest quality misses no other fits, and the first
/// fitting quality lies where the copies start to fit: found by a search that first
/// tries the rung the lowest quality's size predicts, then its neighbour, then halves.
std::optional<std::string> accepted_copy(StepCopies& copies, long long max_bytes) {
  const int last = static_cast<int>(kLadderSize) - 1;
  if (!copies.fits(static_cast<std::size_t>(last))) return std::nullopt;
  const double lowest_size = static_cast<double>(copies.at(static_cast<std::size_t>(last)).size());
  int predicted = last;
  for (int rung = 0; rung <= last; ++rung) {
    if (lowest_size * kTypicalSizeRatio[static_cast<std::size_t>(rung)] <=
        static_cast<double>(max_bytes)) {
      predicted = rung;
      break;
    }
  }
  int missed = -1;     // highest rung known to miss
  int fitting = last;  // lowest rung known to fit
  constexpr int kNoHint = -100;
  int hint = predicted == last ? last - 1 : predicted;
  int probes = 0;
  while (fitting - missed > 1) {
    const int rung = hint > missed && hint < fitting ? hint : (missed + fitting) / 2;
    const bool fits = copies.fits(static_cast<std::size_t>(rung));
    if (fits) {
      fitting = rung;
    } else {
      missed = rung;
    }
    hint = ++probes == 1 ? (fits ? rung - 1 : rung + 1) : kNoHint;
  }
  for (auto rung = static_cast<std::size_t>(fitting); rung < kLadderSize; ++rung) {
    if (copies.fits(rung) && verify_encoded_image(copies.at(rung))) return copies.at(rung);
  }
  return std::nullopt;
}

void write_copy(const std::filesystem::path& dst, const std::string& copy) {
  write_file_bytes(dst, copy);
  if (std::filesystem::file_size(dst) != copy.size()) throw ImageError("上传副本写入不完整");
}

/// The upright RGB image of an upload copy: transparency composited over white. A
/// single transparent colour of a grey or colour image is not transparency here.
VImage upload_image(const std::filesystem::path& src) {
  const auto convert = [](const DecodedImage& decoded) {
    ColourAndAlpha parts = split_colour_alpha(upright(decoded));
    if (decoded.alpha == AlphaSource::colour_key) parts.alpha.reset();
    return composite_on_white(parts);
  };
  // Decoded once, straight into memory; an image too large for that is read again at
  // each size step from libvips' own decoded copy (in a temporary file if need be).
  const DecodedImage streamed = decode_image_file(src, ReadOrder::sequential);
  const std::uint64_t bytes = static_cast<std::uint64_t>(streamed.image.width()) *
                              static_cast<std::uint64_t>(streamed.image.height()) * 3;
  if (bytes <= kKeepInMemoryBytes) return convert(streamed).copy_memory();
  return convert(decode_image_file(src, ReadOrder::random));
}

}  // namespace

std::filesystem::path upload_copy_path(const std::filesystem::path& temp_dir, int index) {
  char name[32];
  std::snprintf(name, sizeof name, "ref_%02d_upload.jpg", index);
  return temp_dir / name;
}

std::filesystem::path compress_image_to_jpg_under_200k(const std::filesystem::path& src,
                                                       const std::filesystem::path& temp_dir,
                                                       int index) {
  return compress_image_to_jpg_within(src, temp_dir, index, UPLOAD_IMAGE_MAX_BYTES);
}

std::filesystem::path compress_image_to_jpg_within(const std::filesystem::path& src,
                                                   const std::filesystem::path& temp_dir, int index,
                                                   long long max_bytes) {
  const std::filesystem::path dst = upload_copy_path(temp_dir, index);
  try {
    const VImage img = upload_image(src);
    const int original_w = img.width();
    const int original_h = img.height();
    const int longest = std::max(original_w, original_h);
    const auto fits_in_memory = [](const VImage& image) {
      return static_cast<std::uint64_t>(image.width()) *
                 static_cast<std::uint64_t>(image.height()) * 3 <=
             kKeepInMemoryBytes;
    };
    // A very large image is resampled as a stream at each step instead, so that memory
    // stays bounded.
    const bool in_memory = fits_in_memory(img);
    LanczosShrinker shrinker(img);
    int max_side = longest;
    while (true) {
      VImage work = img;
      if (max_side < longest) {
        const double scale = static_cast<double>(max_side) / longest;
        const int new_w = std::max(1, static_cast<int>(original_w * scale));
        const int new_h = std::max(1, static_cast<int>(original_h * scale));
        work = in_memory ? shrinker.resize(new_w, new_h) : resize_exact(img, new_w, new_h);
        if (!in_memory && fits_in_memory(work)) work = work.copy_memory();
      }
      StepCopies copies(work, max_bytes);
      if (const std::optional<std::string> copy = accepted_copy(copies, max_bytes)) {
        write_copy(dst, *copy);
        return dst;
      }
      if (max_side <= UPLOAD_IMAGE_MIN_SIDE) {
        // Last resort: the lowest quality, whatever its size (the same encoding as the
        // ladder's last rung).
        const std::string& copy = copies.at(kLadderSize - 1);
        if (!verify_encoded_image(copy)) return src;
        write_copy(dst, copy);
        return dst;
      }
      max_side =
          std::max(UPLOAD_IMAGE_MIN_SIDE, static_cast<int>(max_side * UPLOAD_DOWNSCALE_FACTOR));
    }
  } catch (const std::exception&) {
    vips_error_clear();
    return src;
  }
}

std::vector<std::filesystem::path> prepare_upload_reference_images(
    const std::vector<std::filesystem::path>& image_paths, const std::filesystem::path& temp_dir) {
  std::vector<std::filesystem::path> copies;
  copies.reserve(image_paths.size());
  int index = 1;
  for (const std::filesystem::path& path : image_paths) {
    copies.push_back(compress_image_to_jpg_under_200k(path, temp_dir, index++));
  }
  return copies;
}

std::string get_mime_type(const std::filesystem::path& path) {
  const std::string suffix = to_lower(path.filename().extension().string());
  if (suffix == ".png") return "image/png";
  if (suffix == ".webp") return "image/webp";
  return "image/jpeg";
}

std::string image_to_base64(const std::filesystem::path& path) {
  return base64_encode(read_file_bytes(path));
}

std::string image_to_data_url(const std::filesystem::path& path) {
  return "data:" + get_mime_type(path) + ";base64," + image_to_base64(path);
}

}  // namespace velmar
