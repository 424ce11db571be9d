#pragma once

// The rule every page of catalog cards keeps: its cards are those of the entries the catalog
// holds now. After a reload (an entry bundle installed while the page shows) the cards are
// made anew at their next paint or show, one card per entry, and a click on a card made
// before it opens the entry the card shows, found again by its key, or nothing when that
// entry is gone. Event-loop thread only.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "tk/timer.h"
#include "workspace_logic/card_entries.h"

namespace velmar {

/// Keeps one page's cards in step with the catalog state `State` they are made from (the
/// entry tables, or one of their row lists), which is shared and never changed: a new state
/// is a new snapshot. A check against the snapshot last found in step is a pointer's.
template <typename State>
class CardsInStep : public tk::TimerOwner {
 public:
  using Snapshot = std::shared_ptr<const State>;

  /// Gives `visit` the entries of a state's cards, in card order.
  using Visit = std::function<void(const State&, const CardEntryVisit& visit)>;

  /// `state` reads the state in force; `entries` visits what the cards of a state show;
  /// `remake` makes the page's cards anew for the state in force, lays them out and calls
  /// `made_for`.
  CardsInStep(tk::Interp& interp, std::function<Snapshot()> state, Visit entries,
              std::function<void()> remake)
      : tk::TimerOwner(interp),
        state_(std::move(state)),
        entries_(std::move(entries)),
        remake_(std::move(remake)) {}

  /// Notes that the page's cards were just made from `made_from`.
  void made_for(const Snapshot& made_from) {
    made_ = entries_of(made_from);
    checked_ = made_from;
  }
  /// The entries the cards were made for.
  const std::vector<CardEntry>& made() const { return made_; }
  /// Whether the cards show the entries in force.
  bool in_step() { return !changed_entries(); }
  /// For a show: makes the cards anew at once when they are not in step; whether it did.
  bool sync() {
    if (in_step()) return false;
    if (remake_job_) {
      after_cancel(*remake_job_);
      remake_job_.reset();
    }
    remake_();
    return true;
  }
  /// For a paint of a card: whether it may go on. Cards out of step are made anew at the
  /// next idle turn of the event loop (a paint may run inside a card's own binding, where
  /// that card must stay) and none of them is painted meanwhile.
  bool paintable() {
    if (in_step()) return true;
    remake_soon();
    return false;
  }
  /// For a click on card `index`: the position in force of the entry it shows; nullopt
  /// when that entry is gone. Cards out of step are made anew at the next idle turn.
  std::optional<int> position_of(int index) {
    if (index < 0 || index >= static_cast<int>(made_.size())) return std::nullopt;
    const std::optional<std::vector<CardEntry>> now = changed_entries();
    if (!now) return index;
    remake_soon();
    return entry_position(*now, made_[static_cast<std::size_t>(index)].key);
  }

 private:
  /// What `entries_` gives for `state` (none for no state), as a visit of its own.
  std::function<void(const CardEntryVisit&)> visit_of(const Snapshot& state) const {
    return [this, at = state.get()](const CardEntryVisit& visit) {
      if (at != nullptr) entries_(*at, visit);
    };
  }
  std::vector<CardEntry> entries_of(const Snapshot& state) const {
    return collect_card_entries(visit_of(state));
  }
  /// The entries in force when they differ from the cards'; nullopt when the cards show
  /// them. The state's texts are compared in place, never copied.
  std::optional<std::vector<CardEntry>> changed_entries() {
    Snapshot now = state_();
    if (now == checked_) return std::nullopt;
    if (!card_entries_equal(visit_of(now), made_)) return entries_of(now);
    // Equal entries under another pointer: the next check is a pointer's.
    checked_ = std::move(now);
    return std::nullopt;
  }
  void remake_soon() {
    if (remake_job_) return;
    remake_job_ = after_idle([this] {
      remake_job_.reset();
      sync();
    });
  }

  std::function<Snapshot()> state_;
  Visit entries_;
  std::function<void()> remake_;
  std::vector<CardEntry> made_;
  /// The last state found in step; held, so that no later state can take its address.
  Snapshot checked_;
  /// The idle call `remake_soon` has scheduled, until it runs.
  std::optional<tk::TimerId> remake_job_;
};

}  // namespace velmar
