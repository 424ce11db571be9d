// The bytes of the image pipelines on the benchmarks' sample pictures: a change that is
// meant to make them faster keeps every output byte as it was.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/atomic_file.h"
#include "base/hash.h"
#include "images/resize.h"
#include "images/sample_pictures.h"
#include "images/transparency.h"
#include "images/upload.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

namespace ti = test_images;

// One pipeline run and the SHA-256 of its whole output. `run` gets a folder for pipelines that
// work on files; the in-memory ones ignore it.
struct PipelineCase {
  const char* name;
  std::function<std::string(const TempDir&)> run;
  const char* sha256;
};

std::string upload_copy_bytes(const TempDir& dir) {
  const auto photo = dir.write("photo_4000x3000.jpg", ti::sample_photo_jpeg());
  const auto copy = compress_image_to_jpg_under_200k(photo, dir.path(), 1);
  // Getting the photo's own path back would mean hashing the input, so this names the cause before
  // the hash differs.
  EXPECT_NE(copy, photo) << "no upload copy was written";
  return read_file_bytes(copy);
}

std::string resized_generated(const char* format) {
  // Both resize cases share source and size, leaving the format as their only difference.
  return resize_generated_image_bytes(ti::sample_generated_png(), "1024x1536", format);
}

TEST(PipelineBytes, EveryPipelineGivesTheBytesItGaveBefore) {
  const PipelineCase cases[] = {
      {"upload", upload_copy_bytes,
       "3fa406985f3fb6524025fc3d90debc3c0a7494b883b2c67e61d7b1ef9094d720"},
      {"keying",
       [](const TempDir&) { return ensure_transparent_png_bytes(ti::sample_product_png()); },
       "939e172ab762721e0ad051b56badd07f798be38f579a3bc74d24b8b2ea100301"},
      {"resize_jpeg", [](const TempDir&) { return resized_generated("jpg"); },
       "1add7441685b7842a51453fd79fb086ed25afe8ebfdc1aae9b80fd078148bf4c"},
      {"resize_webp", [](const TempDir&) { return resized_generated("webp"); },
       "0d831ff84fa5d6729bb80462b3579c9f86881f3774997addc180193a8840c63f"},
  };
  // Each case gets a fresh folder, so no files carry over. EXPECT lets the loop go on after a
  // mismatch, so one run names every pipeline whose bytes changed.
  for (const PipelineCase& c : cases) {
    const TempDir dir;
    EXPECT_EQ(sha256_hex(c.run(dir)), c.sha256) << c.name;
  }
}

}  // namespace
}  // namespace velmar
