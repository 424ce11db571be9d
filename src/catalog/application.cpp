/*
 * Applies a catalog document in two stages: the home and category lists are first filtered into
 * pointers to the items worth keeping, then written out. Home entries fill the home tables, while
 * categories are walked down through playbooks to styles. Tables are keyed by category name, the
 * maps by id and the names below it. Filtering both lists before the first write matters, because
 * a wrong shape found there leaves tables and maps unchanged, whereas one found deeper stops the
 * work halfway.
 */
#include "catalog/application.h"

#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/values.h"

namespace velmar::catalog {
namespace {

/// A kept home entry with its card key.
struct KeptHome {
  // Points into the document's own list, so the document must outlive this record and stay
  // unmodified.
  const Json* entry;
  std::string key;
};

std::vector<KeptHome> kept_home_entries(const Json& document) {
  std::vector<KeptHome> kept;
  for (const Json& entry : list_member(document, "home")) {
    if (!member_is_set(as_record(entry, "home"), "name")) continue;
    // The number counts entries kept so far, not places in the document: a nameless entry followed
    // by one without "id" gives the latter "home_0".
    const std::string key = member_is_set(entry, "id") ? scalar_text(entry["id"], "id")
                                                       : "home_" + std::to_string(kept.size());
    kept.push_back({&entry, key});
  }
  return kept;
}

// Both members are required because the name keys the title and playbook tables and the id keys
// the maps. The pointers borrow from `document`.
std::vector<const Json*> kept_categories(const Json& document) {
  std::vector<const Json*> kept;
  for (const Json& category : list_member(document, "categories")) {
    const Json& record = as_record(category, "categories");
    if (member_is_set(record, "name") && member_is_set(record, "id")) kept.push_back(&record);
  }
  return kept;
}

void apply_home(const std::vector<KeptHome>& kept, EntryTables& tables, CatalogMaps& maps) {
  // Rows are completed before METHODS is assigned, so a title or subtitle of the wrong kind raises
  // while the old home tables are still whole.
  std::vector<EntryRow> rows;
  for (const KeptHome& home : kept) {
    rows.push_back({scalar_text((*home.entry)["name"], "name"),
                    text_member(*home.entry, "subtitle"), home.key});
  }
  tables.METHODS = std::move(rows);
  tables.METHOD_CATEGORY_IDS.clear();
  for (const KeptHome& home : kept) {
    maps.CATALOG_HOME_IMAGES.set(home.key, text_member(*home.entry, "image"));
    if (member_is_set(*home.entry, "category_id")) {
      tables.METHOD_CATEGORY_IDS.set(home.key,
                                     scalar_text((*home.entry)["category_id"], "category_id"));
    }
  }
}

/// The custom playbook title of a category: "custom_title" when present, even empty.
std::string custom_title(const Json& category) {
  // Tests for presence, not for being set; otherwise an empty title would fall through to the
  // default below.
  if (const Json* title = find_member(category, "custom_title")) {
    return scalar_text(*title, "custom_title");
  }
  return "自定义" + scalar_text(category["name"], "name");
}

/// The ready-made prompts of a style: its "prompts" items in text form, blank ones left out
/// and the rest untrimmed; nullopt when "prompts" is present and no list.
std::optional<std::vector<std::string>> ready_made_prompts(const Json& style) {
  const Json* prompts = find_member(style, "prompts");
  // An absent list still yields a value, so the caller records an empty entry; nullopt makes it
  // record none.
  if (prompts == nullptr) return std::vector<std::string>{};
  if (!prompts->is_array()) return std::nullopt;
  std::vector<std::string> texts;
  for (const Json& item : *prompts) {
    std::string text = text_form(item);
    // Stripping only decides whether the text counts as blank. " 二 " is stored with its blanks,
    // and "   " is dropped.
    if (!strip(text).empty()) texts.push_back(std::move(text));
  }
  return texts;
}

/// Where a style stands, for the default common rule.
struct StylePlace {
  // Counted by position in the document, nameless playbooks and styles included.
  bool first_of_first_playbook = false;
  bool gets_common_rule = false;  // the category and document allow the rule at all
};

StyleDefinition style_definition(const Json& style, const std::string& name, StylePlace place) {
  StyleDefinition definition;
  definition.name = name;
  if (const Json* image = find_member(style, "image"); image != nullptr && !image->is_null()) {
    definition.image = scalar_text(*image, "image");
  }
  definition.prompt = text_member(style, "prompt");
  // An empty "prompt" counts as not set, so it is replaced by the rule just like a missing one.
  if (place.gets_common_rule && place.first_of_first_playbook && !member_is_set(style, "prompt")) {
    definition.prompt = std::string(DEFAULT_CUSTOM_COMMON_RULE);
  }
  return definition;
}

// The caller must have checked that the playbook is a record with a set "name", since the lookup
// here has no fallback.
void apply_playbook(const Json& playbook, const std::string& category_id, bool first_playbook,
                    bool gets_common_rule, CatalogMaps& maps) {
  const std::string name = scalar_text(playbook["name"], "name");
  const PlaybookKey key{category_id, name};
  maps.CATALOG_PLAYBOOK_IMAGES.set(key, text_member(playbook, "image"));
  std::vector<StyleDefinition> definitions;
  bool first_style = true;
  for (const Json& item : list_member(playbook, "styles")) {
    const Json& style = as_record(item, "styles");
    const StylePlace place{.first_of_first_playbook = first_playbook && first_style,
                           .gets_common_rule = gets_common_rule};
    // Cleared before the name check, so a nameless first style uses up the place and the next
    // style does not inherit the rule.
    first_style = false;
    if (!member_is_set(style, "name")) continue;
    const std::string style_name = scalar_text(style["name"], "name");
    definitions.push_back(style_definition(style, style_name, place));
    const StyleKey style_key{category_id, name, style_name};
    if (std::optional<std::vector<std::string>> prompts = ready_made_prompts(style)) {
      maps.CATALOG_STYLE_PROMPTS.set(style_key, std::move(*prompts));
    }
    maps.CATALOG_STYLE_REFERENCE_ENABLED.set(style_key, member_is_set(style, "reference_enabled"));
  }
  // A playbook without named styles gets no entry at all, not an empty list.
  if (!definitions.empty()) maps.CATALOG_STYLE_DEFINITIONS.set(key, std::move(definitions));
}

// Works in two passes. The first reads the row and title of each category before the three tables
// are replaced; the second fills playbooks and maps, so an error there leaves the new rows in
// place.
void apply_categories(const std::vector<const Json*>& kept, bool admin_rules, EntryTables& tables,
                      CatalogMaps& maps) {
  std::vector<EntryRow> rows;
  OrderedMap<std::string, std::string> titles;
  for (const Json* category : kept) {
    const std::string name = scalar_text((*category)["name"], "name");
    rows.push_back(
        {name, text_member(*category, "subtitle"), scalar_text((*category)["id"], "id")});
    titles.set(name, custom_title(*category));
  }
  tables.IMG2IMG_METHODS = std::move(rows);
  tables.CUSTOM_IMG2IMG_TITLES = titles;
  tables.IMG2IMG_PLAYBOOKS.clear();

  for (const Json* category : kept) {
    const std::string name = scalar_text((*category)["name"], "name");
    const std::string id = scalar_text((*category)["id"], "id");
    const std::string custom = custom_title(*category);
    maps.CATALOG_CATEGORY_IMAGES.set(id, text_member(*category, "image"));

    const Json& playbooks = list_member(*category, "playbooks");
    std::vector<std::string> names;
    for (const Json& item : playbooks) {
      const Json& playbook = as_record(item, "playbooks");
      if (!member_is_set(playbook, "name")) continue;
      std::string playbook_name = scalar_text(playbook["name"], "name");
      // The custom playbook is only hidden from the name list. The loop further down still applies
      // it, so its image and styles reach the maps.
      if (playbook_name != custom) names.push_back(std::move(playbook_name));
    }
    tables.IMG2IMG_PLAYBOOKS.set(name, std::move(names));

    const bool gets_common_rule = !admin_rules && !is_one_click_category(id);
    bool first_playbook = true;
    // Items need no second record check, because the loop above has already raised on one that is
    // no record.
    for (const Json& playbook : playbooks) {
      const bool first = first_playbook;
      // Cleared even when the playbook is nameless and skipped, so a later one never counts as
      // first.
      first_playbook = false;
      if (member_is_set(playbook, "name")) {
        apply_playbook(playbook, id, first, gets_common_rule, maps);
      }
    }
  }
}

}  // namespace

void apply_catalog_document(const EntryCatalog& document, EntryTables& tables, CatalogMaps& maps) {
  const Json& record = as_record(document, "entry_catalog");
  const std::vector<KeptHome> home = kept_home_entries(record);
  const std::vector<const Json*> categories = kept_categories(record);
  if (!home.empty()) apply_home(home, tables, maps);
  if (!categories.empty()) {
    // The flag is judged by whether it is set, so a present value of 0 still allows the default
    // rule.
    apply_categories(categories, member_is_set(record, CUSTOM_RULES_ADMIN_FLAG), tables, maps);
  }
}

}  // namespace velmar::catalog
