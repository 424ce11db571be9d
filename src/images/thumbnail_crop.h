#pragma once

// Picture treatments of the workspace's cards and galleries, on libvips (PNG files, the
// program's own pictures among them, are read and scaled without it): a picture fitted
// into a box (aspect kept, half-even rounding), the largest centred square scaled to a
// side, and a square thumbnail composited over a backdrop with rounded corners. Each reads
// the file anew and gives RGBA pixels (a `PixelBuffer` of four bands) for a toolkit photo; the fit
// is `fit_within` with `FitRule::fill_box`. Any thread.

#include <cstdint>
#include <filesystem>

#include "images/thumbnail.h"

namespace velmar {

/// An opaque colour.
struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
};

/// Whether (x, y) lies inside the rounded square (0, 0)–(side − 1, side − 1), both corners
/// included, with corner radius `radius`.
bool inside_rounded_square(int x, int y, int side, int radius);

/// The picture at `file` as 8-bit RGBA at its own size, as stored (no orientation applied):
/// a PNG read with libpng alone (see images/png_rgba.h), any other format with libvips.
/// Throws `ImageError` when the file cannot be read as a picture.
PixelBuffer picture_rgba(const std::filesystem::path& file);

/// The picture at `file` as 8-bit RGBA, with `trim` pixels cut from each edge when it is
/// wider and taller than 2 × `trim`, fitted into `box_width` × `box_height` with the
/// Lanczos filter. Throws `ImageError` when the file cannot be read as a picture.
PixelBuffer fitted_picture(const std::filesystem::path& file, int box_width, int box_height,
                           int trim = 0);

/// The largest centred square of the picture at `file`, its colour only (alpha dropped),
/// scaled to `side` × `side` with the Lanczos filter; every alpha byte is 255. Throws
/// `ImageError` when the file cannot be read as a picture.
PixelBuffer centre_square(const std::filesystem::path& file, int side);

/// The largest centred square of the picture at `file` scaled to `side` × `side`, decoded
/// with shrink-on-load (a picture with alpha is cut and scaled from its colour bands without
/// it), no orientation applied, as RGBA with every alpha byte 255. Throws `ImageError`
/// ("无法读取图片：<reason>" when the codec fails) when the file cannot be read as a picture.
PixelBuffer preview_square(const std::filesystem::path& file, int side);

/// The picture at `file` fitted into `side` × `side`, centred (offsets rounded down) and
/// composited by its alpha over an opaque square of `backdrop`; then the square's alpha
/// is the rounded square of `radius` (255 inside, 0 in the cut corners). Throws
/// `ImageError` when the file cannot be read as a picture.
PixelBuffer rounded_thumbnail(const std::filesystem::path& file, int side, Rgb backdrop,
                              int radius);

}  // namespace velmar
