#pragma once
// Records changed member by member, for case tables over stored values.

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace velmar {

/// One change to a record: `key` set to `value`, or removed when `value` is empty.
struct RecordChange {
  std::string key;
  std::optional<Json> value;
};

/// `record` with `changes` applied in their order (a key set twice keeps the last value; a
/// removed key that is absent changes nothing).
inline Json changed_record(Json record, const std::vector<RecordChange>& changes) {
  for (const RecordChange& change : changes) {
    if (change.value) {
      record[change.key] = *change.value;
    } else {
      record.erase(change.key);
    }
  }
  return record;
}

}  // namespace velmar
