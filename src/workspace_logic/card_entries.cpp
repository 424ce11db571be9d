/*
 * Turns the entry tables into a sequence of card entries, passed one at a time to a callback as
 * views. The same visit either fills a list of copies when cards are made or is checked against
 * such a list later, so both follow the same order and rules.
 */
#include "workspace_logic/card_entries.h"

#include "workspace_logic/entry_routes.h"

namespace velmar {

void visit_home_card_entries(const catalog::EntryTables& tables, const CardEntryVisit& visit) {
  for (const catalog::EntryRow& row : tables.METHODS) visit({row.key, {}, {}});
}

void visit_row_card_entries(const std::vector<catalog::EntryRow>& rows,
                            const CardEntryVisit& visit) {
  for (const catalog::EntryRow& row : rows) visit({row.key, row.title, row.subtitle});
}

void visit_playbook_card_entries(const catalog::EntryTables& tables,
                                 std::string_view category_key, const CardEntryVisit& visit) {
  const int row = row_of_key(tables.IMG2IMG_METHODS, category_key);
  if (row < 0) return;
  const std::string& title = tables.IMG2IMG_METHODS[static_cast<std::size_t>(row)].title;
  bool custom = true;
  // The first name given is the custom card's. Its key stays empty so that it is found again after
  // a rename.
  visit_playbook_card_names(tables, row, [&](std::string_view name) {
    visit({custom ? std::string_view() : name, title, name});
    custom = false;
  });
}

std::vector<CardEntry> collect_card_entries(
    const std::function<void(const CardEntryVisit&)>& visit) {
  std::vector<CardEntry> entries;
  visit([&entries](const CardEntryView& entry) {
    // The copy has to be made here: a view may point at a name put together just for this call.
    entries.push_back({std::string(entry.key), std::string(entry.heading), std::string(entry.text)});
  });
  return entries;
}

bool card_entries_equal(const std::function<void(const CardEntryVisit&)>& visit,
                        const std::vector<CardEntry>& entries) {
  struct Walk {
    const std::vector<CardEntry>& entries;
    std::size_t next = 0;
    bool equal = true;
  } walk{entries};
  // One pointer captured: the visit's function holds it without a heap block.
  visit([at = &walk](const CardEntryView& entry) {
    // The bounds test comes before the access, and one mismatch keeps `equal` false for the rest
    // of the walk.
    at->equal = at->equal && at->next < at->entries.size() && at->entries[at->next] == entry;
    ++at->next;
  });
  // The count catches a visit that ends early: two matching entries against a list of three leave
  // `next` at 2.
  return walk.equal && walk.next == entries.size();
}

std::optional<int> entry_position(const std::vector<CardEntry>& entries, std::string_view key) {
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].key == key) return static_cast<int>(i);
  return std::nullopt;
}

}  // namespace velmar
