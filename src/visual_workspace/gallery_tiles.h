#pragma once

// What the recent-works strip and the works page keep between renders: the inputs of the
// last rebuild (compared before anything is touched) and the decoded thumbnails, keyed by
// file and modification time so that a rewritten file is decoded again. Event-loop thread.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tk/interp.h"
#include "tk/photo.h"
#include "tk/widget.h"

namespace velmar {

/// The recent-works strip's inputs: the selected paths in selection order, the previews'
/// revision and the strip's width.
struct GallerySnapshot {
  std::vector<std::string> paths;
  std::int64_t revision = 0;
  int width = 0;
  bool operator==(const GallerySnapshot&) const = default;
};

/// The works page's inputs: each shown file with its modification time, the width in
/// 40 px steps and the limit.
struct WorksSignature {
  std::vector<std::pair<std::string, std::int64_t>> files;
  int width_step = 0;
  int limit = 0;
  bool operator==(const WorksSignature&) const = default;
};

/// A decoded thumbnail's key: the path, its modification time in nanoseconds, the side.
struct PhotoKey {
  std::string path;
  std::int64_t mtime_ns = 0;
  int side = 0;
  auto operator<=>(const PhotoKey&) const = default;
};

/// Decoded thumbnails; an entry dropped deletes its Tk image once no tile holds it.
using PhotoCache = std::map<PhotoKey, std::shared_ptr<tk::PhotoImage>>;

/// The modification time of `path` in nanoseconds; false when it cannot be read.
bool file_mtime_ns(const std::filesystem::path& path, std::int64_t& mtime_ns);

/// The centre-square thumbnail of `path` at `side` px from `cache` or decoded into it.
/// Throws when the file cannot be examined or read as a picture.
std::shared_ptr<tk::PhotoImage> cached_square_photo(tk::Interp& interp, PhotoCache& cache,
                                                    const std::filesystem::path& path, int side);

/// Keeps only the entries of `cache` for `paths` at their current modification times, when
/// it holds more than `limit` entries.
void prune_photo_cache(PhotoCache& cache, const std::vector<std::filesystem::path>& paths, int side,
                       std::size_t limit);

/// One tile of a gallery in `parent`: the thumbnail (click opens `open`) or, when it cannot
/// be shown, the placeholder `placeholder` padded by `placeholder_pady`; and the caption.
/// The tile's photo, if any, is appended to `photos`.
struct TileLook {
  std::string placeholder;
  int placeholder_width = 0;
  int placeholder_pady = 0;
  int caption_pady = 0;
};
void fill_tile(tk::Widget& tile, PhotoCache& cache, const std::filesystem::path& path,
               const TileLook& look, std::vector<std::shared_ptr<tk::PhotoImage>>& photos,
               std::function<void(const std::filesystem::path&)> open);

}  // namespace velmar
