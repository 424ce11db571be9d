#pragma once

// The home page's pictures (its cards, the sidebar's slogan) decoded off the event loop. A
// request names its slot (one card, the slogan) and the work that makes its pixels; the
// threads of a thumbnail worker take the requests oldest first and post each result through a
// road of the owner's onto the window's queue, where the request's landing call turns the
// pixels into a photo. A newer request for a slot drops the older one: still queued, it is never decoded;
// decoded already, its landing call never runs. The road closes with the owner, so what
// decodes are still running then lands nowhere; nothing waits for them.
//
// Thread rule: every member on the event-loop thread; the decode work runs on the worker
// threads and touches no toolkit object.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "images/thumbnail.h"
#include "images/thumbnail_worker.h"
#include "tk/ui_queue.h"

namespace velmar {

/// See the file comment.
class PictureDecodes {
 public:
  /// Makes the pixels of one picture, on a worker thread; throws when it cannot.
  using Decode = std::function<PixelBuffer()>;
  /// Runs on the event loop with the pixels, or with null and the failure's text.
  using Landed = std::function<void(const PixelBuffer* pixels, const std::string& error)>;

  /// Posts onto the queue behind `ui` through a road of its own; at most `threads` (at
  /// least 1) program threads named `name` decode at once.
  PictureDecodes(const tk::UiPoster& ui, std::string name, int threads);
  /// Closes the road: the landing calls still to come never run.
  ~PictureDecodes();
  PictureDecodes(const PictureDecodes&) = delete;
  PictureDecodes& operator=(const PictureDecodes&) = delete;

  /// Whether results can reach the event loop: false behind a poster that drops every call
  /// (its owner then decodes in place).
  bool can_post() const;
  /// Queues `decode` for `slot`, replacing the slot's request not yet landed; `landed` runs
  /// once, on the event loop, unless a newer request for the slot or a `cancel` comes first.
  /// Throws what starting a program thread throws (nothing is queued then, and the slot's
  /// older request is dropped).
  void request(const std::string& slot, Decode decode, Landed landed);
  /// Drops the request of `slot` not yet landed; nothing when there is none.
  void cancel(const std::string& slot);
  /// The slots whose landing call is still to come.
  std::size_t pending() const { return waiting_.size(); }
  /// Whether a worker thread is still at work: false once every decode taken has been posted
  /// (or dropped with the road).
  bool decoding() const;
  /// Whether `slot` has a landing call still to come.
  bool waiting(const std::string& slot) const { return waiting_.count(slot) != 0; }

 private:
  /// What the worker threads' callbacks share with the owner.
  struct Shared {
    /// Where the results go (the owner's road).
    tk::UiPoster poster;
    /// The owner's `land`, reached only through `poster` (dropped once the road is closed).
    std::function<void(const std::string&, std::uint64_t, std::shared_ptr<const PixelBuffer>,
                       std::string)>
        land;
  };
  /// The latest request of a slot not yet landed.
  struct Waiting {
    std::uint64_t serial = 0;
    Landed landed;
    /// The worker's ticket, to drop the request while it is still queued.
    std::uint64_t ticket = 0;
  };
  void land(const std::string& slot, std::uint64_t serial,
            const std::shared_ptr<const PixelBuffer>& pixels, const std::string& error);

  tk::UiRoad road_;
  std::shared_ptr<Shared> shared_;
  std::map<std::string, Waiting> waiting_;
  std::uint64_t next_serial_ = 1;
  /// Last, so that it goes first: the requests still queued are dropped before the road.
  ThumbnailWorker worker_;
};

}  // namespace velmar
