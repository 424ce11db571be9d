#pragma once

// Where the workspace's cards lead and what they show, from the entry tables: the route of
// a home card, the editor set-up of a card without a category, the card names of a
// category page, the picture each card page paints and the hot-element check. Pure logic
// over copies of the tables; any thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/tables.h"

namespace velmar {

/// Where a home card leads.
enum class EntryRouteKind { collector, category, editor };

/// A home card's route; `category_index` is the category's row for `category`.
struct EntryRoute {
  EntryRouteKind kind = EntryRouteKind::editor;
  int category_index = -1;
  bool operator==(const EntryRoute&) const = default;
};

/// The first row of `rows` whose key is `key`, or −1.
int row_of_key(const std::vector<catalog::EntryRow>& rows, std::string_view key);

/// The route of home card `index`: "collect" opens the collector; a key whose category
/// (empty when it has none) is a row of IMG2IMG_METHODS opens that row; anything else
/// takes the editor. Nothing for an index beyond METHODS.
std::optional<EntryRoute> route_entry(const catalog::EntryTables& tables, int index);

/// The prompt source (and the built-in generation mode, when it changes) that the editor
/// is given for the home card at `position`.
struct PromptSourceChoice {
  std::string prompt_source;
  std::optional<std::string> builtin_mode;
  bool operator==(const PromptSourceChoice&) const = default;
};
PromptSourceChoice fallback_prompt_source(int position);

/// The card names of category `category_index`: its custom card (CUSTOM_IMG2IMG_TITLES
/// for its title, else "自定义" and the title), then its playbooks; empty for an index
/// beyond IMG2IMG_METHODS.
std::vector<std::string> playbook_card_names(const catalog::EntryTables& tables,
                                             int category_index);
/// The same names, each given to `visit` in turn as it stands in the tables.
void visit_playbook_card_names(const catalog::EntryTables& tables, int category_index,
                               const std::function<void(std::string_view)>& visit);

/// The relative picture path of the home card with key `key`.
std::string home_card_picture(const catalog::CatalogMaps* maps, const std::string& key);
/// The relative picture path of the category card with key `key`.
std::string category_card_picture(const catalog::CatalogMaps* maps, const std::string& key);
/// The relative picture path of a free-mockup card: always its own thumbnail.
std::string free_mockup_card_picture(const std::string& key);
/// The relative picture path of playbook `name` of category `category_key`: the catalog's,
/// else the first built-in override, else the category's thumbnail.
std::string playbook_card_picture(const catalog::CatalogMaps* maps, const std::string& category_key,
                                  const std::string& name);

/// Whether a code point has the Unicode White_Space property (U+0009 to U+000D, U+0020,
/// U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_white_space(char32_t code_point);

/// Whether the joined texts, white space (`is_white_space`) removed, name the
/// hot-element entry "爆款元素重绘".
bool names_hot_element(const std::vector<std::string>& texts);

}  // namespace velmar
