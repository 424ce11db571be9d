/*
 * Keeps photos in a list ordered by last use, searched linearly by key; removing an entry ends its
 * photo and so deletes the Tk image.
 */
#include "tk/photo_cache.h"

#include <algorithm>

namespace velmar::tk {

const PhotoImage* PhotoCache::find(const std::string& key) {
  auto found = std::find_if(entries_.begin(), entries_.end(),
                            [&key](const auto& entry) { return entry.first == key; });
  if (found == entries_.end()) return nullptr;
  // Relinks the node without moving the photo, so pointers to it stay valid.
  entries_.splice(entries_.begin(), entries_, found);
  return &entries_.front().second;
}

const PhotoImage& PhotoCache::insert(const std::string& key, PhotoImage photo) {
  entries_.remove_if([&key](const auto& entry) { return entry.first == key; });
  // Eviction takes from the back and the capacity is at least 1, so this new front entry survives.
  entries_.emplace_front(key, std::move(photo));
  while (entries_.size() > capacity_) entries_.pop_back();
  return entries_.front().second;
}

}  // namespace velmar::tk
