/*
 * Refuses JSON that nests too deeply before handing the same text to the parser. The scan counts
 * brackets without pairing their kinds, and leaves syntax errors to the parser.
 */
#include "titles/reply_json.h"

#include <string>

#include "base/errors.h"

namespace velmar::titles {

std::size_t json_nesting_depth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    // Brackets inside a string do not count, and a backslash shields the next character, so an
    // escaped quote does not end the string.
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      ++depth;
      if (depth > deepest) deepest = depth;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

Json parse_reply_json(std::string_view text) {
  if (json_nesting_depth(text) > REPLY_MAX_DEPTH) {
    throw Error("JSON 嵌套过深：超过 " + std::to_string(REPLY_MAX_DEPTH) + " 层。");
  }
  return parse_json(text);
}

}  // namespace velmar::titles
