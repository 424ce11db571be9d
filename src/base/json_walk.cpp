#include "base/json_walk.h"

#include <vector>

namespace velmar {

namespace {

/// A container being walked: where its next value is.
struct OpenContainer {
  Json::const_iterator next;
  Json::const_iterator end;
  std::size_t index = 0;
  bool is_record = false;
};

}  // namespace

JsonWalkEnd walk_json(const Json& root, const JsonVisitor& visit, JsonWalkLimits& limits,
                      int start_depth) {
  std::vector<OpenContainer> open;
  // path[i] leads from the container open[i] to the value being visited or walked below it.
  std::vector<JsonPathStep> path;

  // Visits `value` at the end of `path`; true when the walk goes on. An entered container
  // is opened, and its step stays on the path for its values.
  bool entered = false;
  JsonWalkEnd end = JsonWalkEnd::finished;
  const auto visit_node = [&](const Json& value) {
    entered = false;
    if (limits.nodes_left == 0) {
      end = JsonWalkEnd::budget_spent;
      return false;
    }
    --limits.nodes_left;
    const int depth = start_depth + static_cast<int>(path.size());
    const JsonWalkStep step = visit(JsonNode{value, path, depth});
    if (step == JsonWalkStep::stop) {
      end = JsonWalkEnd::stopped;
      return false;
    }
    if (step == JsonWalkStep::enter && value.is_structured() && !value.empty() &&
        depth < limits.max_depth) {
      open.push_back(OpenContainer{value.cbegin(), value.cend(), 0, value.is_object()});
      entered = true;
    }
    return true;
  };

  if (!visit_node(root)) return end;
  while (!open.empty()) {
    OpenContainer& top = open.back();
    if (top.next == top.end) {
      open.pop_back();
      if (!path.empty()) path.pop_back();  // the step into the container just finished
      continue;
    }
    const Json::const_iterator current = top.next++;
    const std::string_view key = top.is_record ? std::string_view(current.key()) : "";
    path.push_back(JsonPathStep{key, top.index++, top.is_record});
    if (!visit_node(*current)) return end;
    if (!entered) path.pop_back();
  }
  return end;
}

JsonWalkEnd walk_json(const Json& root, const JsonVisitor& visit) {
  JsonWalkLimits limits;
  return walk_json(root, visit, limits);
}

}  // namespace velmar
