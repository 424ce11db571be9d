#include "settings/reply_walk.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/errors.h"

namespace velmar {

Json parse_reply_json(std::string_view text, int max_depth) {
  // `depth` is the number of records and lists around a value (so its level less one),
  // and for a key the level of the record that holds it.
  const Json::parser_callback_t keep_shallow = [max_depth](int depth, Json::parse_event_t event,
                                                           Json&) {
    return event == Json::parse_event_t::key ? depth <= max_depth : depth < max_depth;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), keep_shallow);
    if (value.is_discarded()) return Json();
    return value;
  } catch (const Json::exception& error) {
    throw Error(std::string("回复不是有效的 JSON：") + error.what());
  }
}

void walk_reply_json(const Json& value, const std::function<bool(const Json&, int)>& visit,
                     int max_depth) {
  std::vector<std::pair<const Json*, int>> pending{{&value, 1}};
  while (!pending.empty()) {
    const auto [current, level] = pending.back();
    pending.pop_back();
    if (current->is_discarded() || level > max_depth) continue;
    if (!visit(*current, level)) return;
    if (!current->is_structured()) continue;
    // Members go onto the stack last first, so that they are visited in their order.
    const std::size_t mark = pending.size();
    for (const Json& member : *current) pending.emplace_back(&member, level + 1);
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(mark), pending.end());
  }
}

}  // namespace velmar
