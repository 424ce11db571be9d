#pragma once

// Turning a (migrated) catalog document into the entry tables and the six lookup maps.

#include "catalog/document.h"
#include "catalog/tables.h"

namespace velmar::catalog {

/// Applies `document` onto `tables` and `maps`:
/// - Keeps the home entries whose "name" is set and the categories whose "name" and "id"
///   are set (a "home" or "categories" that is no list, or an item that is no record, raises
///   before anything changes).
/// - With at least one kept home entry: METHODS becomes their rows (title, subtitle or "",
///   key = "id" when set, else "home_" + position among the kept entries),
///   METHOD_CATEGORY_IDS is refilled from the set "category_id"s, and each key's "image"
///   (or "") goes to CATALOG_HOME_IMAGES.
/// - With at least one kept category: IMG2IMG_METHODS, CUSTOM_IMG2IMG_TITLES ("custom_title"
///   when present, even empty, else "自定义" + name) and IMG2IMG_PLAYBOOKS (named playbooks,
///   the custom one left out) are replaced, and the category, playbook and style maps get
///   one entry per category, named playbook and named style. The first style of a
///   category's first playbook gets DEFAULT_CUSTOM_COMMON_RULE as prompt when its prompt is
///   not set, the category is no one-click category and CUSTOM_RULES_ADMIN_FLAG is unset.
/// A later entry under the same map key wins. The maps are only added to. Raises
/// CatalogShapeError at the first value of the wrong kind; what was done before stays.
void apply_catalog_document(const EntryCatalog& document, EntryTables& tables, CatalogMaps& maps);

}  // namespace velmar::catalog
