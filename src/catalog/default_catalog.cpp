/*
 * Turns the entry tables into a complete catalog document and, separately, gathers the card
 * pictures of a given document. Building runs from the whole to the parts: each category record
 * makes its playbook records, and each of those asks for its style rows, with finished lists moved
 * into the enclosing record. The custom title is settled once per category and passed down,
 * because it names the first playbook and also decides which style rule applies. Gathering
 * pictures checks the kind of each value before using it, since a document may have been edited by
 * hand.
 */
#include "catalog/default_catalog.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"

namespace velmar::catalog {
namespace {

// The iron-art rows need both the category title and the playbook name to match; a playbook of
// that name in another category gets generated styles.
constexpr std::string_view IRON_ART_CATEGORY_TITLE = "图案裂变";
constexpr std::string_view IRON_ART_PLAYBOOK = "铁艺画裂变";
// Put before the image of a style row: "mandala_fill/reference.png" becomes
// "tertiary/iron_art/mandala_fill/reference.png".
constexpr std::string_view IRON_ART_FOLDER = "tertiary/iron_art/";

/// The prompt of a generated style.
std::string generated_prompt(const std::string& playbook, std::string_view style) {
  return "针对“" + playbook + "”执行“" + std::string(style) +
         "”：保持输入图主体与核心内容，生成新的原创结果，画面完整、细节清晰、符合该功能用途。";
}

/// The style rows of one playbook, by the first rule that matches.
std::vector<StyleDefinition> playbook_styles(const EntryRow& category, const std::string& playbook,
                                             const std::string& custom, const FixedTables& fixed) {
  // Tested first, so a playbook named like the category's custom title gets this single row
  // whatever the tables say about it.
  if (playbook == custom) return {{custom, std::nullopt, ""}};
  if (category.title == IRON_ART_CATEGORY_TITLE && playbook == IRON_ART_PLAYBOOK) {
    return fixed.IRON_ART_STYLES;
  }
  std::vector<StyleDefinition> rows;
  // The custom row comes first and has an empty prompt. The prefix is added only where it is
  // lacking: "服装印花提取" becomes "自定义服装印花提取", while "自定义海报" stays as it is.
  rows.push_back(
      {starts_with(playbook, "自定义") ? playbook : "自定义" + playbook, std::nullopt, ""});
  // A listed category uses its own names instead of the default ones, not in addition to them; an
  // empty list would leave just the custom row.
  if (const std::vector<std::string>* names = fixed.GENERIC_TERTIARY_STYLES.find(category.title)) {
    for (const std::string& name : *names) {
      rows.push_back({name, std::nullopt, generated_prompt(playbook, name)});
    }
  } else {
    for (std::string_view name : DEFAULT_GENERIC_STYLE_NAMES) {
      rows.push_back({std::string(name), std::nullopt, generated_prompt(playbook, name)});
    }
  }
  return rows;
}

CatalogPlaybook playbook_record(const EntryRow& category, const std::string& name,
                                const std::string& custom, const FixedTables& fixed) {
  const std::string category_image = "img2img_thumbs/" + category.key + ".png";
  // Only the first picture of an override is used; a missing or empty override falls back to the
  // category image.
  const std::vector<std::string>* art = fixed.PLAYBOOK_ART_OVERRIDES.find(name);
  Json styles = Json::array();
  for (const StyleDefinition& row : playbook_styles(category, name, custom, fixed)) {
    // A missing image and an empty one are treated alike, so such a style shows the category
    // image, not the playbook's.
    const bool own_image = row.image && !row.image->empty();
    styles.push_back(CatalogStyle{
        {"name", row.name},
        {"image", own_image ? std::string(IRON_ART_FOLDER) + *row.image : category_image},
        {"prompt", row.prompt},
    });
  }
  return CatalogPlaybook{
      {"name", name},
      {"image", art != nullptr && !art->empty() ? art->front() : category_image},
      {"styles", std::move(styles)},
  };
}

CatalogCategory category_record(const EntryRow& category, const EntryTables& tables,
                                const FixedTables& fixed) {
  // Without a table entry the title is derived, for example "自定义新类" for "新类".
  const std::string* title = tables.CUSTOM_IMG2IMG_TITLES.find(category.title);
  const std::string custom = title != nullptr ? *title : "自定义" + category.title;
  std::vector<std::string> names{custom};
  if (const std::vector<std::string>* listed = tables.IMG2IMG_PLAYBOOKS.find(category.title)) {
    names.insert(names.end(), listed->begin(), listed->end());
  }
  Json playbooks = Json::array();
  for (const std::string& name : names) {
    playbooks.push_back(playbook_record(category, name, custom, fixed));
  }
  return CatalogCategory{
      {"id", category.key},
      {"name", category.title},
      {"subtitle", category.subtitle},
      {"image", "img2img_thumbs/" + category.key + ".png"},
      {"custom_title", custom},
      {"playbooks", std::move(playbooks)},
  };
}

/// The "image" of every record of `list` that has one.
std::vector<std::string> images_of(const Json& record, std::string_view list) {
  std::vector<std::string> images;
  // Checked before indexing, because looking up a key in a const record requires that it exists.
  // Any other shape yields an empty result.
  if (!record.is_object() || !record.contains(list) || !record[std::string(list)].is_array())
    return images;
  for (const Json& item : record[std::string(list)]) {
    if (item.is_object() && item.contains("image") && item["image"].is_string())
      images.push_back(item["image"].get<std::string>());
  }
  return images;
}

// An empty result means there is no usable image; card_picture_paths drops such entries in its
// last loop.
std::string image_of(const Json& record) {
  return record.is_object() && record.contains("image") && record["image"].is_string()
             ? record["image"].get<std::string>()
             : std::string();
}

}  // namespace

// Works in two passes. A path may be met as a playbook card before a style reveals it as a
// reference picture, so filtering has to wait until the whole document has been walked.
std::vector<std::string> card_picture_paths(const EntryCatalog& document) {
  std::vector<std::string> cards = images_of(document, "home");
  std::set<std::string> references;
  // A named empty list gives both branches below the same type, so `categories` can refer into the
  // document without copying it.
  const Json none = Json::array();
  const Json& categories =
      document.is_object() && document.contains("categories") ? document["categories"] : none;
  for (const Json& category : categories.is_array() ? categories : none) {
    const std::string category_image = image_of(category);
    cards.push_back(category_image);
    if (!category.is_object() || !category.contains("playbooks") ||
        !category["playbooks"].is_array())
      continue;
    for (const Json& playbook : category["playbooks"]) {
      cards.push_back(image_of(playbook));
      for (const std::string& style : images_of(playbook, "styles")) {
        // With the category image "img2img_thumbs/pattern_remix.png", a style showing that file
        // counts as a card, while one showing "tertiary/iron_art/mandala_fill/reference.png" makes
        // that path a reference everywhere.
        if (style == category_image)
          cards.push_back(style);
        else
          references.insert(style);
      }
    }
  }
  std::vector<std::string> kept;
  for (const std::string& path : cards) {
    if (path.empty() || references.contains(path)) continue;
    if (std::find(kept.begin(), kept.end(), path) == kept.end()) kept.push_back(path);
  }
  return kept;
}

EntryCatalog build_default_entry_catalog(const EntryTables& tables, const FixedTables& fixed) {
  Json home = Json::array();
  for (const EntryRow& row : tables.METHODS) {
    // A row without a category still gets the member, as an empty text.
    const std::string* category_id = tables.METHOD_CATEGORY_IDS.find(row.key);
    home.push_back(HomeEntry{
        {"id", row.key},
        {"name", row.title},
        {"subtitle", row.subtitle},
        {"image", "entry_cards/" + row.key + ".png"},
        {"category_id", category_id != nullptr ? *category_id : std::string()},
    });
  }
  Json categories = Json::array();
  for (const EntryRow& row : tables.IMG2IMG_METHODS) {
    categories.push_back(category_record(row, tables, fixed));
  }
  return EntryCatalog{
      {"version", 1}, {"home", std::move(home)}, {"categories", std::move(categories)}};
}

}  // namespace velmar::catalog
