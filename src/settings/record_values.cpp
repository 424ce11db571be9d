/*
 * Reads a JSON value as text in two ways that differ for false values: the number 0 is "0" as
 * stored text but empty text in the other reading.
 */
#include "settings/record_values.h"

#include "base/values.h"

namespace velmar {

std::string stored_text(const Json& value) {
  if (value.is_null()) return {};
  return value.is_string() ? value.get<std::string>() : text_form(value);
}

std::string text_or_empty(const Json* value) {
  if (value == nullptr || !is_truthy(*value)) return {};
  return value->is_string() ? value->get<std::string>() : text_form(*value);
}

std::string member_text_or_empty(const Json& record, std::string_view key) {
  return text_or_empty(find_member(record, key));
}

}  // namespace velmar
