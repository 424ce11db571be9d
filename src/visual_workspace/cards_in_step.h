#pragma once

// The rule every page of catalog cards keeps: its cards are those of the entries the catalog
// holds now. After a reload (an entry bundle installed while the page shows) the cards are
// made anew at their next paint or show, one card per entry, and a click on a card made
// before it opens the entry the card shows, found again by its key, or nothing when that
// entry is gone. Event-loop thread only.

#include <functional>
#include <optional>
#include <vector>

#include "tk/timer.h"
#include "workspace_logic/card_entries.h"

namespace velmar {

/// Keeps one page's cards in step with the catalog.
class CardsInStep : public tk::TimerOwner {
 public:
  /// `now` gives the entries of the catalog in force, in card order; `remake` makes the
  /// page's cards anew for them, lays them out and calls `made_for`.
  CardsInStep(tk::Interp& interp, std::function<std::vector<CardEntry>()> now,
              std::function<void()> remake);

  /// Notes the entries the page's cards were just made for, in card order.
  void made_for(std::vector<CardEntry> entries);
  /// The entries the cards were made for.
  const std::vector<CardEntry>& made() const { return made_; }
  /// Whether the cards show the entries in force.
  bool in_step() const;
  /// For a show: makes the cards anew at once when they are not in step; whether it did.
  bool sync();
  /// For a paint of a card: whether it may go on. Cards out of step are made anew at the
  /// next idle turn of the event loop (a paint may run inside a card's own binding, where
  /// that card must stay) and none of them is painted meanwhile.
  bool paintable();
  /// For a click on card `index`: the position in force of the entry it shows; nullopt when
  /// that entry is gone. Cards out of step are made anew at the next idle turn.
  std::optional<int> position_of(int index);

 private:
  void remake_soon();

  std::function<std::vector<CardEntry>()> now_;
  std::function<void()> remake_;
  std::vector<CardEntry> made_;
  /// The idle call `remake_soon` has scheduled, until it runs.
  std::optional<tk::TimerId> remake_job_;
};

}  // namespace velmar
