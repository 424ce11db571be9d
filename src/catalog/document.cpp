/*
 * Parses and writes the catalog document and gives typed access to its members. The accessors look
 * a member up, treat absence as a normal case, and report a value of the wrong kind through one
 * shared throwing helper. Parsing also limits the nesting, so later recursive work on a parsed
 * document has a bounded depth.
 */
#include "catalog/document.h"

#include <utility>
#include <vector>

#include "base/values.h"

namespace velmar::catalog {
namespace {

[[noreturn]] void wrong_kind(std::string_view what, std::string_view expected) {
  throw CatalogShapeError("入口目录中“" + std::string(what) + "”的类型不对，应为" +
                          std::string(expected) + "。");
}

// Static, because list_member returns a reference that must stay valid after the call.
const Json& empty_list() {
  static const Json list = Json::array();
  return list;
}

}  // namespace

bool is_set(const Json& value) { return is_truthy(value); }

bool member_is_set(const Json& record, std::string_view key) {
  const Json* value = find_member(record, key);
  return value != nullptr && is_set(*value);
}

const Json& as_record(const Json& value, std::string_view what) {
  if (!value.is_object()) wrong_kind(what, "对象");
  return value;
}

Json& as_record(Json& value, std::string_view what) {
  if (!value.is_object()) wrong_kind(what, "对象");
  return value;
}

const Json& list_member(const Json& record, std::string_view key) {
  const Json* value = find_member(record, key);
  // Only absence gives the empty list; a member that is present but null is of the wrong kind and
  // throws.
  if (value == nullptr) return empty_list();
  if (!value->is_array()) wrong_kind(key, "列表");
  return *value;
}

Json* mutable_list_member(Json& record, std::string_view key) {
  // Uses find rather than indexing, which would add a missing key to the record.
  const auto found = as_record(record, key).find(std::string(key));
  if (found == record.end()) return nullptr;
  if (!found->is_array()) wrong_kind(key, "列表");
  return &*found;
}

std::string scalar_text(const Json& value, std::string_view what) {
  if (value.is_structured()) wrong_kind(what, "文本");
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  return text_form(value);
}

std::string text_member(const Json& record, std::string_view key, std::string_view fallback) {
  const Json* value = find_member(record, key);
  // The fallback is for an absent member only; a null member reads as the empty text.
  return value == nullptr ? std::string(fallback) : scalar_text(*value, key);
}

EntryCatalog parse_catalog_text(std::string_view bytes) {
  EntryCatalog document = parse_json(bytes, /*allow_bom=*/true);
  // Walked with a stack of its own, so that no later step recurses deeper than this.
  std::vector<std::pair<const Json*, int>> pending{{&document, 1}};
  while (!pending.empty()) {
    // Copied, not bound by reference, because the next line removes the entry from the stack.
    const auto [value, depth] = pending.back();
    pending.pop_back();
    if (!value->is_structured()) continue;
    // The top level counts as depth 1 and scalars are skipped above, so "[[1]]" has depth 2. A
    // list at depth 64 passes and one at 65 throws.
    if (depth > MAX_CATALOG_DEPTH) {
      throw Error("入口目录的嵌套层数超过 " + std::to_string(MAX_CATALOG_DEPTH) + " 层。");
    }
    for (const Json& child : *value) pending.emplace_back(&child, depth + 1);
  }
  return document;
}

std::string catalog_document_text(const EntryCatalog& document) {
  JsonFormat format;
  format.indent = 2;
  format.item_separator = ",";
  format.key_separator = ": ";
  format.ensure_ascii = false;
  format.newline = "\n";
  return json_dump(document, format);
}

}  // namespace velmar::catalog
