/*
 * Compares the entries a page's cards were made for with the entries in force, and has the page
 * remade when they differ: at once in `sync`, at an idle turn for a paint or a click. `remake_`
 * has to reach `made_for`, or the two lists stay unequal and the next check asks again.
 */
#include "visual_workspace/cards_in_step.h"

namespace velmar {

CardsInStep::CardsInStep(tk::Interp& interp, std::function<std::vector<CardEntry>()> now,
                         std::function<void()> remake)
    : tk::TimerOwner(interp), now_(std::move(now)), remake_(std::move(remake)) {}

void CardsInStep::made_for(std::vector<CardEntry> entries) { made_ = std::move(entries); }

bool CardsInStep::in_step() const { return now_() == made_; }

bool CardsInStep::sync() {
  if (in_step()) return false;
  if (remake_job_) {
    after_cancel(*remake_job_);
    remake_job_.reset();
  }
  remake_();
  return true;
}

bool CardsInStep::paintable() {
  if (in_step()) return true;
  remake_soon();
  return false;
}

std::optional<int> CardsInStep::position_of(int index) {
  if (index < 0 || index >= static_cast<int>(made_.size())) return std::nullopt;
  const std::vector<CardEntry> now = now_();
  if (now == made_) return index;
  remake_soon();
  return entry_position(now, made_[static_cast<std::size_t>(index)].key);
}

void CardsInStep::remake_soon() {
  if (remake_job_) return;
  remake_job_ = after_idle([this] {
    // Cleared first, so that `sync` does not cancel the call now running.
    remake_job_.reset();
    sync();
  });
}

}  // namespace velmar
