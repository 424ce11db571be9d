/*
 * Supplies real time, a hand-driven time for tests, and the stop event that cuts waits short. A
 * real sleep with a stop event waits on that event's condition variable, while a fake sleep looks
 * at the event once and moves its own two times forward without waiting.
 */
#include "base/clock.h"

#include <thread>
#include <vector>

namespace velmar {

void StopEvent::set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
  }
  // The flag was changed under the mutex, so a waiter about to block cannot miss it; notifying
  // after the unlock lets woken threads take the mutex at once.
  changed_.notify_all();
}

void StopEvent::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = false;
}

bool StopEvent::is_set() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return set_;
}

bool StopEvent::wait_for(double seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (seconds > 0) {
    // The predicate is tested before blocking and after each wake, so an event already set returns
    // at once and a spurious wake does not end the wait.
    changed_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return set_; });
  }
  return set_;
}

double RealClock::now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

double RealClock::monotonic() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool RealClock::sleep(double seconds, StopEvent* stop) {
  if (stop != nullptr) return stop->wait_for(seconds);
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  return false;
}

Clock& real_clock() {
  static RealClock clock;
  return clock;
}

FakeClock::FakeClock(double start_wall, double start_mono) : wall_(start_wall), mono_(start_mono) {}

double FakeClock::now() {
  std::lock_guard<std::mutex> lock(mutex_);
  return wall_;
}

double FakeClock::monotonic() {
  std::lock_guard<std::mutex> lock(mutex_);
  return mono_;
}

bool FakeClock::sleep(double seconds, StopEvent* stop) {
  // With the event already set, the sleep is neither recorded nor added to the time.
  if (stop != nullptr && stop->is_set()) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  sleeps_.push_back(seconds);
  if (seconds > 0) {
    wall_ += seconds;
    mono_ += seconds;
  }
  return false;
}

void FakeClock::advance(double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  wall_ += seconds;
  mono_ += seconds;
}

std::vector<double> FakeClock::sleeps() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sleeps_;
}

}  // namespace velmar
