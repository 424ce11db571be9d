#pragma once

// The one-time migrations that bring the one-click categories ("detail_page",
// "smart_mockup") of an applied catalog up to the module folder's catalog, which serves as
// their template. Each runs only while its flag is unset and changes the document in memory;
// only the document migration leads to a write-back.

#include <functional>
#include <string>

#include "catalog/document.h"
#include "catalog/ordered_map.h"

namespace velmar::catalog {

/// The template categories: the module folder's one-click categories by id, in document
/// order (a later duplicate id replaces an earlier one).
using TemplateCategories = OrderedMap<std::string, Json>;

/// The template categories of `template_catalog`. Raises CatalogShapeError when it is no
/// record, its "categories" is no list or a category is no record.
TemplateCategories template_categories(const EntryCatalog& template_catalog);

/// One-click schema migration: only when both one-click categories are templates, every
/// category of `document` whose "id" is a template id is replaced by that template whole
/// (a missing "categories" becomes the empty list; a one-click category the document lacks
/// is not added), then ONE_CLICK_SCHEMA_FLAG is set. Returns whether it ran. Raises
/// CatalogShapeError for a value of the wrong kind, leaving what it changed so far.
bool migrate_one_click_schema(EntryCatalog& document, const TemplateCategories& templates);

/// One-click document migration: for each one-click category of `document` with a template,
/// takes the template's "name", pairs the playbooks at positions 1 and 2 with the
/// template's and takes their names, and pairs the styles of each playbook pair (the style
/// "自定义提示词" left out on both sides) taking "name", "prompt" and a copy of "prompts";
/// then sets ONE_CLICK_DOC_FLAG. Pairing stops at the shorter side. Raises
/// CatalogShapeError for a value of the wrong kind, leaving what it changed so far.
void migrate_one_click_document(EntryCatalog& document, const TemplateCategories& templates);

/// Single-prompt migration: for each one-click category with a template, each playbook and
/// style named like a template playbook and style takes the template style's "prompt" when
/// that is not blank in its text form (the value itself, untrimmed); then sets
/// ONE_CLICK_SINGLE_PROMPT_FLAG. Raises CatalogShapeError as above.
void migrate_one_click_single_prompt(EntryCatalog& document, const TemplateCategories& templates);

/// What the migrations need from outside: the module folder's catalog, read anew at each
/// call (it throws when the file cannot be read or parsed), and the write-back of the
/// document after the document migration (it throws on failure).
struct MigrationIo {
  std::function<EntryCatalog()> read_template;
  std::function<void(const EntryCatalog&)> write_back;
};

/// Which migrations ran to their end, and whether the write-back succeeded.
struct MigrationOutcome {
  bool schema = false;
  bool document = false;
  bool single_prompt = false;
  bool written = false;
};

/// Runs the three migrations in order, each only while its flag is unset in `document`,
/// each with the template read anew. A migration that fails (template unreadable or of the
/// wrong shape, a document value of the wrong kind) leaves its flag unset and its changes so
/// far in place; the next one still runs. The write-back follows the document migration;
/// its failure is ignored (the flag stays set in memory). Never raises.
MigrationOutcome run_catalog_migrations(EntryCatalog& document, const MigrationIo& io);

}  // namespace velmar::catalog
