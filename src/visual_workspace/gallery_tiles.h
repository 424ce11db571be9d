#pragma once

// What the recent-works strip and the works page keep between renders: the inputs of the
// last rebuild (compared before anything is touched), the photos of thumbnails already
// shown (keyed by file and modification time, so that a rewritten file is made again, and
// pruned to the files on show) and the pictures of one gallery's tiles on their way. A
// tile's picture is found in the photos, else in the shared thumbnail cache (pixels only),
// else requested from the thumbnail worker; the finished pixels come back through the UI
// queue and land on their tile only while the render that asked for them is the current
// one. Event-loop thread only (the worker's callbacks only post).

#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "images/thumbnail_worker.h"
#include "tk/interp.h"
#include "tk/photo.h"
#include "tk/ui_queue.h"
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

/// A shown thumbnail's key: the path, its modification time in nanoseconds, the side.
struct PhotoKey {
  std::string path;
  std::int64_t mtime_ns = 0;
  int side = 0;
  auto operator<=>(const PhotoKey&) const = default;
};

/// Photos of thumbnails already shown; an entry dropped deletes its Tk image once no tile
/// holds it.
using PhotoCache = std::map<PhotoKey, std::shared_ptr<tk::PhotoImage>>;

/// The most photos the recent-works strip and the works page keep before pruning them to
/// the files on show.
inline constexpr std::size_t kStripPhotoLimit = 90;
inline constexpr std::size_t kWorksPhotoLimit = 240;

/// The modification time of `path` in nanoseconds; false when it cannot be read.
bool file_mtime_ns(const std::filesystem::path& path, std::int64_t& mtime_ns);

/// Keeps only the entries of `cache` for `paths` at their current modification times, when
/// it holds more than `limit` entries.
void prune_photo_cache(PhotoCache& cache, const std::vector<std::filesystem::path>& paths, int side,
                       std::size_t limit);

/// How a gallery's tiles look: the placeholder of a file that cannot be shown (its text,
/// width in characters or 0 for none, and vertical padding) and the caption's padding.
struct TileLook {
  std::string placeholder;
  int placeholder_width = 0;
  int placeholder_pady = 0;
  int caption_pady = 0;
};

/// The pictures of one gallery's tiles; see the file comment.
class GalleryPictures {
 public:
  /// Pictures decoded by `worker` (its cache is the shared one), posted back through a road
  /// of their own onto `ui`; `photos` (the gallery's shown photos, pruned above
  /// `photo_limit`) and `on_show` (the photos the tiles show now) belong to the gallery.
  GalleryPictures(tk::Interp& interp, std::shared_ptr<ThumbnailWorker> worker,
                  const tk::UiPoster& ui, TileLook look, PhotoCache& photos,
                  std::vector<std::shared_ptr<tk::PhotoImage>>& on_show, std::size_t photo_limit);
  /// `end()`.
  ~GalleryPictures();
  GalleryPictures(const GalleryPictures&) = delete;
  GalleryPictures& operator=(const GalleryPictures&) = delete;

  /// Starts a new render: the requests of the last one not yet started are dropped, its
  /// results still to come will land nowhere, and `on_show` is emptied.
  void begin(std::vector<std::filesystem::path> shown);
  /// Fills `tile` with the picture of `path` (click: `open`) and its caption. A picture at
  /// hand is placed at once; otherwise a blank square holds its place until the decode is
  /// back; a video shows the video tile of the editor's grid, clickable like a picture; a
  /// file that cannot be shown gets the placeholder, without a click.
  void fill(tk::Widget& tile, const std::filesystem::path& path,
            std::function<void(const std::filesystem::path&)> open);
  /// Drops the queued requests and closes the road: nothing lands any more.
  void end();

  /// The tiles of the current render still waiting for their picture.
  std::size_t waiting() const { return waiting_.size(); }
  /// The renders begun so far.
  std::uint64_t generation() const { return generation_; }

 private:
  /// One tile waiting for its picture.
  struct Waiting {
    std::uint64_t ticket = 0;
    PhotoKey key;
    tk::TtkLabel* label = nullptr;
    std::function<void(const std::filesystem::path&)> open;
  };
  /// A result is back on the event loop: it lands on its tile when `generation` is current.
  void landed(std::uint64_t generation, ThumbnailResult result);
  /// Shows `photo` on `label`, clickable.
  void place(tk::TtkLabel& label, const std::shared_ptr<tk::PhotoImage>& photo,
             const std::filesystem::path& path,
             std::function<void(const std::filesystem::path&)> open);
  /// Turns `label` into the placeholder.
  void placeholder(tk::TtkLabel& label);
  /// The photo of the video tile, made at the first video shown.
  const std::shared_ptr<tk::PhotoImage>& video_photo();

  tk::Interp& interp_;
  std::shared_ptr<ThumbnailWorker> worker_;
  tk::UiRoad road_;
  TileLook look_;
  PhotoCache& photos_;
  std::vector<std::shared_ptr<tk::PhotoImage>>& on_show_;
  std::size_t photo_limit_;
  /// Stands in for a picture on its way: a transparent square of the thumbnail's side.
  tk::PhotoImage blank_;
  std::shared_ptr<tk::PhotoImage> video_photo_;
  std::uint64_t generation_ = 0;
  std::vector<std::filesystem::path> shown_;
  std::vector<Waiting> waiting_;
};

}  // namespace velmar
