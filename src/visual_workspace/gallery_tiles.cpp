#include "visual_workspace/gallery_tiles.h"

#include <sys/stat.h>

#include "base/path_text.h"
#include "base/errors.h"
#include "images/thumbnail_crop.h"

namespace velmar {

bool file_mtime_ns(const std::filesystem::path& path, std::int64_t& mtime_ns) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  mtime_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
             static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  return true;
}

std::shared_ptr<tk::PhotoImage> cached_square_photo(tk::Interp& interp, PhotoCache& cache,
                                                    const std::filesystem::path& path, int side) {
  std::int64_t mtime = 0;
  if (!file_mtime_ns(path, mtime)) throw Error("文件不存在");
  PhotoKey key{path.string(), mtime, side};
  if (auto found = cache.find(key); found != cache.end()) return found->second;
  const PixelBuffer pixels = centre_square(path, side);
  auto photo = std::make_shared<tk::PhotoImage>(
      tk::PhotoImage::from_rgba(interp, pixels.width, pixels.height, pixels.pixels.data()));
  cache.emplace(std::move(key), photo);
  return photo;
}

void prune_photo_cache(PhotoCache& cache, const std::vector<std::filesystem::path>& paths, int side,
                       std::size_t limit) {
  if (cache.size() <= limit) return;
  PhotoCache kept;
  for (const std::filesystem::path& path : paths) {
    std::int64_t mtime = 0;
    if (!file_mtime_ns(path, mtime)) continue;
    PhotoKey key{path.string(), mtime, side};
    if (auto found = cache.find(key); found != cache.end()) kept.emplace(key, found->second);
  }
  cache = std::move(kept);
}

void fill_tile(tk::Widget& tile, PhotoCache& cache, const std::filesystem::path& path,
               const TileLook& look, std::vector<std::shared_ptr<tk::PhotoImage>>& photos,
               std::function<void(const std::filesystem::path&)> open) {
  std::shared_ptr<tk::PhotoImage> photo;
  try {
    photo = cached_square_photo(tile.interp(), cache, path, 180);
  } catch (const std::exception&) {
    // A video, a vanished or a damaged file: the placeholder below.
  }
  if (photo) {
    photos.push_back(photo);
    auto& label = tile.child<tk::TtkLabel>(tk::Options{
        {"-image", photo->name()}, {"-cursor", "hand2"}, {"-style", "PS.Workspace.TLabel"}});
    label.pack();
    label.bind("<Button-1>", [open = std::move(open), path] {
      if (open) open(path);
    });
  } else {
    tk::Options options{{"-text", look.placeholder}, {"-style", "PS.Workspace.TLabel"}};
    if (look.placeholder_width > 0) options.push_back({"-width", look.placeholder_width});
    tile.child<tk::TtkLabel>(options).pack({{"-pady", look.placeholder_pady}});
  }
  tile.child<tk::TtkLabel>(tk::Options{{"-text", display_path_text(path.filename())},
                                       {"-wraplength", 180},
                                       {"-style", "PS.Workspace.TLabel"}})
      .pack({{"-pady", look.caption_pady}});
}

}  // namespace velmar
