#pragma once

// Finished thumbnails kept for the next time the same picture is shown the same way: keyed
// by the file's path, byte size and modification time (so a rewritten file is decoded anew)
// and by the treatment and box, bounded by the bytes of the pixels held, the least recently
// used entry evicted first. The pixels are shared and never changed once kept.
//
// Thread rule: every member may be called from any thread (one lock).

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "images/thumbnail_decoder.h"

namespace velmar {

/// What a kept thumbnail was made from.
struct ThumbnailKey {
  /// The file's path as given (not made canonical: two spellings are two entries).
  std::filesystem::path file = {};
  std::uintmax_t file_bytes = 0;
  /// The modification time in the file clock's ticks.
  std::int64_t modified = 0;
  ThumbnailTreatment treatment = ThumbnailTreatment::fitted_rgb;
  PixelSize box = {};
  friend bool operator==(const ThumbnailKey&, const ThumbnailKey&) = default;
};

/// The key of `spec` with its file as it is on disk now; none when the file's size or time
/// cannot be read (a missing file, a folder), so nothing is kept for it.
std::optional<ThumbnailKey> thumbnail_key(const ThumbnailSpec& spec);

/// See the file comment.
class ThumbnailCache {
 public:
  /// A cache holding at most `byte_limit` bytes of pixels (0 keeps nothing).
  explicit ThumbnailCache(std::size_t byte_limit);
  ThumbnailCache(const ThumbnailCache&) = delete;
  ThumbnailCache& operator=(const ThumbnailCache&) = delete;

  /// The pixels kept under `key`, which become the most recently used; null when none.
  std::shared_ptr<const PixelBuffer> find(const ThumbnailKey& key);
  /// Keeps `pixels` under `key` as the most recently used (replacing what the key held),
  /// then evicts the least recently used entries until the bytes fit the limit. Pixels
  /// larger than the whole limit, or null, are not kept.
  void put(const ThumbnailKey& key, std::shared_ptr<const PixelBuffer> pixels);
  /// Drops every entry.
  void clear();

  /// The bytes of pixels held now.
  std::size_t bytes() const;
  /// The entries held now.
  std::size_t size() const;
  std::size_t byte_limit() const { return byte_limit_; }

 private:
  struct KeyHash {
    std::size_t operator()(const ThumbnailKey& key) const;
  };
  struct Entry {
    ThumbnailKey key;
    std::shared_ptr<const PixelBuffer> pixels;
  };
  /// Removes the entry at `at`; `mutex_` held.
  void drop(std::list<Entry>::iterator at);

  const std::size_t byte_limit_;
  mutable std::mutex mutex_;
  /// Most recently used first. Guarded by `mutex_`.
  std::list<Entry> order_;
  /// Guarded by `mutex_`.
  std::unordered_map<ThumbnailKey, std::list<Entry>::iterator, KeyHash> index_;
  /// Guarded by `mutex_`.
  std::size_t bytes_ = 0;
};

}  // namespace velmar
