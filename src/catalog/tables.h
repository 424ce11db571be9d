#pragma once

// The workspace's entry tables: what the home page, the image-to-image pages and the task
// page offer. The built-in tables are what the workspace shows when no entry catalog can be
// used and the template of the default catalog document; an applied catalog replaces the
// five tables of EntryTables and fills the six lookup maps of CatalogMaps, while the
// FixedTables keep their built-in form for the life of the process.
//
// Thread rule: the built-in tables are constants, readable from any thread. EntryTables and
// FixedTables are plain values; CatalogMaps guards each map itself. An EntryTablesSnapshot is
// never changed once made, so any thread may read through it.

#include <compare>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/ordered_map.h"

namespace velmar::catalog {

/// One card: the title the user sees, the subtitle under it and the key that names its
/// image and what it opens. Home cards, image-to-image categories and free mockup cards.
struct EntryRow {
  std::string title;
  std::string subtitle;
  std::string key;
  bool operator==(const EntryRow&) const = default;
};

/// One style of a playbook as the task page offers it: its name, its image path (none when
/// it has no image) and its single prompt (empty for a custom style).
struct StyleDefinition {
  std::string name;
  std::optional<std::string> image;
  std::string prompt;
  bool operator==(const StyleDefinition&) const = default;
};

/// The key of a playbook's entries in the lookup maps: (category id, playbook name).
struct PlaybookKey {
  std::string category_id;
  std::string playbook;
  auto operator<=>(const PlaybookKey&) const = default;
};

/// The key of a style's entries in the lookup maps: (category id, playbook name, style name).
struct StyleKey {
  std::string category_id;
  std::string playbook;
  std::string style;
  auto operator<=>(const StyleKey&) const = default;
};

/// The five tables that an applied catalog replaces (and, for the home-key map, refills).
struct EntryTables {
  /// The home cards in order: (title, subtitle, home key).
  std::vector<EntryRow> METHODS;
  /// Home key to the category key its card opens; a key without entry opens none.
  OrderedMap<std::string, std::string> METHOD_CATEGORY_IDS;
  /// The image-to-image categories in order: (title, subtitle, category key).
  std::vector<EntryRow> IMG2IMG_METHODS;
  /// Category title to the title of its custom playbook card.
  OrderedMap<std::string, std::string> CUSTOM_IMG2IMG_TITLES;
  /// Category title to its playbook names in order, the custom playbook left out.
  OrderedMap<std::string, std::vector<std::string>> IMG2IMG_PLAYBOOKS;
  bool operator==(const EntryTables&) const = default;
};

/// One state of the replaceable tables, shared by every reader and never changed once made:
/// a read is a pointer copy, and a new state is a new snapshot.
using EntryTablesSnapshot = std::shared_ptr<const EntryTables>;

/// Whether two snapshots hold different values: the same pointer (two nulls included) never
/// differs, a null and a non-null always do, two others are compared by value.
template <typename T>
bool snapshots_differ(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b) {
  if (a == b) return false;
  if (!a || !b) return true;
  return !(*a == *b);
}

/// The tables that no catalog changes.
struct FixedTables {
  /// The cards of the free mockup page.
  std::vector<EntryRow> FREE_MOCKUP_METHODS;
  /// Category keys whose task page offers the optional reference-image card.
  std::set<std::string> OPTIONAL_REFERENCE_CATEGORY_KEYS;
  /// The styles of the iron-art playbook; images are relative to "tertiary/iron_art/".
  std::vector<StyleDefinition> IRON_ART_STYLES;
  /// Category title to the five generic style names of its playbooks.
  OrderedMap<std::string, std::vector<std::string>> GENERIC_TERTIARY_STYLES;
  /// Playbook name to its card images; the first is the card image when a catalog gives none.
  OrderedMap<std::string, std::vector<std::string>> PLAYBOOK_ART_OVERRIDES;
};

/// The six lookup maps that an applied catalog fills, each guarded for readers on any
/// thread. The objects stay the same for the life of their owner; a reload empties and
/// refills them in place.
struct CatalogMaps {
  /// Home key to its card image path.
  GuardedMap<std::string, std::string> CATALOG_HOME_IMAGES;
  /// Category id to its card image path.
  GuardedMap<std::string, std::string> CATALOG_CATEGORY_IMAGES;
  /// (category id, playbook) to the playbook card's image path.
  GuardedMap<PlaybookKey, std::string> CATALOG_PLAYBOOK_IMAGES;
  /// (category id, playbook) to its styles in order; only playbooks with a named style.
  GuardedMap<PlaybookKey, std::vector<StyleDefinition>> CATALOG_STYLE_DEFINITIONS;
  /// (category id, playbook, style) to the style's ready-made prompts in order.
  GuardedMap<StyleKey, std::vector<std::string>> CATALOG_STYLE_PROMPTS;
  /// (category id, playbook, style) to whether the style's image is also its reference.
  GuardedMap<StyleKey, bool> CATALOG_STYLE_REFERENCE_ENABLED;

  /// Empties the six maps, in the order they are declared.
  void clear();
};

/// The built-in content of the replaceable tables (six home cards, sixteen categories).
const EntryTables& builtin_entry_tables();

/// The built-in tables as one snapshot, the same pointer for the life of the process.
const EntryTablesSnapshot& builtin_entry_tables_snapshot();

/// The tables that stay as built.
const FixedTables& fixed_tables();

/// The rule an applied catalog gives as prompt to the first style of a category's first
/// playbook while that prompt is empty (271 characters).
extern const std::string_view DEFAULT_CUSTOM_COMMON_RULE;

/// The ids of the one-click categories, which the migrations bring up to the module
/// folder's catalog and whose styles never get the default common rule.
inline constexpr std::string_view DETAIL_PAGE_CATEGORY = "detail_page";
inline constexpr std::string_view SMART_MOCKUP_CATEGORY = "smart_mockup";

/// Whether `category_id` is one of the two one-click categories.
bool is_one_click_category(std::string_view category_id);

}  // namespace velmar::catalog
