#include "tk/ui_queue.h"

#include "base/errors.h"
#include "tk/interp.h"

namespace velmar::tk {

namespace {

using detail::UiGate;

/// Runs `through` with every gate from `gate` outward held open, unless one of them is
/// closed; returns the innermost closed gate, or null when `through` ran.
UiGate* pass(UiGate& gate, const std::function<void()>& through) {
  std::lock_guard lock(gate.mutex);
  if (gate.closed) return &gate;
  if (gate.outer) return pass(*gate.outer, through);
  through();
  return nullptr;
}

/// The queue's own gate at the end of the road from `gate`.
UiGate& queue_gate(UiGate& gate) { return gate.outer ? queue_gate(*gate.outer) : gate; }

/// The innermost closed gate from `gate` outward; null while all are open.
UiGate* first_closed(UiGate& gate) {
  {
    std::lock_guard lock(gate.mutex);
    if (gate.closed) return &gate;
  }
  return gate.outer ? first_closed(*gate.outer) : nullptr;
}

/// Closes `gate`; returns the calls it held (to be destroyed outside its locks).
std::deque<std::function<void()>> close_gate(UiGate& gate) {
  std::lock_guard lock(gate.mutex);
  gate.closed = true;
  std::lock_guard calls_lock(gate.calls_mutex);
  return std::move(gate.calls);
}

}  // namespace

bool UiPoster::post(std::function<void()> call) const {
  if (!gate_) return false;
  // The road's state is checked again when the call runs: a road closed meanwhile skips it.
  std::function<void()> queued = [gate = gate_, gone = gone_message_, call = std::move(call)] {
    if (first_closed(*gate) != nullptr) {
      if (!gone.empty()) throw Error(gone);
      return;
    }
    call();
  };
  UiGate& target = queue_gate(*gate_);
  UiGate* closed = pass(*gate_, [&] {
    std::lock_guard lock(target.calls_mutex);
    target.calls.push_back(std::move(queued));
  });
  if (closed == nullptr) return true;
  if (!gone_message_.empty() && closed->outer) {
    UiPoster(closed->outer).post([gone = gone_message_] { throw Error(gone); });
  }
  return false;
}

bool UiPoster::run_while_open(const std::function<void()>& call) const {
  return gate_ && pass(*gate_, call) == nullptr;
}

bool UiPoster::closed() const { return !gate_ || first_closed(*gate_) != nullptr; }

UiPoster UiPoster::reporting_loss(std::string gone_message) const {
  UiPoster poster(gate_);
  poster.gone_message_ = std::move(gone_message);
  return poster;
}

UiQueue::UiQueue() : gate_(std::make_shared<UiGate>()) {}

UiQueue::~UiQueue() { close(); }

void UiQueue::push(std::function<void()> call) { poster().post(std::move(call)); }

std::vector<std::function<void()>> UiQueue::take_all() {
  std::lock_guard<std::mutex> lock(gate_->calls_mutex);
  std::vector<std::function<void()>> out(std::make_move_iterator(gate_->calls.begin()),
                                         std::make_move_iterator(gate_->calls.end()));
  gate_->calls.clear();
  return out;
}

std::size_t UiQueue::size() const {
  std::lock_guard<std::mutex> lock(gate_->calls_mutex);
  return gate_->calls.size();
}

void UiQueue::close() { close_gate(*gate_); }

bool UiQueue::closed() const { return first_closed(*gate_) != nullptr; }

UiRoad::UiRoad(const UiPoster& onto) : gate_(std::make_shared<UiGate>()) {
  gate_->outer = onto.gate_;
  if (!gate_->outer) gate_->closed = true;
}

UiRoad::~UiRoad() { close(); }

void UiRoad::close() { close_gate(*gate_); }

bool UiRoad::closed() const { return first_closed(*gate_) != nullptr; }

QueuePump::QueuePump(Interp& interp, UiQueue& queue, int interval_ms,
                     std::function<void(std::exception_ptr)> on_error,
                     std::function<void()> after_drain)
    : TimerOwner(interp),
      queue_(queue),
      interval_ms_(interval_ms),
      on_error_(std::move(on_error)),
      after_drain_(std::move(after_drain)) {}

QueuePump::~QueuePump() { *alive_ = false; }

void QueuePump::start() {
  if (timer_ == 0) timer_ = after(interval_ms_, [this] { tick(); });
}

void QueuePump::stop() {
  after_cancel(timer_);
  timer_ = 0;
}

void QueuePump::tick() {
  timer_ = after(interval_ms_, [this] { tick(); });
  drain();
}

std::size_t QueuePump::drain() {
  std::shared_ptr<bool> alive = alive_;
  std::vector<std::function<void()>> calls = queue_.take_all();
  Interp& owner_interp = interp();
  std::size_t ran = 0;
  for (auto& call : calls) {
    ++ran;
    try {
      call();
    } catch (...) {
      // Whatever a queued call throws is reported, and the next call runs.
      if (*alive && on_error_) {
        on_error_(std::current_exception());
      } else {
        owner_interp.report_callback_error(std::current_exception());
      }
    }
    // A call may have destroyed this pump (its window closed): the rest is dropped.
    if (!*alive) return ran;
  }
  if (after_drain_) {
    try {
      after_drain_();
    } catch (...) {
      // An error of the drain's follow-up is reported; the pump stays armed.
      if (*alive) owner_interp.report_callback_error(std::current_exception());
    }
  }
  return ran;
}

}  // namespace velmar::tk
