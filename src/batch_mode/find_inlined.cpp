#include "batch_mode/find_inlined.h"

#include "base/json_walk.h"
#include "base/values.h"

namespace velmar::batch {

const Json* _find_inlined(const Json& obj) {
  const Json* found = nullptr;
  walk_json(obj, [&](const JsonNode& node) {
    const Json& value = node.value;
    // A record at the depth limit is not entered, so its members are not looked at either.
    if (!value.is_object() || node.depth >= REPLY_WALK_MAX_DEPTH) return JsonWalkStep::enter;
    for (std::string_view key : INLINED_RESPONSE_KEYS) {
      const Json* member = find_member(value, key);
      if (member == nullptr || !member->is_array()) continue;
      if (member->empty()) return JsonWalkStep::skip;
      found = member;
      return JsonWalkStep::stop;
    }
    return JsonWalkStep::enter;
  });
  return found;
}

}  // namespace velmar::batch
