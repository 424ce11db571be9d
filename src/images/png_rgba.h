#pragma once

#include <filesystem>

#include "images/thumbnail.h"

namespace velmar {

// The program's own pictures (its icons, the slogan, the home cards) are PNG files, read
// here with libpng alone, so that the first screen needs no image library of the size of
// libvips. Any thread.

/// Whether `file` starts with the PNG signature (false for a missing or unreadable file).
bool is_png_file(const std::filesystem::path& file);

/// The PNG file `file` as RGBA, 8 bits a channel (grey, palette and 16-bit files converted;
/// no colour management, as for the program's own pictures). Throws `ImageError` when it is
/// no readable PNG or has more than `MAX_DECODE_PIXELS` pixels.
PixelBuffer read_png_rgba(const std::filesystem::path& file);

}  // namespace velmar
