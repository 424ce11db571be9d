#pragma once

// The sidebar's slogan image: read, fitted into its box and made a toolkit image.

#include <filesystem>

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
/// kernel. Throws velmar::Error with the reason when the file cannot be read as an image.
tk::PhotoImage load_slogan_photo(tk::Interp& interp, const std::filesystem::path& file);

}  // namespace velmar
