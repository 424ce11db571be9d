#pragma once

// What the workspace's catalog cards show, entry by entry, for the tables in force: the key
// that finds a card's entry again in a reloaded catalog and the texts its card shows. A page
// compares the entries its cards were made for with these to know whether its cards still
// show the catalog; the comparison reads the tables in place and copies none of their texts.
// Pure logic over the tables; any thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/tables.h"

namespace velmar {

/// One card's entry, viewed in the tables that give it.
struct CardEntryView {
  /// Finds the entry again in a reloaded catalog.
  std::string_view key;
  /// The title the card (or its page, for all its cards) shows, and its further text.
  std::string_view heading;
  std::string_view text;
};

/// The entry one card was made for: a `CardEntryView`'s own copy.
struct CardEntry {
  std::string key;
  std::string heading;
  std::string text;
  bool operator==(const CardEntry&) const = default;
  bool operator==(const CardEntryView& view) const {
    return key == view.key && heading == view.heading && text == view.text;
  }
};

/// Takes the entries of a state's cards, one call a card, in card order.
using CardEntryVisit = std::function<void(const CardEntryView&)>;

/// The home cards' entries: one per home entry, by its key; a home card shows only the
/// picture its key names.
void visit_home_card_entries(const catalog::EntryTables& tables, const CardEntryVisit& visit);

/// The entries of a page of title cards: one per row, by its key, showing its title and
/// subtitle.
void visit_row_card_entries(const std::vector<catalog::EntryRow>& rows,
                            const CardEntryVisit& visit);

/// The category page's entries for the category with key `category_key` (its first row):
/// its custom card, whose key is empty (the category's own custom playbook, whatever it is
/// called), then one card per playbook by its name; each shows the category's title and the
/// card's name (`playbook_card_names`). None when no category has that key.
void visit_playbook_card_entries(const catalog::EntryTables& tables,
                                 std::string_view category_key, const CardEntryVisit& visit);

/// The entries a visit gives, as copies.
std::vector<CardEntry> collect_card_entries(const std::function<void(const CardEntryVisit&)>& visit);

/// Whether a visit gives exactly `entries`, in their order.
bool card_entries_equal(const std::function<void(const CardEntryVisit&)>& visit,
                        const std::vector<CardEntry>& entries);

/// The position of the first entry whose key is `key`; nullopt when none has it.
std::optional<int> entry_position(const std::vector<CardEntry>& entries, std::string_view key);

}  // namespace velmar
