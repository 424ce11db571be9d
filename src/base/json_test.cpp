#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

/// A record with nested and empty containers, Chinese text, floats, control
/// characters, "/" and characters that other writers escape.
Json sample() {
  Json rec = Json::object();
  rec["名字"] = "中文";
  rec["n"] = Json::array({1, Json::array({2, Json::array()}), Json::object()});
  rec["f"] = Json::array({1.0, 0.1, 1e-05, 1e16, -0.0});
  rec["c"] = std::string("\x00\x01\x1f\x7f/\\\"\b\f\n\r\t", 12);
  rec["u"] = "\u2028😀é";
  rec["e"] = Json::object();
  rec["b"] = Json::array({true, false, nullptr});
  return rec;
}

// The strings below are byte for byte what the reference writer produces.
const char* const kCtrl = R"("\u0000\u0001\u001f)"
                          "\x7f"
                          R"(/\\\"\b\f\n\r\t")";

TEST(JsonTest, FileTextIsIndentedWithCrLfAndNoFinalLineEnd) {
  const std::string expected =
      std::string(
          "{\r\n  \"名字\": \"中文\",\r\n  \"n\": [\r\n    1,\r\n    [\r\n      2,\r\n"
          "      []\r\n    ],\r\n    {}\r\n  ],\r\n  \"f\": [\r\n    1.0,\r\n    0.1,\r\n"
          "    1e-05,\r\n    1e+16,\r\n    -0.0\r\n  ],\r\n  \"c\": ") +
      kCtrl +
      ",\r\n  \"u\": \"\u2028😀é\",\r\n  \"e\": {},\r\n  \"b\": [\r\n    true,\r\n"
      "    false,\r\n    null\r\n  ]\r\n}";
  EXPECT_EQ(json_file_text(sample()), expected);
  EXPECT_EQ(json_file_text(Json::array()), "[]");
  EXPECT_EQ(json_file_text(Json::object()), "{}");
  EXPECT_EQ(json_file_text("x"), "\"x\"");
}

TEST(JsonTest, CanonicalSortsKeysByCodePointWithoutBlanks) {
  const std::string expected = std::string(R"({"b":[true,false,null],"c":)") + kCtrl +
                               R"(,"e":{},"f":[1.0,0.1,1e-05,1e+16,-0.0],"n":[1,[2,[]],{}],"u":")" +
                               "\u2028😀é" + R"(","名字":"中文"})";
  EXPECT_EQ(json_canonical(sample()), expected);
  // Nested records are sorted too; upper case sorts before lower case.
  EXPECT_EQ(json_canonical(Json::parse(R"({"b":{"z":1,"a":2},"B":0,"a":[{"y":1,"x":2}]})")),
            R"({"B":0,"a":[{"x":2,"y":1}],"b":{"a":2,"z":1}})");
}

TEST(JsonTest, CompactAndAsciiForms) {
  const std::string compact =
      std::string(
          R"({"名字": "中文", "n": [1, [2, []], {}], "f": [1.0, 0.1, 1e-05, 1e+16, -0.0], "c": )") +
      kCtrl + R"(, "u": ")" + "\u2028😀é" + R"(", "e": {}, "b": [true, false, null]})";
  EXPECT_EQ(json_compact(sample()), compact);
  EXPECT_EQ(json_compact(Json::array({1, 2}), ",", ":"), "[1,2]");

  JsonFormat ascii;
  ascii.ensure_ascii = true;
  EXPECT_EQ(
      json_dump(sample(), ascii),
      R"({"\u540d\u5b57": "\u4e2d\u6587", "n": [1, [2, []], {}], "f": [1.0, 0.1, 1e-05, 1e+16, -0.0], )"
      R"("c": "\u0000\u0001\u001f\u007f/\\\"\b\f\n\r\t", "u": "\u2028\ud83d\ude00\u00e9", "e": {}, )"
      R"("b": [true, false, null]})");
}

TEST(JsonTest, WriterRejectsInvalidUtf8AndWritesNonFiniteAsNull) {
  EXPECT_THROW(json_file_text(Json(std::string("\xff"))), Error);
  EXPECT_EQ(json_compact(Json::array({std::numeric_limits<double>::infinity(), std::nan("")})),
            "[null, null]");
}

TEST(JsonTest, ParseKeepsOrderAndLastDuplicate) {
  const Json value = parse_json(R"({"z": 1, "a": 2, "z": 3})");
  EXPECT_EQ(json_compact(value), R"({"z": 3, "a": 2})");
  // What the writer writes reads back the same.
  EXPECT_EQ(parse_json(json_file_text(sample())), sample());
}

TEST(JsonTest, ByteOrderMarkOnlyWhenAllowed) {
  const std::string with_bom = "\xEF\xBB\xBF{\"a\": 1}";
  EXPECT_THROW(parse_json(with_bom), Error);
  EXPECT_EQ(parse_json(with_bom, true), Json::object({{"a", 1}}));
  EXPECT_THROW(parse_json("\xEF\xBB\xBF" + with_bom, true), Error);
}

TEST(JsonTest, BadInputThrowsError) {
  for (const std::string bad :
       {"", "{", "{'a': 1}", "[1,]", "{\"a\": \"\xff\"}", "nul", "[1] x", "// c\n1"}) {
    EXPECT_THROW(parse_json(bad), Error) << bad;
  }
}

TEST(JsonTest, FilesRoundTrip) {
  TempDir dir;
  const auto path = dir / "sub" / "a.json";
  write_json_file(path, sample());
  EXPECT_EQ(read_file_bytes(path), json_file_text(sample()));
  EXPECT_EQ(read_json_file(path), sample());
  EXPECT_THROW(read_json_file(dir / "missing.json"), Error);
  dir.write("bom.json", "\xEF\xBB\xBF[1]");
  EXPECT_THROW(read_json_file(dir / "bom.json"), Error);
  EXPECT_EQ(read_json_file(dir / "bom.json", true), Json::array({1}));
}

TEST(JsonTest, DepthIsMeasuredWithoutRecursion) {
  EXPECT_FALSE(json_deeper_than(Json(3), 0));
  EXPECT_TRUE(json_deeper_than(Json::array(), 0));
  EXPECT_FALSE(json_deeper_than(parse_json(R"({"a":[1,{"b":[]}]})"), 4));
  EXPECT_TRUE(json_deeper_than(parse_json(R"({"a":[1,{"b":[]}]})"), 3));
  // A hostile reply nested a hundred thousand levels deep.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const Json parsed = parse_json(deep);
  EXPECT_TRUE(json_deeper_than(parsed, 64));
}

}  // namespace
}  // namespace velmar
