/*
 * Turns messages and counter changes into queue items and hands them from producing threads to
 * whoever drains the queue; a message is stamped and redacted on the caller's thread before the
 * lock is taken, so the lock covers the push alone.
 */
#include "logs/log_queue.h"

#include "logs/log_line.h"
#include "runtime/credential_store.h"

namespace velmar::logs {

void LogQueue::put(LogQueueItem item) {
  std::lock_guard lock(mutex_);
  items_.push_back(std::move(item));
}

std::vector<LogQueueItem> LogQueue::take_all() {
  std::deque<LogQueueItem> taken;
  {
    // Swapping with an empty deque costs the same however long the backlog is; the moves into the
    // vector run after the lock is released.
    std::lock_guard lock(mutex_);
    taken.swap(items_);
  }
  return {std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())};
}

std::size_t LogQueue::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

WindowLog::WindowLog(LogQueue& queue, Clock& clock, const CredentialStore* credentials)
    : queue_(queue), clock_(clock), credentials_(credentials) {}

void WindowLog::log(std::string_view message) const {
  const double now = clock_.now();
  const CredentialStore& store =
      credentials_ != nullptr ? *credentials_ : process_credential_store();
  queue_.put(LogLine{window_log_line(message, now, store.snapshot())});
}

void WindowLog::change_background_waiting(std::int64_t delta) const {
  queue_.put(CounterCommand{std::string(BACKGROUND_WAITING_DELTA), delta});
}

void WindowLog::set_background_waiting(std::int64_t count) const {
  queue_.put(CounterCommand{std::string(BACKGROUND_WAITING_SET), count});
}

}  // namespace velmar::logs
