/*
 * Fills gallery tiles with square thumbnails, at once where a photo or cached pixels exist and
 * otherwise after a decode on the worker. begin opens a render and comes before its fill calls; a
 * fill that has to wait leaves an entry in the waiting list, which landed takes out again by its
 * ticket. The generation number separates the current render's results from older ones. Waiting
 * entries only borrow their labels, so begin or end must run before the event loop can deliver a
 * result to tiles already destroyed.
 */
#include "visual_workspace/gallery_tiles.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/path_text.h"
#include "images/media_kind.h"
#include "images/thumbnail.h"

namespace velmar {

namespace {

/// The side of a gallery thumbnail.
constexpr int kSide = 180;

/// The thumbnail of a tile showing `path`.
ThumbnailSpec square_spec(const std::filesystem::path& path) {
  return {path, ThumbnailTreatment::whole_centre_square_rgba, {kSide, kSide}};
}

/// A photo of finished pixels (RGBA, or RGB made opaque).
std::shared_ptr<tk::PhotoImage> photo_of(tk::Interp& interp, const PixelBuffer& pixels) {
  if (pixels.bands == 4)
    return std::make_shared<tk::PhotoImage>(
        tk::PhotoImage::from_rgba(interp, pixels.width, pixels.height, pixels.pixels.data()));
  // Whatever does not have four bands is read as three bytes per pixel.
  return std::make_shared<tk::PhotoImage>(
      tk::PhotoImage::from_rgb(interp, pixels.width, pixels.height, pixels.pixels.data()));
}

}  // namespace

// Follows symbolic links, so a link counts with its target's time. 5 seconds and 20 nanoseconds
// give 5'000'000'020; on failure `mtime_ns` keeps its old value.
bool file_mtime_ns(const std::filesystem::path& path, std::int64_t& mtime_ns) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  mtime_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
             static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  return true;
}

void prune_photo_cache(PhotoCache& cache, const std::vector<std::filesystem::path>& paths, int side,
                       std::size_t limit) {
  // The limit is a trigger and not a target size: with 90, a cache of 90 stays untouched, while
  // one of 91 shrinks to the entries matching `paths`, however few.
  if (cache.size() <= limit) return;
  PhotoCache kept;
  for (const std::filesystem::path& path : paths) {
    std::int64_t mtime = 0;
    if (!file_mtime_ns(path, mtime)) continue;
    // The key is built from the file's present time, so photos of an earlier version of a
    // rewritten file are not found and fall away.
    PhotoKey key{path.string(), mtime, side};
    if (auto found = cache.find(key); found != cache.end()) kept.emplace(key, found->second);
  }
  cache = std::move(kept);
}

GalleryPictures::GalleryPictures(tk::Interp& interp, std::shared_ptr<ThumbnailWorker> worker,
                                 const tk::UiPoster& ui, TileLook look, PhotoCache& photos,
                                 std::vector<std::shared_ptr<tk::PhotoImage>>& on_show,
                                 std::size_t photo_limit)
    : interp_(interp),
      worker_(std::move(worker)),
      road_(ui),
      look_(std::move(look)),
      photos_(photos),
      on_show_(on_show),
      photo_limit_(photo_limit),
      blank_(interp, kSide, kSide) {}

GalleryPictures::~GalleryPictures() { end(); }

void GalleryPictures::begin(std::vector<std::filesystem::path> shown) {
  for (const Waiting& tile : waiting_) worker_->cancel(tile.ticket);
  waiting_.clear();
  ++generation_;
  shown_ = std::move(shown);
  // Photos still in the cache survive this; one that was pruned while on show was kept alive by
  // this list and can go now.
  on_show_.clear();
}

void GalleryPictures::end() {
  for (const Waiting& tile : waiting_) worker_->cancel(tile.ticket);
  waiting_.clear();
  ++generation_;
  road_.close();
}

void GalleryPictures::fill(tk::Widget& tile, const std::filesystem::path& path,
                           std::function<void(const std::filesystem::path&)> open) {
  auto& label = tile.child<tk::TtkLabel>(
      tk::Options{{"-image", blank_.name()}, {"-style", "PS.Workspace.TLabel"}});
  label.pack();
  tile.child<tk::TtkLabel>(tk::Options{{"-text", display_path_text(path.filename())},
                                       {"-wraplength", kSide},
                                       {"-style", "PS.Workspace.TLabel"}})
      .pack({{"-pady", look_.caption_pady}});

  std::int64_t mtime = 0;
  if (!file_mtime_ns(path, mtime)) return placeholder(label);  // gone, or unreadable
  // The check comes after the time was read, so a video that is gone gets the placeholder and not
  // the video tile.
  if (is_video_path(path)) return place(label, video_photo(), path, std::move(open));
  PhotoKey key{path.string(), mtime, kSide};
  if (auto found = photos_.find(key); found != photos_.end())
    return place(label, found->second, path, std::move(open));
  const ThumbnailSpec spec = square_spec(path);
  if (const std::shared_ptr<ThumbnailCache>& shared = worker_->cache()) {
    if (const std::optional<ThumbnailKey> cached = thumbnail_key(spec)) {
      if (std::shared_ptr<const PixelBuffer> pixels = shared->find(*cached)) {
        auto photo = photo_of(interp_, *pixels);
        // Stored as a photo too, so the next render finds it in the first lookup and converts no
        // pixels.
        photos_.emplace(std::move(key), photo);
        return place(label, photo, path, std::move(open));
      }
    }
  }
  try {
    // The worker's thread posts the result; the road drops it once the gallery is gone.
    const std::uint64_t ticket = worker_->request(
        spec, [this, generation = generation_, ui = road_.poster()](ThumbnailResult result) {
          ui.post([this, generation, result = std::move(result)]() mutable {
            landed(generation, std::move(result));
          });
        });
    // Added only after the request returned, which is early enough: even a result finished by then
    // lands through the UI queue, on this same thread, after fill is done.
    waiting_.push_back({ticket, std::move(key), &label, std::move(open)});
  } catch (const std::exception&) {
    placeholder(label);  // no thread for the decode: shown as a file that cannot be read
  }
}

void GalleryPictures::landed(std::uint64_t generation, ThumbnailResult result) {
  if (generation != generation_) return;  // a later render took the tiles' place
  const auto found = std::find_if(waiting_.begin(), waiting_.end(), [&](const Waiting& tile) {
    return tile.ticket == result.ticket;
  });
  if (found == waiting_.end()) return;
  // Moved out before the erase, which destroys the list's element while the label, key and click
  // handler are still needed below.
  Waiting tile = std::move(*found);
  waiting_.erase(found);
  if (!result.pixels) return placeholder(*tile.label);
  auto photo = photo_of(interp_, *result.pixels);
  // emplace keeps an entry already there, as when two tiles show the same file. The key holds the
  // time read in fill, so a file rewritten during the decode misses the cache at the next render.
  photos_.emplace(tile.key, photo);
  place(*tile.label, photo, result.spec.file, std::move(tile.open));
  prune_photo_cache(photos_, shown_, kSide, photo_limit_);
}

void GalleryPictures::place(tk::TtkLabel& label, const std::shared_ptr<tk::PhotoImage>& photo,
                            const std::filesystem::path& path,
                            std::function<void(const std::filesystem::path&)> open) {
  // A Tk label knows its image only by name; this reference keeps the photo from being deleted
  // while the tile shows it, even if the cache drops it.
  on_show_.push_back(photo);
  label.configure({{"-image", photo->name()}, {"-cursor", "hand2"}});
  label.bind("<Button-1>", [open = std::move(open), path] {
    if (open) open(path);
  });
}

const std::shared_ptr<tk::PhotoImage>& GalleryPictures::video_photo() {
  // Made once and then shared by the video tiles of this gallery.
  if (!video_photo_) video_photo_ = photo_of(interp_, *shared_video_tile());
  return video_photo_;
}

void GalleryPictures::placeholder(tk::TtkLabel& label) {
  // Tk shows a label's text only when it has no image, so the blank square has to be taken off.
  tk::Options options{{"-image", ""}, {"-text", look_.placeholder}};
  if (look_.placeholder_width > 0) options.push_back({"-width", look_.placeholder_width});
  label.configure(options);
  // The label is already packed; packing it again changes its padding and keeps its place above
  // the caption.
  label.pack({{"-pady", look_.placeholder_pady}});
}

}  // namespace velmar
