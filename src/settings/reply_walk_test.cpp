/*
 * Checks the depth-limited parser and the iterative walk, separately and together. Most tests
 * reduce a walk to the texts it met, so order and dropped values show in one comparison.
 */
#include "settings/reply_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors.h"

namespace velmar {
namespace {

// `inner` ends up at level depth + 1, since the outermost list is level 1.
std::string nested_lists(int depth, const std::string& inner) {
  return std::string(static_cast<std::size_t>(depth), '[') + inner +
         std::string(static_cast<std::size_t>(depth), ']');
}

// The text values met by the walk, in order.
std::vector<std::string> texts_walked(const Json& value, int max_depth = REPLY_DEPTH_LIMIT) {
  std::vector<std::string> texts;
  walk_reply_json(
      value,
      [&](const Json& item, int) {
        if (item.is_string()) texts.push_back(item.get<std::string>());
        // Returning true keeps the walk going to the end.
        return true;
      },
      max_depth);
  return texts;
}

TEST(ReplyWalk, VisitsInDocumentOrderARecordBeforeItsMembers) {
  const Json value = Json::parse(R"({"a": "1", "b": ["2", {"c": "3"}, "4"], "d": "5"})");
  std::vector<int> levels;
  walk_reply_json(value, [&](const Json&, int level) {
    levels.push_back(level);
    return true;
  });
  EXPECT_EQ(texts_walked(value), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  // In order: the record 1, "1" 2, the list 2, "2" 3, the inner record 3, "3" 4, "4" 3, "5" 2.
  EXPECT_EQ(levels, (std::vector<int>{1, 2, 2, 3, 3, 4, 3, 2}));
}

TEST(ReplyWalk, StopsWhenTheVisitorSaysSo) {
  int visits = 0;
  // The list is the first visit and "a" the second, where 2 < 2 is false, so "b" and "c" are not
  // reached.
  walk_reply_json(Json::parse(R"(["a", "b", "c"])"),
                  [&](const Json&, int) { return ++visits < 2; });
  EXPECT_EQ(visits, 2);
}

TEST(ReplyWalk, DeepRepliesParseWithoutRecursionAndLoseTheirDeepValues) {
  // 100,000 levels would overflow the stack of a recursive parser, walk or destructor.
  const Json deep = parse_reply_json(nested_lists(100'000, R"("deep")"));
  EXPECT_TRUE(texts_walked(deep).empty());

  // The deepest level kept is the limit: a text at level 64 stays, one at 65 does not.
  EXPECT_EQ(texts_walked(parse_reply_json(nested_lists(63, R"("kept")"))),
            std::vector<std::string>{"kept"});
  EXPECT_TRUE(texts_walked(parse_reply_json(nested_lists(64, R"("dropped")"))).empty());

  // Values beside a deep branch are kept.
  const Json mixed =
      parse_reply_json(R"({"id": "top", "deep": )" + nested_lists(5'000, "1") + R"(, "z": "end"})");
  EXPECT_EQ(texts_walked(mixed), (std::vector<std::string>{"top", "end"}));
}

TEST(ReplyWalk, TheWalkHonoursItsOwnDepthLimit) {
  // Parsed without a depth limit, so the walk's own limit does the cutting: "1" is at level 2, "2"
  // at 3 and "3" at 4.
  const Json value = Json::parse(R"(["1", ["2", ["3"]]])");
  EXPECT_EQ(texts_walked(value, 2), (std::vector<std::string>{"1"}));
  EXPECT_EQ(texts_walked(value, 3), (std::vector<std::string>{"1", "2"}));
}

TEST(ReplyWalk, NonJsonFailsWithTheParsersMessage) {
  for (const char* text : {"", "<html>502</html>", "{\"a\": ", "[1,]"}) {
    try {
      parse_reply_json(text);
      ADD_FAILURE() << "parsed: " << text;
    } catch (const Error& error) {
      // The parser's wording must survive inside the Error, after the prefix that parse_reply_json
      // puts before it.
      EXPECT_NE(std::string(error.what()).find("parse error"), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace velmar
