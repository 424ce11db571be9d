/*
 * Keeps finished thumbnails in memory up to a byte limit, dropping the least recently used first.
 * A key is built from the file's current state, then looked up with `find` and, after a miss,
 * stored with `put`. A list holds the entries from newest to oldest use and an index maps keys to
 * list positions; both change together under one mutex.
 */
#include "images/thumbnail_cache.h"

#include <functional>
#include <system_error>
#include <utility>

namespace velmar {

namespace {

/// `value` mixed into `seed` (the boost recipe).
void mix(std::size_t& seed, std::size_t value) {
  // The result depends on the order of mixing, so a 100 by 50 box and a 50 by 100 box normally
  // hash differently.
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

// Size and modification time are part of the key, so a rewritten file normally misses its old
// thumbnail. The file can vanish between the calls, hence the error check after each query.
std::optional<ThumbnailKey> thumbnail_key(const ThumbnailSpec& spec) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(spec.file, error)) return std::nullopt;
  const std::uintmax_t bytes = std::filesystem::file_size(spec.file, error);
  if (error) return std::nullopt;
  const std::filesystem::file_time_type modified =
      std::filesystem::last_write_time(spec.file, error);
  if (error) return std::nullopt;
  return ThumbnailKey{.file = spec.file,
                      .file_bytes = bytes,
                      .modified = static_cast<std::int64_t>(modified.time_since_epoch().count()),
                      .treatment = spec.treatment,
                      .box = spec.box};
}

std::size_t ThumbnailCache::KeyHash::operator()(const ThumbnailKey& key) const {
  std::size_t seed = std::hash<std::string>{}(key.file.native());
  mix(seed, std::hash<std::uintmax_t>{}(key.file_bytes));
  mix(seed, std::hash<std::int64_t>{}(key.modified));
  mix(seed, static_cast<std::size_t>(key.treatment));
  mix(seed, std::hash<int>{}(key.box.width));
  mix(seed, std::hash<int>{}(key.box.height));
  return seed;
}

ThumbnailCache::ThumbnailCache(std::size_t byte_limit) : byte_limit_(byte_limit) {}

std::shared_ptr<const PixelBuffer> ThumbnailCache::find(const ThumbnailKey& key) {
  std::lock_guard lock(mutex_);
  const auto found = index_.find(key);
  if (found == index_.end()) return nullptr;
  // Splicing moves the node without invalidating iterators, so the index needs no update.
  order_.splice(order_.begin(), order_, found->second);
  return found->second->pixels;
}

void ThumbnailCache::put(const ThumbnailKey& key, std::shared_ptr<const PixelBuffer> pixels) {
  if (!pixels || pixels->pixels.size() > byte_limit_) return;
  std::lock_guard lock(mutex_);
  // The old entry must go first: `emplace` does not overwrite an existing key, and the old bytes
  // would stay counted.
  if (const auto found = index_.find(key); found != index_.end()) drop(found->second);
  // Counted before the move below empties `pixels`. With a limit of 100, adding 40 to 90 gives
  // 130, and entries leave from the old end until the sum fits.
  bytes_ += pixels->pixels.size();
  order_.push_front(Entry{key, std::move(pixels)});
  index_.emplace(key, order_.begin());
  while (bytes_ > byte_limit_) drop(std::prev(order_.end()));
}

void ThumbnailCache::clear() {
  std::lock_guard lock(mutex_);
  index_.clear();
  order_.clear();
  bytes_ = 0;
}

std::size_t ThumbnailCache::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::size_t ThumbnailCache::size() const {
  std::lock_guard lock(mutex_);
  return order_.size();
}

void ThumbnailCache::drop(std::list<Entry>::iterator at) {
  // Runs with the mutex already held by `put`. The list node goes last because the size and key
  // are read from it.
  bytes_ -= at->pixels->pixels.size();
  index_.erase(at->key);
  order_.erase(at);
}

}  // namespace velmar
