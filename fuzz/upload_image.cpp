// Reference images as the upload copy reads them: the decoder allowlist of the image codec
// layer (in memory and from a file) and the upload copy itself. Bytes that a loader outside
// the allowlist would read are refused; an image that decodes gives a verified JPEG copy
// within its byte budget, the original path back only when that decodes whole, or a refusal,
// never a crash.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vips/vips8>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "fuzz_support.h"
#include "images/upload.h"
#include "images/vips_image.h"

namespace velmar::fuzz {
namespace {

namespace fs = std::filesystem;

/// Images with more pixels are only decoded here, not copied: a copy runs the whole
/// quality ladder at each size step, which would make the fuzzer slow without reaching
/// code of ours that smaller images do not reach.
constexpr std::uint64_t COPY_PIXEL_LIMIT = 400'000;

/// A small byte budget, so that copies take the size steps below full size too.
constexpr long long COPY_BYTE_BUDGET = 2000;

/// Whether `loader`, the type libvips picks for `head`'s data, is one the allowlist names
/// (BMP through the general-purpose loader only).
bool allowed_loader(const char* loader, std::string_view head) {
  vips_error_clear();
  if (loader == nullptr) return false;
  const std::string_view name(loader);
  for (std::string_view allowed :
       {"VipsForeignLoadJpeg", "VipsForeignLoadPng", "VipsForeignLoadWebp", "VipsForeignLoadNsgif",
        "VipsForeignLoadTiff", "VipsForeignLoadHeif"}) {
    if (name.starts_with(allowed)) return true;
  }
  return name.starts_with("VipsForeignLoadMagick") && head.starts_with("BM");
}

/// The pixel count of a decoded image.
std::uint64_t pixels_of(const DecodedImage& decoded) {
  return static_cast<std::uint64_t>(decoded.image.width()) *
         static_cast<std::uint64_t>(decoded.image.height());
}

}  // namespace
}  // namespace velmar::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  velmar::ensure_vips_started();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmar;
  using namespace velmar::fuzz;
  const std::string bytes(input_text(data, size));
  try {
    const DecodedImage decoded =
        decode_image_bytes(bytes, ReadOrder::sequential, size % 2 == 0 ? 1 : 4);
    expect(allowed_loader(vips_foreign_find_load_buffer(bytes.data(), bytes.size()), bytes),
           "a loader outside the allowlist read the bytes");
    expect(pixels_of(decoded) <= MAX_DECODE_PIXELS, "an oversized image was decoded");
  } catch (const ImageError&) {
  }

  // From a file libvips may pick other loaders than from memory.
  const fs::path folder = scratch_dir() / "upload";
  reset_folder(folder);
  const fs::path source = folder / "参考图.img";
  write_file_bytes(source, bytes);
  std::uint64_t pixels = 0;
  try {
    const DecodedImage decoded = decode_image_file(source, ReadOrder::sequential);
    expect(allowed_loader(vips_foreign_find_load(source.c_str()), bytes),
           "a loader outside the allowlist read the file");
    pixels = pixels_of(decoded);
    expect(pixels <= MAX_DECODE_PIXELS, "an oversized image was decoded");
  } catch (const ImageError&) {
    return 0;
  }
  if (pixels > COPY_PIXEL_LIMIT) return 0;

  fs::path copy;
  try {
    copy = compress_image_to_jpg_within(source, folder, 1, COPY_BYTE_BUDGET);
  } catch (const Error&) {
    // Refused: a source that does not decode whole is never sent.
    expect(!verify_encoded_image(bytes), "a whole image was refused");
    return 0;
  }
  if (copy == source) {
    expect(verify_encoded_image(bytes), "a source that is no whole image came back to be sent");
    return 0;
  }
  expect(copy == upload_copy_path(folder, 1), "the copy is not at its place");
  const std::string written = read_file_bytes(copy);
  expect(written.starts_with("\xFF\xD8\xFF") && verify_encoded_image(written),
         "the upload copy is no whole JPEG");
  return 0;
}
