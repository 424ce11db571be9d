/*
 * Empties the lookup maps, shares one snapshot of the built-in tables and recognises the one-click
 * category ids.
 */
#include "catalog/tables.h"

namespace velmar::catalog {

void CatalogMaps::clear() {
  // Each call locks only its own map, so a reader may meet some maps emptied and others still
  // filled.
  CATALOG_HOME_IMAGES.clear();
  CATALOG_CATEGORY_IMAGES.clear();
  CATALOG_PLAYBOOK_IMAGES.clear();
  CATALOG_STYLE_DEFINITIONS.clear();
  CATALOG_STYLE_PROMPTS.clear();
  CATALOG_STYLE_REFERENCE_ENABLED.clear();
}

const EntryTablesSnapshot& builtin_entry_tables_snapshot() {
  // Built on the first call, and only once even when several threads make that call together.
  static const EntryTablesSnapshot snapshot =
      std::make_shared<const EntryTables>(builtin_entry_tables());
  return snapshot;
}

bool is_one_click_category(std::string_view category_id) {
  return category_id == DETAIL_PAGE_CATEGORY || category_id == SMART_MOCKUP_CATEGORY;
}

}  // namespace velmar::catalog
