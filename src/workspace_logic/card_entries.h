#pragma once

// What the workspace's catalog cards show, entry by entry, for the tables in force: the key
// that finds a card's entry again in a reloaded catalog and the texts its card shows. A page
// compares the entries its cards were made for with these to know whether its cards still
// show the catalog. Pure logic over the tables; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/tables.h"

namespace velmar {

/// The entry one card shows.
struct CardEntry {
  /// Finds the entry again in a reloaded catalog.
  std::string key;
  /// What the card shows of the entry (with its page's heading, where the page has one).
  std::vector<std::string> face;
  bool operator==(const CardEntry&) const = default;
};

/// The home cards' entries: one per home entry, by its key; a home card shows only the
/// picture its key names.
std::vector<CardEntry> home_card_entries(const catalog::EntryTables& tables);

/// The entries of a page of title cards: one per row, by its key, showing its title and
/// subtitle.
std::vector<CardEntry> row_card_entries(const std::vector<catalog::EntryRow>& rows);

/// The category page's entries for the category with key `category_key`: its custom card,
/// whose key is empty (the category's own custom playbook, whatever it is called), then one
/// card per playbook by its name; each shows the category's title and the card's name. None
/// when no category has that key.
std::vector<CardEntry> playbook_card_entries(const catalog::EntryTables& tables,
                                             std::string_view category_key);

/// The position of the first entry whose key is `key`; nullopt when none has it.
std::optional<int> entry_position(const std::vector<CardEntry>& entries, std::string_view key);

}  // namespace velmar
