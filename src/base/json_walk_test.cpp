/*
 * Runs walks over small replies whose visits can be listed in full and over values larger than the
 * walk's limits. Each visitor records what it sees in local variables and returns a step; the
 * checks then compare that record and the walk's result. A node's path lasts only for its visit,
 * so it is copied into a string before being stored.
 */
#include "base/json_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors.h"

namespace velmar {
namespace {

/// "a/0/b"-style text of a node's path.
std::string path_text(const JsonNode& node) {
  std::string text;
  for (const JsonPathStep& step : node.path) {
    if (!text.empty()) text += '/';
    text += step.in_record ? std::string(step.key) : std::to_string(step.index);
  }
  return text.empty() ? "." : text;
}

/// `depth` lists inside one another around `inner`, built without copies.
Json nested(int depth, Json inner) {
  for (int i = 0; i < depth; ++i) {
    Json outer = Json::array();
    // The value is moved in and back out, so adding a level never copies the levels below.
    // `nested(2, x)` gives [[x]], and depth 0 gives `inner` itself.
    outer.push_back(std::move(inner));
    inner = std::move(outer);
  }
  return inner;
}

TEST(JsonWalk, VisitsEveryNodeInDocumentOrderWithItsPath) {
  // Members are expected as written: sorted ones would give k, m, z, and a before b. The empty m
  // and k are still visited.
  const Json reply = Json::parse(R"({"z": [1, {"b": null, "a": "x"}], "m": {}, "k": []})");
  std::vector<std::string> seen;
  const JsonWalkEnd end = walk_json(reply, [&](const JsonNode& node) {
    seen.push_back(path_text(node) + "@" + std::to_string(node.depth) + ":" +
                   std::string(node.key()));
    return JsonWalkStep::enter;
  });
  EXPECT_EQ(end, JsonWalkEnd::finished);
  EXPECT_EQ(seen, (std::vector<std::string>{".@0:", "z@1:z", "z/0@2:", "z/1@2:", "z/1/b@3:b",
                                            "z/1/a@3:a", "m@1:m", "k@1:k"}));
}

TEST(JsonWalk, SkipLeavesOutTheValuesBelowAndStopEndsTheWalk) {
  // Skipping 0/skip leaves out its 1 and 2, yet the walk goes on to element 1. The stop at 1/stop
  // leaves the final 3 unvisited.
  const Json reply = Json::parse(R"([{"skip": [1, 2]}, {"stop": true}, 3])");
  std::vector<std::string> seen;
  const JsonWalkEnd end = walk_json(reply, [&](const JsonNode& node) {
    seen.push_back(path_text(node));
    if (node.key() == "skip") return JsonWalkStep::skip;
    if (node.key() == "stop") return JsonWalkStep::stop;
    return JsonWalkStep::enter;
  });
  EXPECT_EQ(end, JsonWalkEnd::stopped);
  EXPECT_EQ(seen, (std::vector<std::string>{".", "0", "0/skip", "1", "1/stop"}));
}

TEST(JsonWalk, DepthLimitAndNodeBudget) {
  // A value far deeper than the limit: the walk visits down to the limit and no further.
  const Json deep = nested(100000, "bottom");
  int deepest = -1;
  int visits = 0;
  EXPECT_EQ(walk_json(deep,
                      [&](const JsonNode& node) {
                        deepest = std::max(deepest, node.depth);
                        ++visits;
                        return JsonWalkStep::enter;
                      }),
            JsonWalkEnd::finished);
  EXPECT_EQ(deepest, REPLY_WALK_MAX_DEPTH);
  // One node per level from 0 to 64 makes 65 visits; values cut off by depth do not keep the walk
  // from finishing.
  EXPECT_EQ(visits, REPLY_WALK_MAX_DEPTH + 1);

  // A start depth counts toward the limit, so a walk of a part stops where the whole would.
  JsonWalkLimits limits;
  // Reset, or the 64 from the walk above would satisfy the check. This walk starts at 60 and sees
  // five levels.
  deepest = -1;
  walk_json(
      deep,
      [&](const JsonNode& node) {
        deepest = std::max(deepest, node.depth);
        return JsonWalkStep::enter;
      },
      limits, 60);
  EXPECT_EQ(deepest, REPLY_WALK_MAX_DEPTH);

  // Walks sharing limits share the budget.
  const Json wide = Json(std::vector<int>(100, 1));
  // The list and its elements are 101 nodes. The first walk leaves 49 visits, which the second
  // spends on the list and 48 elements.
  JsonWalkLimits budget{.max_depth = REPLY_WALK_MAX_DEPTH, .nodes_left = 150};
  visits = 0;
  const auto count = [&](const JsonNode&) {
    ++visits;
    return JsonWalkStep::enter;
  };
  EXPECT_EQ(walk_json(wide, count, budget), JsonWalkEnd::finished);
  EXPECT_EQ(walk_json(wide, count, budget), JsonWalkEnd::budget_spent);
  EXPECT_EQ(visits, 150);
  EXPECT_EQ(budget.nodes_left, 0u);
}

TEST(JsonWalk, AVisitorsExceptionReachesTheCaller) {
  const Json reply = Json::parse(R"({"a": [1, 2, 3]})");
  EXPECT_THROW(walk_json(reply,
                         [](const JsonNode& node) {
                           // The record and the list compare unequal to 2, so the throw comes at
                           // the fourth node.
                           if (node.value == 2) throw Error("two");
                           return JsonWalkStep::enter;
                         }),
               Error);
}

}  // namespace
}  // namespace velmar
