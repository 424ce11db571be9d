#pragma once

// The entry catalog document "entry_catalog.json": what the workspace offers (home entries,
// image-to-image categories, their playbooks and styles, with card images, prompts and
// per-style switches) plus four one-time migration flags. The document is kept as ordered
// JSON so that keys the program does not know survive a write-back in their place.
//
// Reading rules shared by the application and the migrations:
// - A flag or a required key counts as set when its value is not false, null, 0, 0.0, "",
//   [] or {} (is_set).
// - A list member ("home", "categories", "playbooks", "styles") that is absent reads as the
//   empty list; any other value than a list is a value of the wrong kind.
// - Names, ids and texts are scalars; a scalar that is not text is taken in its text form
//   (5 as "5"); a list or record in their place is a value of the wrong kind.
// A value of the wrong kind raises CatalogShapeError.

#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/json.h"

namespace velmar::catalog {

/// The whole document: {"version", "home", "categories", and the four flags}.
using EntryCatalog = Json;
/// One home card: {"id", "name" (required), "subtitle", "image", "category_id"}.
using HomeEntry = Json;
/// One image-to-image category: {"id" and "name" (both required), "subtitle", "image",
/// "custom_title", "playbooks"}.
using CatalogCategory = Json;
/// One playbook: {"name" (required), "image", "styles"}.
using CatalogPlaybook = Json;
/// One style: {"name" (required), "image" (text or null), "prompt", "prompts",
/// "reference_enabled"}.
using CatalogStyle = Json;

/// The file name of every copy of the document.
inline constexpr std::string_view CATALOG_FILE_NAME = "entry_catalog.json";

/// The one-click categories have been replaced by those of the module folder's catalog.
inline constexpr std::string_view ONE_CLICK_SCHEMA_FLAG = "one_click_schema_v3";
/// The one-click titles, playbook names and style prompts have been copied (written back).
inline constexpr std::string_view ONE_CLICK_DOC_FLAG = "one_click_doc_full_v2";
/// The single prompts of same-named one-click styles have been copied.
inline constexpr std::string_view ONE_CLICK_SINGLE_PROMPT_FLAG = "one_click_single_prompt_doc_v1";
/// Set by an administrator: styles keep their own prompts (no default common rule).
inline constexpr std::string_view CUSTOM_RULES_ADMIN_FLAG = "custom_rules_admin_v1";

/// The name of the custom-prompt style of the one-click categories.
inline constexpr std::string_view CUSTOM_PROMPT_STYLE_NAME = "自定义提示词";

/// A value of the wrong kind in a catalog document (or in the module folder's catalog).
class CatalogShapeError : public Error {
 public:
  using Error::Error;
};

/// Whether a flag or required value counts as set (not false, null, 0, "", [] or {}).
bool is_set(const Json& value);

/// Whether `record` (a record) has `key` set.
bool member_is_set(const Json& record, std::string_view key);

/// The record itself; a value that is not a record raises CatalogShapeError naming `what`.
const Json& as_record(const Json& value, std::string_view what);
/// The same for a record to change.
Json& as_record(Json& value, std::string_view what);

/// The list member `key` of `record`: the empty list when absent, CatalogShapeError when it
/// is present and not a list.
const Json& list_member(const Json& record, std::string_view key);
/// The same for a list to change: null when absent, CatalogShapeError when not a list.
Json* mutable_list_member(Json& record, std::string_view key);

/// A scalar as text: a text as itself, null as the empty text, other scalars in their text
/// form (5 as "5", true as "True"). A list or record raises CatalogShapeError.
std::string scalar_text(const Json& value, std::string_view what);

/// `scalar_text` of the member `key`, or `fallback` when the member is absent.
std::string text_member(const Json& record, std::string_view key, std::string_view fallback = "");

/// The deepest nesting of lists and records a catalog document may have (the catalog itself
/// needs 9 levels).
inline constexpr int MAX_CATALOG_DEPTH = 64;

/// Parses catalog bytes: UTF-8 JSON, an optional leading byte-order mark skipped. Throws Error
/// for anything that is not valid JSON text (the top level may be any value) and for a
/// nesting deeper than MAX_CATALOG_DEPTH.
EntryCatalog parse_catalog_text(std::string_view bytes);

/// The bytes a catalog is written back with: keys in their order, an indent of 2 spaces, ","
/// at line ends, ": " after keys, non-ASCII as itself, "\n" line ends, no byte-order mark and
/// no final line break. Throws Error for text that is not valid UTF-8.
std::string catalog_document_text(const EntryCatalog& document);

}  // namespace velmar::catalog
