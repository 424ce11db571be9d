/*
 * Keeps the normalised keys of the records roots in use in one set under a mutex. `acquire` polls
 * `try_take` until the key is free or the stop event ends the wait, and the returned `Hold` gives
 * the key back through `release` when it is destroyed or assigned over.
 */
#include "runs/records_root_gate.h"

#include <utility>

#include "records/path_keys.h"

namespace velmar::runs {

// The source is left with a null gate, so its destructor releases nothing and the key is given
// back once.
RecordsRootGate::Hold::Hold(Hold&& other) noexcept
    : gate_(std::exchange(other.gate_, nullptr)), key_(std::move(other.key_)) {}

RecordsRootGate::Hold& RecordsRootGate::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    if (gate_ != nullptr) gate_->release(key_);
    gate_ = std::exchange(other.gate_, nullptr);
    key_ = std::move(other.key_);
  }
  return *this;
}

RecordsRootGate::Hold::~Hold() {
  if (gate_ != nullptr) gate_->release(key_);
}

RecordsRootGate::Hold RecordsRootGate::acquire(const std::filesystem::path& records_root,
                                               Clock& clock, StopEvent* stop,
                                               const std::function<void()>& on_wait) {
  const std::string key = _normalized_path_key(records_root);
  bool told = false;
  while (!try_take(key)) {
    if (!told && on_wait) on_wait();
    told = true;
    // `sleep` returns true when `stop` ended it. The mutex is not held here, so the older run can
    // release its key meanwhile. Since `try_take` comes first, a free root is taken even with
    // `stop` already set.
    if (clock.sleep(RECORDS_ROOT_WAIT_STEP, stop)) return Hold();
  }
  return Hold(this, key);
}

bool RecordsRootGate::is_held(const std::filesystem::path& records_root) const {
  std::lock_guard lock(mutex_);
  return held_.count(_normalized_path_key(records_root)) > 0;
}

bool RecordsRootGate::try_take(const std::string& key) {
  // Test and insert share one lock, so two runs cannot both find the key free.
  std::lock_guard lock(mutex_);
  if (held_.count(key) > 0) return false;
  held_.insert(key);
  return true;
}

void RecordsRootGate::release(const std::string& key) {
  std::lock_guard lock(mutex_);
  held_.erase(key);
}

RecordsRootGate& records_root_gate() {
  static RecordsRootGate gate;
  return gate;
}

}  // namespace velmar::runs
