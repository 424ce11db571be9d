#pragma once

// The thumbnail of a saved image for the text-to-image window's preview strip: the picture
// turned upright, its colour without alpha (dropped, not blended), fitted within a square box
// with the Lanczos kernel, never enlarged. The whole file is decoded (no shrink-on-load).
// Thread rule: any thread (libvips only; no toolkit call).

#include <filesystem>

#include "images/thumbnail.h"

namespace velmar {

/// The thumbnail of the image file at `path` within `box` x `box` pixels, as RGBA with every
/// alpha byte 255; a scaled side is rounded to the nearest integer (halves away from zero) and
/// is at least 1. Throws Error (ImageError) when the file cannot be read or is no image.
PixelBuffer preview_thumbnail(const std::filesystem::path& path, int box = 190);

}  // namespace velmar
