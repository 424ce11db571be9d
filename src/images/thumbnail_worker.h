#pragma once

// Thumbnails made off the event loop: a request (file, treatment, box) is queued, a few
// program threads take the requests oldest first, look in the cache, decode through the
// decoder seam on a miss and keep the result, then hand it to the request's callback on
// their own thread. The window side's callback posts the result to the event loop, which
// only turns finished pixels into a photo. A request may also bring its own work that makes
// the pixels (`request_work`), which runs on the same threads. Requests finish in any order; the caller puts
// them back in its own order.
//
// Thread rule: every member may be called from any thread. Callbacks run on the worker's
// threads, never under the worker's lock (a callback may make a new request). Nothing waits
// for a decode under way: the window's end, and so the program's, does not wait for a picture
// no one will see.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/task_threads.h"
#include "images/thumbnail_cache.h"
#include "images/thumbnail_decoder.h"

namespace velmar {

/// What became of one request.
struct ThumbnailResult {
  /// The request's ticket (1, 2, ... in request order).
  std::uint64_t ticket = 0;
  ThumbnailSpec spec = {};
  /// The finished pixels; null when the file could not be made into a thumbnail.
  std::shared_ptr<const PixelBuffer> pixels = {};
  /// The failure's text (the decoder's error message) when `pixels` is null.
  std::string error = {};
  /// Whether the pixels came from the cache without a decode.
  bool from_cache = false;
};

/// Receives a finished request, on a worker thread.
using ThumbnailDone = std::function<void(ThumbnailResult)>;

/// How a worker is made; every field has a working default.
struct ThumbnailWorkerSettings {
  /// Decodes on a cache miss; null: `vips_thumbnail_decoder()`.
  std::shared_ptr<ThumbnailDecoder> decoder = {};
  /// Where finished thumbnails are kept and looked for; null: nothing is kept.
  std::shared_ptr<ThumbnailCache> cache = {};
  /// The most requests decoded at once (at least 1).
  int threads = 2;
  /// The worker threads are named "<name>-<n>".
  std::string name = "thumbnails";
};

/// See the file comment.
class ThumbnailWorker {
 public:
  explicit ThumbnailWorker(ThumbnailWorkerSettings settings = {});
  /// Drops the requests not yet started (their callbacks never run) and returns without
  /// waiting for the ones being decoded: those finish on their own threads, which hold what
  /// they use, and their callbacks still run, after the worker is gone (a callback must not
  /// reach the worker's owner but through something that outlives it, such as a poster).
  ~ThumbnailWorker();
  ThumbnailWorker(const ThumbnailWorker&) = delete;
  ThumbnailWorker& operator=(const ThumbnailWorker&) = delete;

  /// Queues `spec`; `done` runs once with its result on a worker thread. Returns the
  /// request's ticket. Throws what starting a program thread throws (nothing is queued then).
  std::uint64_t request(ThumbnailSpec spec, ThumbnailDone done);
  /// Makes the pixels of one picture of the caller's own, neither looked for in the cache nor
  /// kept, nor through the decoder.
  using MakePixels = std::function<PixelBuffer()>;
  /// Queues `make` like `request` queues a spec: `done` runs once with its result (the
  /// pixels, or the text of what `make` threw) on a worker thread. Returns the ticket.
  std::uint64_t request_work(MakePixels make, ThumbnailDone done);
  /// Drops the request `ticket` if it has not started (its callback never runs); returns
  /// whether it was dropped. A started or unknown ticket is left alone.
  bool cancel(std::uint64_t ticket);
  /// The requests queued and not yet started.
  std::size_t queued() const;
  /// Whether a worker thread is still at work: false once every request taken has had its
  /// callback and its thread has ended.
  bool busy() const { return threads_.running() > 0; }
  /// The cache the worker keeps thumbnails in; null when it keeps none.
  const std::shared_ptr<ThumbnailCache>& cache() const { return state_->cache; }

 private:
  struct Job {
    std::uint64_t ticket = 0;
    ThumbnailSpec spec = {};
    ThumbnailDone done = {};
    /// Set for `request_work`: the pixels come from it instead of the cache and decoder.
    MakePixels make = {};
  };
  /// Queues `job` under a new ticket and starts a taker when fewer than `threads` run.
  std::uint64_t enqueue(Job job);
  /// What the worker threads share with the owner.
  struct State {
    std::shared_ptr<ThumbnailDecoder> decoder;
    std::shared_ptr<ThumbnailCache> cache;
    int threads = 1;
    mutable std::mutex mutex;
    /// Guarded by `mutex`.
    std::deque<Job> jobs;
    /// The threads taking jobs now. Guarded by `mutex`.
    int takers = 0;
    /// Guarded by `mutex`.
    std::uint64_t next_ticket = 1;
    /// Guarded by `mutex`.
    bool closing = false;
  };
  /// Takes jobs until none is left (one worker thread's life).
  static void take_jobs(State& state);
  /// The result of one job (cache, else decoder).
  static ThumbnailResult run_job(State& state, const Job& job);

  std::shared_ptr<State> state_;
  std::string name_;
  TaskThreads threads_;
};

}  // namespace velmar
