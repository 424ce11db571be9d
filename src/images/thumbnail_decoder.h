#pragma once

// The seam through which the window's thumbnails are decoded from their files: what a
// thumbnail is (file, treatment, box) and the decoder that makes its pixels. The real
// decoder is `vips_thumbnail_decoder()` (libvips, through `image_thumbnail`); tests hold,
// release or fail decodes with `test_images::HeldThumbnailDecoder`. Decoders are called on
// worker threads, several at once.

#include <filesystem>
#include <memory>

#include "images/thumbnail.h"

namespace velmar {

/// How a thumbnail is made from its picture.
enum class ThumbnailTreatment {
  /// `image_thumbnail` with its default options: fitted within the box, never enlarged,
  /// RGB with an alpha band dropped, no orientation applied.
  fitted_rgb,
  /// `preview_square`: the largest centred square scaled to the box's width, RGBA with
  /// every alpha byte 255, no orientation applied.
  centre_square_rgba,
  /// `centre_square`: the whole picture decoded, its largest centred square scaled to the
  /// box's width with the Lanczos filter, RGBA with every alpha byte 255 (the galleries' look).
  whole_centre_square_rgba,
  /// `preview_thumbnail`: the whole picture decoded and turned upright, its colour alone
  /// fitted within the box's width (a square box) with the Lanczos filter, never enlarged,
  /// RGBA with every alpha byte 255 (the text-to-image window's strip).
  upright_fitted_rgba,
};

/// One thumbnail to make: the picture file, its treatment and the box it goes into.
struct ThumbnailSpec {
  std::filesystem::path file;
  ThumbnailTreatment treatment = ThumbnailTreatment::fitted_rgb;
  PixelSize box;
  friend bool operator==(const ThumbnailSpec&, const ThumbnailSpec&) = default;
};

/// Makes the pixels of a thumbnail; see the file comment.
class ThumbnailDecoder {
 public:
  virtual ~ThumbnailDecoder() = default;
  /// The thumbnail `spec` asks for. Throws `ImageError` naming the file when the file
  /// cannot be read or decoded. Any thread, several calls at once.
  virtual PixelBuffer decode(const ThumbnailSpec& spec) = 0;
};

/// `spec` made by the real image helpers on the calling thread. Throws `ImageError`.
PixelBuffer decode_thumbnail(const ThumbnailSpec& spec);

/// The real decoder (libvips, `decode_thumbnail`); one shared, stateless object.
std::shared_ptr<ThumbnailDecoder> vips_thumbnail_decoder();

}  // namespace velmar
