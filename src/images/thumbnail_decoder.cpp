/*
 * Maps each thumbnail treatment to the image helper that carries it out, and wraps that mapping in
 * a decoder object for callers that take the interface.
 */
#include "images/thumbnail_decoder.h"

#include "images/preview_thumbnail.h"
#include "images/thumbnail_crop.h"
#include "images/vips_image.h"

namespace velmar {

namespace {

/// The real decoder: the image helpers on libvips.
class VipsThumbnailDecoder : public ThumbnailDecoder {
 public:
  PixelBuffer decode(const ThumbnailSpec& spec) override { return decode_thumbnail(spec); }
};

}  // namespace

PixelBuffer decode_thumbnail(const ThumbnailSpec& spec) {
  switch (spec.treatment) {
    case ThumbnailTreatment::fitted_rgb:
      return image_thumbnail(spec.file, spec.box);
    case ThumbnailTreatment::centre_square_rgba:
      // The square treatments and the upright one read only the box's width; its height has no
      // effect.
      return preview_square(spec.file, spec.box.width);
    case ThumbnailTreatment::whole_centre_square_rgba:
      return centre_square(spec.file, spec.box.width);
    case ThumbnailTreatment::upright_fitted_rgba:
      return preview_thumbnail(spec.file, spec.box.width);
  }
  // Every enumerator returns above, so only a value outside the enumeration gets here.
  throw ImageError("图片无法读取：" + spec.file.filename().string() + "（未知的缩略图处理）");
}

std::shared_ptr<ThumbnailDecoder> vips_thumbnail_decoder() {
  // A local static is initialised once even when several threads make the first call together.
  static const std::shared_ptr<ThumbnailDecoder> real = std::make_shared<VipsThumbnailDecoder>();
  return real;
}

}  // namespace velmar
