#pragma once

// Walking a parsed service reply: every node in document order (a container before its
// members, members in their order), without recursion, within a depth limit and a node
// budget, so that a hostile reply can neither overflow the stack nor keep a walk busy
// without end. A walk only reads the value; it may be run on any thread, and the value
// must outlive it. The visitor may throw: the exception ends the walk and reaches the
// caller unchanged.

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

#include "base/json.h"

namespace velmar {

/// Deepest level a reply walk visits: the root is at depth 0, its members at 1.
inline constexpr int REPLY_WALK_MAX_DEPTH = 64;
/// Nodes one reply walk visits at most (all walks sharing its limits together).
inline constexpr std::size_t REPLY_WALK_MAX_NODES = 200000;

/// One step from a container down to one of its values.
struct JsonPathStep {
  /// The member name; empty for a list element.
  std::string_view key{};
  /// The position in the container (list index, or the member's place in its record).
  std::size_t index = 0;
  /// Whether the container is a record (so `key` names the member).
  bool in_record = false;
};

/// One node as a walk visits it.
struct JsonNode {
  const Json& value;
  /// The steps from the walk's root down to this node; empty for the root. Valid during
  /// the visit only.
  std::span<const JsonPathStep> path;
  /// The node's depth: the walk's start depth plus the length of `path`.
  int depth = 0;

  /// The member name under which the node sits; "" for the root and for list elements.
  std::string_view key() const { return is_member() ? path.back().key : std::string_view(); }
  /// Whether the node is a member of a record.
  bool is_member() const { return !path.empty() && path.back().in_record; }
};

/// What the walk does after a visit.
enum class JsonWalkStep {
  /// Go on into the node's values (when it is a non-empty container within the depth limit).
  enter,
  /// Go on with the node's next sibling; its values are not visited.
  skip,
  /// End the walk.
  stop,
};

/// Why a walk ended.
enum class JsonWalkEnd {
  /// Every node within the depth limit was visited.
  finished,
  /// A visit returned `stop`.
  stopped,
  /// The node budget ran out before the walk was done.
  budget_spent,
};

/// The limits of one walk. Walks of parts of one reply made from inside a visit pass the
/// same limits, so that they spend one node budget together.
struct JsonWalkLimits {
  /// Containers at this depth are visited but not entered.
  int max_depth = REPLY_WALK_MAX_DEPTH;
  /// Visits left; each visit spends one, and a walk that finds none left ends.
  std::size_t nodes_left = REPLY_WALK_MAX_NODES;
};

/// Called once for every visited node.
using JsonVisitor = std::function<JsonWalkStep(const JsonNode& node)>;

/// Visits `root` and the values below it in document order, depth first, as `visit`
/// directs. `start_depth` is the depth of `root` itself (non-zero for a walk of a part of a
/// reply whose depth is known), so that the depth limit counts from the reply's root.
JsonWalkEnd walk_json(const Json& root, const JsonVisitor& visit, JsonWalkLimits& limits,
                      int start_depth = 0);
/// The same with the reply walk's default limits.
JsonWalkEnd walk_json(const Json& root, const JsonVisitor& visit);

}  // namespace velmar
