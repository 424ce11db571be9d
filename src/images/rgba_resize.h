#pragma once

#include "images/thumbnail.h"

namespace velmar {

/// `source` (RGBA, 8 bits a channel) resized to exactly `width` × `height` (each at least
/// 1) with the Lanczos kernel of three lobes, separably, the colours weighed by their
/// alpha: a shrink gives what libvips' exact resize gives within a level or two (libvips
/// enlarges with a bicubic kernel instead, so enlargements differ more). A picture that has
/// the asked size already comes back as it is, fully transparent pixels keeping their own
/// colour. For the program's own small pictures; any thread.
PixelBuffer resize_rgba(const PixelBuffer& source, int width, int height);

}  // namespace velmar
