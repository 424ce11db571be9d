/*
 * Runs thumbnail jobs on a few background threads that exist only while there is work. A request
 * becomes a job in the shared queue, and `enqueue` starts a taker if the limit allows; `take_jobs`
 * then pops jobs one by one, has `run_job` make each result and calls the callback. The queue, the
 * taker count, the tickets and the closing flag change only under the state's mutex, which is not
 * held during a decode or a callback.
 */
#include "images/thumbnail_worker.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace velmar {

ThumbnailWorker::ThumbnailWorker(ThumbnailWorkerSettings settings)
    : state_(std::make_shared<State>()), name_(std::move(settings.name)) {
  state_->decoder = settings.decoder ? std::move(settings.decoder) : vips_thumbnail_decoder();
  state_->cache = std::move(settings.cache);
  // With 0 the test in `enqueue` would never start a taker and jobs would stay queued.
  state_->threads = std::max(1, settings.threads);
}

ThumbnailWorker::~ThumbnailWorker() {
  {
    std::lock_guard lock(state_->mutex);
    // Set together with the clearing, so a taker back from its decode finds the flag and leaves,
    // and a late request is not queued.
    state_->closing = true;
    state_->jobs.clear();
  }
  threads_.stop();
}

std::uint64_t ThumbnailWorker::request(ThumbnailSpec spec, ThumbnailDone done) {
  return enqueue(Job{.spec = std::move(spec), .done = std::move(done)});
}

std::uint64_t ThumbnailWorker::request_work(MakePixels make, ThumbnailDone done) {
  return enqueue(Job{.done = std::move(done), .make = std::move(make)});
}

std::uint64_t ThumbnailWorker::enqueue(Job job) {
  std::uint64_t ticket = 0;
  bool start_taker = false;
  {
    std::lock_guard lock(state_->mutex);
    ticket = state_->next_ticket++;
    // The ticket is used up, but the job is dropped and its callback never runs.
    if (state_->closing) return ticket;
    job.ticket = ticket;
    state_->jobs.push_back(std::move(job));
    if (state_->takers < state_->threads) {
      // Counted before the thread exists, so callers arriving at the same time cannot start more
      // than the limit. With 2 threads and 2 takers, a third job just waits for one of them.
      ++state_->takers;
      start_taker = true;
    }
  }
  if (!start_taker) return ticket;
  bool started = false;
  try {
    // The thread holds its own reference to the state, which therefore outlives the worker if a
    // decode is still running.
    started = threads_.start(name_, [state = state_] { take_jobs(*state); });
  } catch (...) {
    std::lock_guard lock(state_->mutex);
    --state_->takers;
    // Searched by ticket, because other callers may have queued jobs behind this one since the
    // lock was released.
    std::erase_if(state_->jobs, [ticket](const Job& job) { return job.ticket == ticket; });
    throw;
  }
  if (!started) {
    std::lock_guard lock(state_->mutex);
    --state_->takers;
  }
  return ticket;
}

bool ThumbnailWorker::cancel(std::uint64_t ticket) {
  std::lock_guard lock(state_->mutex);
  return std::erase_if(state_->jobs, [ticket](const Job& job) { return job.ticket == ticket; }) > 0;
}

std::size_t ThumbnailWorker::queued() const {
  std::lock_guard lock(state_->mutex);
  return state_->jobs.size();
}

void ThumbnailWorker::take_jobs(State& state) {
  for (;;) {
    Job job;
    {
      std::lock_guard lock(state.mutex);
      if (state.jobs.empty() || state.closing) {
        // Lowered under the same lock that saw the queue empty. A job pushed afterwards thus sees
        // the lower count and gets a new taker, instead of relying on one that is about to end.
        --state.takers;
        return;
      }
      job = std::move(state.jobs.front());
      state.jobs.pop_front();
    }
    ThumbnailResult result = run_job(state, job);
    try {
      job.done(std::move(result));
    } catch (const std::exception&) {
      // A callback's own failure ends only its result; the next request still runs.
    }
  }
}

ThumbnailResult ThumbnailWorker::run_job(State& state, const Job& job) {
  ThumbnailResult result{.ticket = job.ticket, .spec = job.spec};
  if (job.make) {
    try {
      result.pixels = std::make_shared<const PixelBuffer>(job.make());
    } catch (const std::exception& error) {
      result.error = error.what();
    }
    return result;
  }
  // Without a cache the key stays empty, which skips both the lookup and the store. It is taken
  // once, before the decode, and serves for both.
  const std::optional<ThumbnailKey> key =
      state.cache ? thumbnail_key(job.spec) : std::optional<ThumbnailKey>();
  if (key) {
    if (std::shared_ptr<const PixelBuffer> kept = state.cache->find(*key)) {
      result.pixels = std::move(kept);
      result.from_cache = true;
      return result;
    }
  }
  try {
    result.pixels = std::make_shared<const PixelBuffer>(state.decoder->decode(job.spec));
  } catch (const std::exception& error) {
    result.error = error.what();
    // Leaves before the store, so a failure is not cached and the next request for the file tries
    // again.
    return result;
  }
  if (key) state.cache->put(*key, result.pixels);
  return result;
}

}  // namespace velmar
