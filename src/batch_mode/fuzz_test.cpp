// Hostile input for the readers of service replies: the JSONL output-line reader, the inlined
// response search and the inlined response reader, fed with random bytes, invalid UTF-8,
// mutations of valid lines, nesting far beyond any limit and large bodies. None may crash,
// recurse without bound or keep more than a copy of its input. The normal run uses bounded
// sizes; VELMAR_BATCH_FUZZ_MB raises the large body (100 for the full check).

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "base/hash.h"
#include "base/json.h"
#include "base/json_walk.h"
#include "batch_mode/find_inlined.h"
#include "batch_mode/gemini_query.h"
#include "batch_mode/output_line.h"

namespace velmar::batch {
namespace {

std::size_t large_body_bytes() {
  const char* text = std::getenv("VELMAR_BATCH_FUZZ_MB");
  const long megabytes = text != nullptr ? std::strtol(text, nullptr, 10) : 4;
  return static_cast<std::size_t>(megabytes > 0 ? megabytes : 4) << 20;
}

const std::string VALID_LINE =
    R"({"custom_id": "c1", "response": {"status_code": 200, "body": {"data": [{"b64_json": "YWJj"}]}}})";

std::string random_bytes(std::mt19937& random, std::size_t size) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(byte(random));
  return out;
}

std::string mutate(std::mt19937& random, std::string text) {
  std::uniform_int_distribution<int> byte(0, 255);
  const int edits = std::uniform_int_distribution<int>(1, 6)(random);
  for (int i = 0; i < edits && !text.empty(); ++i) {
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(random);
    switch (std::uniform_int_distribution<int>(0, 2)(random)) {
      case 0:
        text[at] = static_cast<char>(byte(random));
        break;
      case 1:
        text.erase(at, 1);
        break;
      default:
        text.insert(at, 1, static_cast<char>(byte(random)));
        break;
    }
  }
  return text;
}

TEST(OutputLineFuzz, RandomAndMutatedLinesAreReadOrRefused) {
  std::mt19937 random(20260310);
  for (int i = 0; i < 3000; ++i) {
    const std::string line =
        i % 2 == 0 ? random_bytes(random, 1 + i % 300) : mutate(random, VALID_LINE);
    try {
      const OutputLine read = read_output_line(line);
      if (read.kind == OutputLine::Kind::base64) {
        EXPECT_FALSE(read.payload.empty());
      }
    } catch (const Error&) {
      // A status code that is no number ends the query with this error; nothing else may throw.
    }
  }
  // Invalid UTF-8 in a text is no JSON.
  EXPECT_EQ(read_output_line("{\"custom_id\": \"\xff\xfe\"}").kind, OutputLine::Kind::unparsable);
}

TEST(OutputLineFuzz, DeepNestingAndALargeBody) {
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  EXPECT_EQ(read_output_line(deep).kind, OutputLine::Kind::unparsable);
  const std::string deep_records = [] {
    std::string text;
    for (int i = 0; i < 10000; ++i) text += "{\"a\":";
    return text + "1" + std::string(10000, '}');
  }();
  EXPECT_EQ(read_output_line(deep_records).kind, OutputLine::Kind::unparsable);

  const std::size_t size = large_body_bytes();
  const std::string big =
      R"({"custom_id": "c1", "response": {"status_code": 200, "body": {"data": [{"b64_json": ")" +
      std::string(size, 'A') + R"("}]}}})";
  const OutputLine read = read_output_line(big);
  ASSERT_EQ(read.kind, OutputLine::Kind::base64);
  EXPECT_EQ(read.payload.size(), size);
  std::string invalid = big;
  invalid[invalid.size() / 2] = '\xff';
  EXPECT_EQ(read_output_line(invalid).kind, OutputLine::Kind::unparsable);
}

/// A value nested `depth` levels: records {"x": …} and lists in turn, the list at the bottom.
Json deep_value(int depth, bool lists) {
  Json value = Json{{"inlinedResponses", Json::array({1})}};
  for (int i = 0; i < depth; ++i)
    value = lists && i % 2 ? Json::array({std::move(value)}) : Json{{"x", std::move(value)}};
  return value;
}

TEST(FindInlinedFuzz, DeepWideAndMutatedAnswers) {
  for (const bool lists : {false, true}) {
    EXPECT_EQ(_find_inlined(deep_value(10000, lists)), nullptr);
    EXPECT_NE(_find_inlined(deep_value(20, lists)), nullptr);
  }
  // Wider than the node budget: the search ends, the list beyond the budget is not found.
  Json wide = Json::array();
  for (std::size_t i = 0; i < REPLY_WALK_MAX_NODES + 10; ++i) wide.push_back(0);
  wide.push_back(Json{{"inlinedResponses", Json::array({1})}});
  EXPECT_EQ(_find_inlined(wide), nullptr);

  std::mt19937 random(7);
  const std::string answer =
      R"({"done": true, "response": {"inlinedResponses": [{"metadata": {"output_path": "/o/p_1.png"}, "response": {"candidates": [{"content": {"parts": [{"text": "t"}, {"inlineData": {"data": "YWJj"}}]}}]}}]}})";
  for (int i = 0; i < 3000; ++i) {
    Json parsed;
    try {
      parsed = parse_json(mutate(random, answer));
    } catch (const Error&) {
      continue;
    }
    if (const Json* found = _find_inlined(parsed)) {
      ASSERT_TRUE(found->is_array());
      for (const Json& response : *found) {
        const InlinedResult result = read_inlined_response(response);
        try {
          if (result.kind == InlinedResult::Kind::image) base64_decode(result.image_base64);
        } catch (const Error&) {
          // Bad Base64 ends the query with this error.
        }
      }
    }
  }
}

TEST(FindInlinedFuzz, ALargeAnswerIsSearchedWithoutCopies) {
  const std::size_t size = large_body_bytes();
  const std::string text =
      R"({"done": true, "response": {"inlinedResponses": [{"response": {"candidates": [{"content": {"parts": [{"inlineData": {"data": ")" +
      std::string(size, 'Q') + R"("}}]}}]}}]}})";
  const Json answer = parse_json(text);
  const Json* found = _find_inlined(answer);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found, &answer["response"]["inlinedResponses"]);  // points into the answer
  EXPECT_EQ(read_inlined_response((*found)[0]).image_base64.size(), size);
}

}  // namespace
}  // namespace velmar::batch
