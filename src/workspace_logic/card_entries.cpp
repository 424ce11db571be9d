#include "workspace_logic/card_entries.h"

#include "workspace_logic/entry_routes.h"

namespace velmar {

std::vector<CardEntry> home_card_entries(const catalog::EntryTables& tables) {
  std::vector<CardEntry> entries;
  entries.reserve(tables.METHODS.size());
  for (const catalog::EntryRow& row : tables.METHODS) entries.push_back({row.key, {}});
  return entries;
}

std::vector<CardEntry> row_card_entries(const std::vector<catalog::EntryRow>& rows) {
  std::vector<CardEntry> entries;
  entries.reserve(rows.size());
  for (const catalog::EntryRow& row : rows) entries.push_back({row.key, {row.title, row.subtitle}});
  return entries;
}

std::vector<CardEntry> playbook_card_entries(const catalog::EntryTables& tables,
                                             std::string_view category_key) {
  std::vector<CardEntry> entries;
  const int row = row_of_key(tables.IMG2IMG_METHODS, category_key);
  if (row < 0) return entries;
  const std::string& title = tables.IMG2IMG_METHODS[static_cast<std::size_t>(row)].title;
  const std::vector<std::string> names = playbook_card_names(tables, row);
  for (std::size_t i = 0; i < names.size(); ++i)
    entries.push_back({i == 0 ? std::string() : names[i], {title, names[i]}});
  return entries;
}

std::optional<int> entry_position(const std::vector<CardEntry>& entries, std::string_view key) {
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].key == key) return static_cast<int>(i);
  return std::nullopt;
}

}  // namespace velmar
