#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <utility>

#include "tk/photo.h"

namespace velmar::tk {

/// Photos by key, the most recently used kept: inserting beyond `capacity` ends the
/// least recently used photo, which deletes its Tk image (`image delete`), so the
/// interpreter never holds more than `capacity` of them. Event-loop thread only.
class PhotoCache {
 public:
  explicit PhotoCache(std::size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

  /// The photo under `key`, now the most recently used; null when there is none.
  const PhotoImage* find(const std::string& key);
  /// Puts `photo` under `key` (replacing and deleting one there) as the most recently
  /// used, then evicts beyond the capacity. Returns the stored photo.
  const PhotoImage& insert(const std::string& key, PhotoImage photo);
  /// Deletes every photo.
  void clear() { entries_.clear(); }
  std::size_t size() const { return entries_.size(); }
  std::size_t capacity() const { return capacity_; }

 private:
  std::size_t capacity_;
  /// Most recently used first.
  std::list<std::pair<std::string, PhotoImage>> entries_;
};

}  // namespace velmar::tk
