#pragma once

// The task page's result preview: the last results as 150 × 150 centre-cropped tiles in a
// grid as wide as the area allows, redrawn only when what it would show changed. The
// arithmetic and what a tile's thumbnail is live here; the page owns the tiles and has the
// thumbnails it does not find kept decoded by the thumbnail worker.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "images/thumbnail_cache.h"
#include "tk/photo.h"

namespace velmar {

/// What the preview shows: the selected paths, the application's preview revision and
/// the width band (width ÷ 40); a redraw happens only when it differs.
struct PreviewSnapshot {
  std::vector<std::string> paths;
  std::int64_t revision = 0;
  int width_band = 0;
  bool operator==(const PreviewSnapshot&) const = default;
};

/// At most this many results are shown, the newest last.
inline constexpr std::size_t kPreviewLimit = 30;

/// The snapshot for `paths` (the application's list, newest last) at `width` pixels.
PreviewSnapshot preview_snapshot(const std::vector<std::filesystem::path>& paths,
                                 std::int64_t revision, int width);

/// The measured width: at least 300.
int preview_width(int frame_width);

/// The tile columns at a measured width: max(1, (width − 30) ÷ 166).
int preview_columns(int measured_width);

/// The side of a tile's thumbnail.
inline constexpr int kPreviewTileSide = 150;

/// The thumbnail a tile of `file` shows: its largest centred square scaled to 150 × 150,
/// opaque RGBA (`ThumbnailTreatment::centre_square_rgba`).
ThumbnailSpec preview_tile_spec(const std::filesystem::path& file);

/// The pixels of `spec` kept in `cache` for its file as it is on disk now (same path, size
/// and time); null when there is no cache, the file cannot be looked at, or none is kept.
/// Reads the file's size and time only, never its pixels.
std::shared_ptr<const PixelBuffer> kept_preview_square(ThumbnailCache* cache,
                                                       const ThumbnailSpec& spec);

}  // namespace velmar

namespace velmar {

/// A style card's picture: the image fitted into 192 × 192 (longer side 192, the other
/// rounded), centred on opaque white, with corners of radius 7 made transparent. Throws
/// Error when the file cannot be read as an image.
tk::PhotoImage style_card_picture(tk::Interp& interp, const std::filesystem::path& file);

}  // namespace velmar
