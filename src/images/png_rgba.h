#pragma once

#include <filesystem>
#include <optional>

#include "images/thumbnail.h"

namespace velmar {

// The program's own pictures (its icons, the slogan, the home cards) are PNG files, read
// here with libpng alone, so that the first screen needs no image library of the size of
// libvips. Any thread.

/// The PNG file `file` as RGBA, 8 bits a channel (grey, palette and 16-bit files converted;
/// no colour management, as for the program's own pictures). Throws `ImageError` when it is
/// no readable PNG or has more than `MAX_DECODE_PIXELS` pixels.
PixelBuffer read_png_rgba(const std::filesystem::path& file);

/// The same for a file that starts with the PNG signature, opened once; nullopt for any
/// other file (or one that cannot be opened), which is left to the other decoders.
std::optional<PixelBuffer> read_if_png(const std::filesystem::path& file);

}  // namespace velmar
