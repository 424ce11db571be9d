/*
 * Copies one-click categories from a template catalog into an applied document, in three steps,
 * each guarded by a flag in that document. run_catalog_migrations tests a flag, reads the
 * template, lets template_categories pick out the one-click categories and hands them to one
 * migration, which finds each category's partner by id through template_for. The first step
 * replaces a category whole, the second pairs playbooks and styles by position, the third matches
 * them by name. Each migration sets its flag as its last change, so one that throws midway leaves
 * it unset.
 */
#include "catalog/migrations.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "base/text.h"
#include "base/values.h"
#include "catalog/tables.h"

namespace velmar::catalog {
namespace {

const Json& custom_prompt_style_name() {
  static const Json name = std::string(CUSTOM_PROMPT_STYLE_NAME);
  return name;
}

// Lets name_key return a reference for a record without a name. Nameless records thus share the
// key null and match one another in ByName.
const Json& null_value() {
  static const Json value = nullptr;
  return value;
}

/// The "name" of a record as a lookup key: the value itself, null when absent. A list or
/// record cannot be a key.
const Json& name_key(const Json& record) {
  const Json* name = find_member(as_record(record, "playbooks/styles"), "name");
  if (name == nullptr) return null_value();
  if (name->is_structured()) throw CatalogShapeError("入口目录中的“name”不能是列表或对象。");
  return *name;
}

/// Records by name, a later duplicate replacing an earlier one.
class ByName {
 public:
  // Keeps pointers into `list`, which must outlive this object. For the names a, b, a it holds two
  // entries, a first and pointing to the third item. The search is linear and uses ==, as keys may
  // be values of different kinds.
  explicit ByName(const Json& list) {
    for (const Json& item : list) {
      const Json& name = name_key(item);
      const auto found = std::find_if(items_.begin(), items_.end(),
                                      [&](const auto& entry) { return entry.first == name; });
      if (found == items_.end()) {
        items_.emplace_back(name, &item);
      } else {
        found->second = &item;
      }
    }
  }
  const Json* find(const Json& name) const {
    const auto found = std::find_if(items_.begin(), items_.end(),
                                    [&](const auto& entry) { return entry.first == name; });
    return found == items_.end() ? nullptr : found->second;
  }

 private:
  std::vector<std::pair<Json, const Json*>> items_;
};

/// The template of a document category, or null when its "id" names none.
const Json* template_for(const Json& category, const TemplateCategories& templates) {
  const Json* id = find_member(as_record(category, "categories"), "id");
  if (id == nullptr || !id->is_string()) return nullptr;
  return templates.find(id->get<std::string>());
}

/// target["name"] = source's "name" when present, else target's own, else the empty text.
void take_name(Json& target, const Json& source) {
  if (const Json* name = find_member(source, "name")) {
    target["name"] = *name;
  } else if (find_member(target, "name") == nullptr) {
    target["name"] = "";
  }
}

/// The styles of a playbook that take part in the pairing (all but "自定义提示词").
std::vector<Json*> paired_styles(Json& playbook) {
  // Pointers into the list itself, so copy_style changes the document; they hold only while no
  // style is added or removed.
  std::vector<Json*> styles;
  if (Json* list = mutable_list_member(as_record(playbook, "playbooks"), "styles")) {
    for (Json& style : *list) {
      if (name_key(style) != custom_prompt_style_name()) styles.push_back(&style);
    }
  }
  return styles;
}

// Has to leave out the same style as paired_styles, since the two results are matched by index:
// the document styles 自定义提示词, A, B and the template styles X, 自定义提示词, Y give the pairs A-X and
// B-Y.
std::vector<const Json*> paired_template_styles(const Json& playbook) {
  std::vector<const Json*> styles;
  for (const Json& style : list_member(as_record(playbook, "playbooks"), "styles")) {
    if (name_key(style) != custom_prompt_style_name()) styles.push_back(&style);
  }
  return styles;
}

void copy_style(Json& style, const Json& source) {
  take_name(style, source);
  const Json* prompt = find_member(source, "prompt");
  // Unlike the name, a prompt missing from the source clears the style's own. Members other than
  // the three copied here stay as they are.
  style["prompt"] = prompt != nullptr ? *prompt : Json("");
  style["prompts"] = list_member(source, "prompts");
}

void migrate_playbook_pair(Json& playbook, const Json& source) {
  take_name(playbook, source);
  const std::vector<Json*> styles = paired_styles(playbook);
  const std::vector<const Json*> sources = paired_template_styles(source);
  const std::size_t pairs = std::min(styles.size(), sources.size());
  for (std::size_t i = 0; i < pairs; ++i) copy_style(*styles[i], *sources[i]);
}

void migrate_category_document(Json& category, const Json& source) {
  take_name(category, source);
  Json* playbooks = mutable_list_member(category, "playbooks");
  const Json& template_playbooks = list_member(source, "playbooks");
  if (playbooks == nullptr) return;
  // Only the second and third playbooks pair up; the custom playbook first and any later
  // one stay as they are.
  const std::size_t end = std::min<std::size_t>({3, playbooks->size(), template_playbooks.size()});
  // With five playbooks here and two in the template, end is 2 and just position 1 is paired; with
  // one or none on either side the loop does not run.
  for (std::size_t i = 1; i < end; ++i) {
    migrate_playbook_pair(as_record((*playbooks)[i], "playbooks"),
                          as_record(template_playbooks[i], "playbooks"));
  }
}

void migrate_category_single_prompt(Json& category, const Json& source) {
  Json* playbooks = mutable_list_member(category, "playbooks");
  if (playbooks == nullptr) return;
  const ByName template_playbooks(list_member(source, "playbooks"));
  for (Json& playbook : *playbooks) {
    const Json* template_playbook = template_playbooks.find(name_key(playbook));
    if (template_playbook == nullptr) continue;
    Json* styles = mutable_list_member(playbook, "styles");
    if (styles == nullptr) continue;
    const ByName template_styles(list_member(*template_playbook, "styles"));
    for (Json& style : *styles) {
      const Json* template_style = template_styles.find(name_key(style));
      if (template_style == nullptr) continue;
      const Json* prompt = find_member(*template_style, "prompt");
      // A missing or blank template prompt leaves the style's own in place, where copy_style would
      // overwrite it. The "prompts" list is not touched here.
      if (prompt != nullptr && !strip(scalar_text(*prompt, "prompt")).empty()) {
        style["prompt"] = *prompt;
      }
    }
  }
}

}  // namespace

TemplateCategories template_categories(const EntryCatalog& template_catalog) {
  TemplateCategories templates;
  for (const Json& category :
       list_member(as_record(template_catalog, "entry_catalog"), "categories")) {
    const Json* id = find_member(as_record(category, "categories"), "id");
    if (id != nullptr && id->is_string() && is_one_click_category(id->get<std::string>())) {
      templates.set(id->get<std::string>(), category);
    }
  }
  return templates;
}

bool migrate_one_click_schema(EntryCatalog& document, const TemplateCategories& templates) {
  // The templates hold one-click ids alone, so two means both are there. Returning before any
  // change leaves the flag unset, and a later run tries again.
  if (templates.size() != 2) return false;
  Json* categories = mutable_list_member(as_record(document, "entry_catalog"), "categories");
  if (categories == nullptr) {
    document["categories"] = Json::array();
  } else {
    for (Json& category : *categories) {
      // The copy drops everything the document had in this category, its own additions included.
      if (const Json* source = template_for(category, templates)) category = *source;
    }
  }
  document[std::string(ONE_CLICK_SCHEMA_FLAG)] = true;
  return true;
}

void migrate_one_click_document(EntryCatalog& document, const TemplateCategories& templates) {
  if (Json* categories = mutable_list_member(as_record(document, "entry_catalog"), "categories")) {
    for (Json& category : *categories) {
      if (const Json* source = template_for(category, templates)) {
        migrate_category_document(category, *source);
      }
    }
  }
  // Set even when no category had a template, since finding nothing to copy counts as done.
  document[std::string(ONE_CLICK_DOC_FLAG)] = true;
}

void migrate_one_click_single_prompt(EntryCatalog& document, const TemplateCategories& templates) {
  if (Json* categories = mutable_list_member(as_record(document, "entry_catalog"), "categories")) {
    for (Json& category : *categories) {
      if (const Json* source = template_for(category, templates)) {
        migrate_category_single_prompt(category, *source);
      }
    }
  }
  document[std::string(ONE_CLICK_SINGLE_PROMPT_FLAG)] = true;
}

MigrationOutcome run_catalog_migrations(EntryCatalog& document, const MigrationIo& io) {
  MigrationOutcome outcome;
  const auto flag_unset = [&](std::string_view flag) { return !member_is_set(document, flag); };
  // Each migration reads the template anew; a failure ends only that migration.
  const auto attempt = [&](auto&& migrate) {
    // False stands for a thrown error and for a schema migration that declined. Reading the
    // template is inside the try, so a failed read also ends here.
    try {
      return migrate(template_categories(io.read_template()));
    } catch (const std::exception&) {
      return false;
    }
  };
  if (flag_unset(ONE_CLICK_SCHEMA_FLAG)) {
    outcome.schema = attempt([&](const TemplateCategories& templates) {
      return migrate_one_click_schema(document, templates);
    });
  }
  if (flag_unset(ONE_CLICK_DOC_FLAG)) {
    outcome.document = attempt([&](const TemplateCategories& templates) {
      migrate_one_click_document(document, templates);
      return true;
    });
    if (outcome.document) {
      try {
        // Reached only when the document migration ran to its end, so a document it left half
        // changed is not written.
        io.write_back(document);
        outcome.written = true;
      } catch (const std::exception&) {
        // The file keeps its old content; the next application migrates and writes again.
      }
    }
  }
  // Runs after the write-back, so the prompts it copies and the flag it sets were not yet in the
  // document when write_back was called.
  if (flag_unset(ONE_CLICK_SINGLE_PROMPT_FLAG)) {
    outcome.single_prompt = attempt([&](const TemplateCategories& templates) {
      migrate_one_click_single_prompt(document, templates);
      return true;
    });
  }
  return outcome;
}

}  // namespace velmar::catalog
