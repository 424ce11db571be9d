/*
 * Answers from the entry tables where a card leads, which names a category page shows and which
 * picture a card paints. Lookups go from the most specific source to a default, so a missing entry
 * mostly ends in a usable value; only a bad index gives an empty result. A category's row is found
 * by its key, and the row's title then leads to its custom name and playbooks.
 */
#include "workspace_logic/entry_routes.h"

#include <algorithm>
#include <string>

#include "base/text.h"

namespace velmar {

int row_of_key(const std::vector<catalog::EntryRow>& rows, std::string_view key) {
  // With duplicate keys the lowest row wins.
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].key == key) return static_cast<int>(i);
  return -1;
}

std::optional<EntryRoute> route_entry(const catalog::EntryTables& tables, int index) {
  if (index < 0 || index >= static_cast<int>(tables.METHODS.size())) return std::nullopt;
  const std::string& key = tables.METHODS[static_cast<std::size_t>(index)].key;
  // Tested before the categories, so a category assigned to "collect" has no effect.
  if (key == "collect") return EntryRoute{EntryRouteKind::collector, -1};
  // A key without a category becomes an empty string, which still matches a row whose own key is
  // empty.
  const std::string category = tables.METHOD_CATEGORY_IDS.get(key).value_or("");
  const int row = row_of_key(tables.IMG2IMG_METHODS, category);
  if (row >= 0) return EntryRoute{EntryRouteKind::category, row};
  return EntryRoute{EntryRouteKind::editor, -1};
}

PromptSourceChoice fallback_prompt_source(int position) {
  switch (position) {
    case 1:
    case 2:
      return {"手动10条提示词", std::nullopt};
    case 3:
      return {"一键出图", "标准商品模式"};
    case 4:
      return {"一键出图", "印花图模式"};
    // Covers position 0, those from 5 on and negative ones.
    default:
      return {"参考图出图", std::nullopt};
  }
}

void visit_playbook_card_names(const catalog::EntryTables& tables, int category_index,
                               const std::function<void(std::string_view)>& visit) {
  if (category_index < 0 || category_index >= static_cast<int>(tables.IMG2IMG_METHODS.size()))
    return;
  const std::string& title = tables.IMG2IMG_METHODS[static_cast<std::size_t>(category_index)].title;
  if (const std::string* custom = tables.CUSTOM_IMG2IMG_TITLES.find(title)) {
    visit(*custom);
  } else {
    // This name is a temporary that ends with the call, so a visitor that keeps it must copy it.
    visit("自定义" + title);
  }
  if (const auto* playbooks = tables.IMG2IMG_PLAYBOOKS.find(title))
    for (const std::string& name : *playbooks) visit(name);
}

std::vector<std::string> playbook_card_names(const catalog::EntryTables& tables,
                                             int category_index) {
  std::vector<std::string> names;
  visit_playbook_card_names(tables, category_index,
                            [&names](std::string_view name) { names.emplace_back(name); });
  return names;
}

std::string home_card_picture(const catalog::CatalogMaps* maps, const std::string& key) {
  // An empty path in the catalog counts the same as no entry or no catalog.
  const std::string given = maps ? maps->CATALOG_HOME_IMAGES.get_or(key, "") : "";
  return given.empty() ? "entry_cards/" + key + ".png" : given;
}

std::string category_card_picture(const catalog::CatalogMaps* maps, const std::string& key) {
  const std::string given = maps ? maps->CATALOG_CATEGORY_IMAGES.get_or(key, "") : "";
  return given.empty() ? free_mockup_card_picture(key) : given;
}

std::string free_mockup_card_picture(const std::string& key) {
  return "img2img_thumbs/" + key + ".png";
}

std::string playbook_card_picture(const catalog::CatalogMaps* maps, const std::string& category_key,
                                  const std::string& name) {
  const std::string given =
      maps ? maps->CATALOG_PLAYBOOK_IMAGES.get_or({category_key, name}, "") : "";
  if (!given.empty()) return given;
  // Only the first path of an override is looked at; if it is empty, the category's thumbnail is
  // used even when more paths follow.
  if (const auto* art = catalog::fixed_tables().PLAYBOOK_ART_OVERRIDES.find(name))
    if (!art->empty() && !art->front().empty()) return art->front();
  return free_mockup_card_picture(category_key);
}

bool is_white_space(char32_t code_point) {
  // The separators and controls of `is_space` without the information separators
  // U+001C to U+001F, which the White_Space property leaves out.
  return !(code_point >= 0x1C && code_point <= 0x1F) && is_space(code_point);
}

bool names_hot_element(const std::vector<std::string>& texts) {
  std::string joined;
  // Joining first lets the name match across two texts, such as "爆款元素" followed by "重绘".
  for (const std::string& text : texts) joined += text;
  // White space such as U+3000 takes several bytes in UTF-8, so it is removed from code points and
  // the result encoded again for the search.
  std::u32string code_points = utf8_decode(joined);
  std::erase_if(code_points, is_white_space);
  return utf8_encode(code_points).find("爆款元素重绘") != std::string::npos;
}

}  // namespace velmar
