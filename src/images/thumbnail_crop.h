#pragma once

// Picture treatments of the workspace's cards and galleries, on libvips: a picture fitted
// into a box (aspect kept, half-even rounding), the largest centred square scaled to a
// side, and a square thumbnail composited over a backdrop with rounded corners. Each reads
// the file anew and gives plain RGBA pixels for a toolkit photo. Any thread.

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

namespace velmar {

/// Pixels row by row, four bytes (R, G, B, A) each.
struct RgbaPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> data;
};

/// An opaque colour.
struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
};

/// The largest size with the aspect of `width` × `height` inside `box_width` ×
/// `box_height`: the relatively longer side takes the box's side, the other is scaled and
/// rounded to the nearest integer, halves to the even neighbour (at least 1).
std::pair<int, int> fit_within(int width, int height, int box_width, int box_height);

/// Whether (x, y) lies inside the rounded square (0, 0)–(side − 1, side − 1), both corners
/// included, with corner radius `radius`.
bool inside_rounded_square(int x, int y, int side, int radius);

/// The picture at `file` as 8-bit RGBA, with `trim` pixels cut from each edge when it is
/// wider and taller than 2 × `trim`, fitted into `box_width` × `box_height` with the
/// Lanczos filter. Throws `ImageError` when the file cannot be read as a picture.
RgbaPixels fitted_picture(const std::filesystem::path& file, int box_width, int box_height,
                          int trim = 0);

/// The largest centred square of the picture at `file`, its colour only (alpha dropped),
/// scaled to `side` × `side` with the Lanczos filter; every alpha byte is 255. Throws
/// `ImageError` when the file cannot be read as a picture.
RgbaPixels centre_square(const std::filesystem::path& file, int side);

/// The picture at `file` fitted into `side` × `side`, centred (offsets rounded down) and
/// composited by its alpha over an opaque square of `backdrop`; then the square's alpha
/// is the rounded square of `radius` (255 inside, 0 in the cut corners). Throws
/// `ImageError` when the file cannot be read as a picture.
RgbaPixels rounded_thumbnail(const std::filesystem::path& file, int side, Rgb backdrop, int radius);

}  // namespace velmar
