#pragma once

// The sidebar's slogan image: read and fitted into its box (on any thread), and made a
// toolkit image.

#include <filesystem>

#include "images/thumbnail.h"
#include "tk/photo.h"

namespace velmar {

/// The box the slogan is fitted into.
inline constexpr int kSloganBoxWidth = 148;
inline constexpr int kSloganBoxHeight = 170;

/// A width and height in pixels.
struct SloganSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const SloganSize&, const SloganSize&) = default;
};

/// The largest size of `image`'s aspect ratio that fits the box (enlarging or reducing):
/// the limiting side takes the box's size, the other is rounded to the nearest pixel.
SloganSize fit_slogan_size(SloganSize image, SloganSize box = {kSloganBoxWidth, kSloganBoxHeight});

/// The image in `file`, upright, with alpha, fitted into the slogan box with the Lanczos
/// kernel, or into a box as wide and only `box_height` high (a short sidebar), as RGBA
/// pixels. Throws velmar::Error with the reason when the file cannot be read as an image.
/// Any thread.
PixelBuffer fitted_slogan(const std::filesystem::path& file, int box_height = kSloganBoxHeight);

/// `fitted_slogan` made a toolkit image (event-loop thread).
tk::PhotoImage load_slogan_photo(tk::Interp& interp, const std::filesystem::path& file,
                                 int box_height = kSloganBoxHeight);

/// The slogan box's height in a sidebar that leaves `room` pixels for the picture: the
/// box's own height while it fits, else `room`, but at least 1.
int slogan_box_height(int room);

}  // namespace velmar
