#pragma once

// Finished thumbnails put back in the order they were asked for. The thumbnail worker hands
// results back in any order; a window that shows them in request order enters each request
// here as it makes it, marks it finished when its result comes, and takes the finished ones
// at the front, oldest first. A request that needs no decode (or whose request could not be
// made) is entered finished and still waits for its turn. A clear forgets every entry and
// gives back the tickets to cancel, so a result that comes after it is not found.
//
// Thread rule: one thread (the event loop); the worker's results reach it through the window's
// queue.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "images/thumbnail_worker.h"

namespace velmar {

/// See the file comment. `Item` is what the caller needs to show an entry (copied or moved).
template <typename Item>
class ThumbnailOrder {
 public:
  /// One request on its way to being shown.
  struct Entry {
    /// The worker's ticket; 0 for an entry entered finished.
    std::uint64_t ticket = 0;
    Item item = {};
    /// Whether its pixels (or its failure) are here.
    bool done = false;
    /// The finished pixels; null when the thumbnail could not be made.
    std::shared_ptr<const PixelBuffer> pixels = {};
    /// The failure's text when `pixels` is null.
    std::string error = {};
  };

  /// Enters a request the worker took under `ticket` (at least 1) as the newest.
  void requested(std::uint64_t ticket, Item item) {
    entries_.push_back(Entry{.ticket = ticket, .item = std::move(item)});
  }
  /// Enters a request that is finished already as the newest: `pixels`, or the failure
  /// `error` when they are null.
  void finished_now(Item item, std::shared_ptr<const PixelBuffer> pixels, std::string error = {}) {
    entries_.push_back(Entry{.item = std::move(item),
                             .done = true,
                             .pixels = std::move(pixels),
                             .error = std::move(error)});
  }
  /// Marks the request of `result.ticket` finished with its pixels or failure; false (and
  /// nothing changes) when no waiting entry has that ticket (cleared since, or landed before).
  bool landed(ThumbnailResult result) {
    const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
      return !entry.done && entry.ticket != 0 && entry.ticket == result.ticket;
    });
    if (found == entries_.end()) return false;
    found->done = true;
    found->pixels = std::move(result.pixels);
    found->error = std::move(result.error);
    return true;
  }
  /// Takes the finished entries at the front, oldest first, up to the first that is not.
  std::vector<Entry> take_ready() {
    std::vector<Entry> ready;
    while (!entries_.empty() && entries_.front().done) {
      ready.push_back(std::move(entries_.front()));
      entries_.pop_front();
    }
    return ready;
  }
  /// Forgets every entry; returns the tickets of those still waiting for the worker (the
  /// caller cancels them there).
  std::vector<std::uint64_t> clear() {
    std::vector<std::uint64_t> waiting;
    for (const Entry& entry : entries_)
      if (!entry.done && entry.ticket != 0) waiting.push_back(entry.ticket);
    entries_.clear();
    return waiting;
  }
  /// The entries not yet taken (waiting for the worker, or for an earlier one).
  std::size_t size() const { return entries_.size(); }

 private:
  /// Oldest first.
  std::deque<Entry> entries_;
};

}  // namespace velmar
