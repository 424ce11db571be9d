#include "images/upload.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/hash.h"
#include "base/path_text.h"
#include "base/text.h"
#include "images/upload_limits.h"
#include "images/upload_steps.h"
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
  StepCopies(VImage work, long long max_bytes) : work_(std::move(work)), max_bytes_(max_bytes) {}

  const std::string& at(std::size_t rung) {
    std::optional<std::string>& copy = copies_[rung];
    if (!copy) copy = encode_jpeg(work_, UPLOAD_QUALITY_LADDER[rung]);
    return *copy;
  }

  bool fits(std::size_t rung) { return static_cast<long long>(at(rung).size()) <= max_bytes_; }

  /// Whether the lowest quality fits: the step has a copy within the budget at all.
  bool lowest_fits() { return fits(kLadderSize - 1); }

 private:
  VImage work_;
  long long max_bytes_;
  std::array<std::optional<std::string>, kLadderSize> copies_;
};

/// The first index in (`missed`, `fitting`] at which `fits` holds, for a `fits` that is
/// false up to some index and true from there on. `missed` is known to miss (or -1) and
/// `fitting` to fit (or it lies one past the last index and stands for "none fits").
/// Tries `hint` first, then its neighbour towards the boundary, then halves.
template <typename Fits>
int first_fitting(int missed, int fitting, int hint, Fits fits) {
  constexpr int kNoHint = -100;
  int probes = 0;
  while (fitting - missed > 1) {
    const int index = hint > missed && hint < fitting ? hint : (missed + fitting) / 2;
    const bool fit = fits(index);
    if (fit) {
      fitting = index;
    } else {
      missed = index;
    }
    hint = ++probes == 1 ? (fit ? index - 1 : index + 1) : kNoHint;
  }
  return fitting;
}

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
  if (!copies.lowest_fits()) return std::nullopt;
  const double lowest_size = static_cast<double>(copies.at(static_cast<std::size_t>(last)).size());
  int predicted = last;
  for (int rung = 0; rung <= last; ++rung) {
    if (lowest_size * kTypicalSizeRatio[static_cast<std::size_t>(rung)] <=
        static_cast<double>(max_bytes)) {
      predicted = rung;
      break;
    }
  }
  const int fitting =
      first_fitting(-1, last, predicted == last ? last - 1 : predicted,
                    [&](int rung) { return copies.fits(static_cast<std::size_t>(rung)); });
  for (auto rung = static_cast<std::size_t>(fitting); rung < kLadderSize; ++rung) {
    if (copies.fits(rung) && verify_encoded_image(copies.at(rung))) return copies.at(rung);
  }
  return std::nullopt;
}

/// How the size of a copy typically falls with its size step: with the limit's ratio to
/// the full length to this power (a little less than the area). Only used to choose
/// which step to try first.
constexpr double kTypicalSizeExponent = 1.6;

/// The step whose lowest-quality copy is first expected to fit, from the size of the
/// full-size image's lowest-quality copy.
int predicted_step(const std::vector<int>& limits, double full_size, long long max_bytes) {
  const int count = static_cast<int>(limits.size());
  for (int step = 1; step < count; ++step) {
    const double ratio = static_cast<double>(limits[static_cast<std::size_t>(step)]) / limits[0];
    if (full_size * std::pow(ratio, kTypicalSizeExponent) <= static_cast<double>(max_bytes)) {
      return step;
    }
  }
  return count - 1;
}

void write_copy(const std::filesystem::path& dst, const std::string& copy) {
  write_file_bytes(dst, copy);
  if (std::filesystem::file_size(dst) != copy.size()) throw ImageError("上传副本写入不完整");
}

}  // namespace

VImage upload_source_image(const std::filesystem::path& src) {
  // A single transparent colour of a grey or colour image is not transparency here.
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

std::vector<int> upload_size_limits(int longest) {
  std::vector<int> limits = {longest};
  while (limits.back() > UPLOAD_IMAGE_MIN_SIDE) {
    limits.push_back(
        std::max(UPLOAD_IMAGE_MIN_SIDE, static_cast<int>(limits.back() * UPLOAD_DOWNSCALE_FACTOR)));
  }
  return limits;
}

namespace {

/// The bytes of the upload copy of `src` (see `compress_image_to_jpg_within`), or none when
/// the last resort fails its verification. Throws when `src` cannot be decoded or a step
/// fails.
std::optional<std::string> upload_copy_bytes(const std::filesystem::path& src,
                                             long long max_bytes) {
  const VImage img = upload_source_image(src);
  const auto fits_in_memory = [](const VImage& image) {
    return static_cast<std::uint64_t>(image.width()) * static_cast<std::uint64_t>(image.height()) *
               3 <=
           kKeepInMemoryBytes;
  };
  // A very large image is resampled as a stream at each step instead, so that memory
  // stays bounded.
  const bool in_memory = fits_in_memory(img);
  LanczosShrinker shrinker(img);
  return upload_copy_of(
      img,
      [&](int width, int height) {
        if (in_memory) return shrinker.resize(width, height);
        const VImage work = resize_exact(img, width, height);
        return fits_in_memory(work) ? work.copy_memory() : work;
      },
      max_bytes);
}

}  // namespace

std::optional<std::string> upload_copy_of(const VImage& img, const UploadStepPixels& step_pixels,
                                          long long max_bytes) {
  const int original_w = img.width();
  const int original_h = img.height();
  const int longest = std::max(original_w, original_h);
  const std::vector<int> limits = upload_size_limits(longest);
  const int last_step = static_cast<int>(limits.size()) - 1;
  // The copies of a size step: its image is the full-size image resampled anew.
  const auto step_copies = [&](int step) {
    const int max_side = limits[static_cast<std::size_t>(step)];
    VImage work = img;
    if (max_side < longest) {
      const double scale = static_cast<double>(max_side) / longest;
      const int new_w = std::max(1, static_cast<int>(original_w * scale));
      const int new_h = std::max(1, static_cast<int>(original_h * scale));
      work = step_pixels(new_w, new_h);
    }
    return std::make_unique<StepCopies>(std::move(work), max_bytes);
  };

  // Trying the steps in order ends at the first step whose lowest quality fits. A
  // copy's size also falls with its size step, so that step is found by the same
  // kind of search as the quality: the full size first, then the step its size
  // predicts, its neighbour, and halving. Only the copies of the lowest step known to
  // fit and of the last step (the last resort) are kept.
  std::unique_ptr<StepCopies> fitting_copies;
  std::unique_ptr<StepCopies> last_copies;
  const auto lowest_fits = [&](int step, std::unique_ptr<StepCopies> copies) {
    const bool fits = copies->lowest_fits();
    if (fits) {
      fitting_copies = std::move(copies);
    } else if (step == last_step) {
      last_copies = std::move(copies);
    }
    return fits;
  };
  int first_step = 0;
  std::unique_ptr<StepCopies> full = step_copies(0);
  const double full_size = static_cast<double>(full->at(kLadderSize - 1).size());
  if (!lowest_fits(0, std::move(full))) {
    first_step = first_fitting(0, last_step + 1, predicted_step(limits, full_size, max_bytes),
                               [&](int step) { return lowest_fits(step, step_copies(step)); });
  }
  // From that step on, the steps are taken in order as the procedure has them.
  for (int step = first_step; step <= last_step; ++step) {
    std::unique_ptr<StepCopies> copies =
        step == first_step && fitting_copies ? std::move(fitting_copies) : step_copies(step);
    if (std::optional<std::string> copy = accepted_copy(*copies, max_bytes)) return copy;
    if (step == last_step) last_copies = std::move(copies);
  }
  // Last resort: the last step's lowest quality, whatever its size (the same encoding
  // as the ladder's last rung).
  const std::string& copy = last_copies->at(kLadderSize - 1);
  if (!verify_encoded_image(copy)) return std::nullopt;
  return copy;
}

namespace {

/// Whether the file decodes completely as an image.
bool source_verifies(const std::filesystem::path& src) {
  try {
    return verify_encoded_image(read_file_bytes(src));
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::filesystem::path compress_image_to_jpg_within(const std::filesystem::path& src,
                                                   const std::filesystem::path& temp_dir, int index,
                                                   long long max_bytes) {
  const std::filesystem::path dst = upload_copy_path(temp_dir, index);
  std::optional<std::string> copy;
  try {
    copy = upload_copy_bytes(src, max_bytes);
  } catch (const std::exception&) {
    copy.reset();
  }
  if (copy) {
    try {
      write_copy(dst, *copy);
      return dst;
    } catch (const std::exception&) {
      // The copy could not be written: the source may stand in for it.
    }
  }
  // A paid request never carries a part that is no image: the source goes only when the
  // decoder reads it whole.
  if (source_verifies(src)) return src;
  throw UnreadableReference(std::string(UNREADABLE_REFERENCE_TEXT) +
                            display_path_text(src.filename()));
}

bool upload_header_readable(const std::filesystem::path& path) {
  try {
    (void)decode_image_file(path, ReadOrder::sequential);
    return true;
  } catch (const std::exception&) {
    return false;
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
