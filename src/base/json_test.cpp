/*
 * Pins down the exact bytes the JSON writer produces and the input the parser accepts or refuses.
 * Most writer tests share one sample value and one expected string for its control characters, so
 * a change to the sample has to be carried into the indented, canonical, compact and ASCII
 * expectations together. Further tests cover byte escapes in both directions, error messages,
 * files on disk and the nesting limit. Tests that touch files work in a temporary folder of their
 * own.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/path_text.h"
#include "base/text.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

/// A record with nested and empty containers, Chinese text, floats, control
/// characters, "/" and characters that other writers escape.
Json sample() {
  Json rec = Json::object();
  rec["名字"] = "中文";
  rec["n"] = Json::array({1, Json::array({2, Json::array()}), Json::object()});
  // 1e-05 and 1e16 are written with an exponent, and -0.0 checks that the sign of zero survives.
  rec["f"] = Json::array({1.0, 0.1, 1e-05, 1e16, -0.0});
  // The length is given because the text starts with a NUL byte, which would otherwise end the
  // literal at once and leave an empty string.
  rec["c"] = std::string("\x00\x01\x1f\x7f/\\\"\b\f\n\r\t", 12);
  // Covers a line separator that is kept as itself, a character above U+FFFF that needs a
  // surrogate pair in ASCII form, and a two-byte character.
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
  // At the root, too, an empty container gets no line break.
  EXPECT_EQ(json_file_text(Json::array()), "[]");
  EXPECT_EQ(json_file_text(Json::object()), "{}");
  EXPECT_EQ(json_file_text("x"), "\"x\"");
}

// The Chinese key has to come last: its first UTF-8 byte is above every ASCII byte when bytes
// compare as unsigned.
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
  // Only this form writes U+007F as an escape, so the expected text is spelled out here and does
  // not reuse kCtrl.
  ascii.ensure_ascii = true;
  EXPECT_EQ(
      json_dump(sample(), ascii),
      R"({"\u540d\u5b57": "\u4e2d\u6587", "n": [1, [2, []], {}], "f": [1.0, 0.1, 1e-05, 1e+16, -0.0], )"
      R"("c": "\u0000\u0001\u001f\u007f/\\\"\b\f\n\r\t", "u": "\u2028\ud83d\ude00\u00e9", "e": {}, )"
      R"("b": [true, false, null]})");
}

TEST(JsonTest, WriterRejectsInvalidUtf8AndWritesNonFiniteAsNull) {
  // The byte FF cannot occur in UTF-8 and is no byte escape either, so append_string refuses it.
  EXPECT_THROW(json_file_text(Json(std::string("\xff"))), Error);
  EXPECT_EQ(json_compact(Json::array({std::numeric_limits<double>::infinity(), std::nan("")})),
            "[null, null]");
}

TEST(JsonTest, ParseKeepsOrderAndLastDuplicate) {
  const Json value = parse_json(R"({"z": 1, "a": 2, "z": 3})");
  // The repeated "z" takes the later value 3 but keeps its place ahead of "a".
  EXPECT_EQ(json_compact(value), R"({"z": 3, "a": 2})");
  // What the writer writes reads back the same.
  EXPECT_EQ(parse_json(json_file_text(sample())), sample());
}

// Byte escapes of the GBK bytes B1 AD ("杯"): U+DCB1 U+DCAD.
const std::string kEscaped = "\xED\xB2\xB1\xED\xB2\xAD";

TEST(JsonTest, ByteEscapesAreWrittenAsLoneSurrogateEscapesAndReadBack) {
  Json record = Json::object();
  // The escapes stand in both a key and a value, since the reader restores the two by different
  // steps: texts in place, keys by rebuilding the record.
  record["path" + kEscaped] = "D:/" + kEscaped + "_1.jpg";
  record["list"] = Json::array({kEscaped, "杯子"});
  const std::string file = json_file_text(record);
  EXPECT_EQ(file,
            "{\r\n  \"path\\udcb1\\udcad\": \"D:/\\udcb1\\udcad_1.jpg\",\r\n  \"list\": [\r\n"
            "    \"\\udcb1\\udcad\",\r\n    \"杯子\"\r\n  ]\r\n}");
  // Members of ordered_json compare in sequence, so this also proves that rebuilding the record
  // kept "path" ahead of "list".
  EXPECT_EQ(parse_json(file), record);
  EXPECT_EQ(json_canonical(Json(kEscaped)), "\"\\udcb1\\udcad\"");
  JsonFormat ascii;
  ascii.ensure_ascii = true;
  EXPECT_EQ(json_dump(Json(kEscaped + "中"), ascii), "\"\\udcb1\\udcad\\u4e2d\"");
  std::string escaped_by_hand;
  // The quote in the input comes out escaped, but no enclosing quotes are added.
  append_json_escaped(escaped_by_hand, "\"" + kEscaped);
  EXPECT_EQ(escaped_by_hand, "\\\"\\udcb1\\udcad");
}

TEST(JsonTest, OnlyLoneEscapesOfBytesReadAsByteEscapes) {
  struct Case {
    const char* name;
    std::string json;
    std::string text;
  };
  const std::string carrier = "\xEF\xB7\x90";  // U+FDD0, which the reader carries escapes in
  // Each input holds something that looks like a byte escape, so all of them go through the
  // carrying pass. In the fourth, the two U+FDD0 are doubled to four and the escape adds a fifth
  // before U+00B1; reading back in pairs yields two U+FDD0 and then U+DCB1.
  const Case cases[] = {
      {"lone escapes, either case", R"(["\udcb1\uDCAD"])", kEscaped},
      {"a pair stays one character", R"(["\ud83d\udc80"])", "\xF0\x9F\x92\x80"},
      {"an escaped backslash is no escape", R"(["\\udcb1"])", "\\udcb1"},
      {"U+FDD0 of the text itself, raw and escaped", "[\"" + carrier + R"(\ufdd0\udcb1"])",
       carrier + carrier + "\xED\xB2\xB1"},
      {"U+00B1 after U+FDD0 stays itself", R"(["\ufdd0\u00b1\udcb1"])",
       carrier + "\xC2\xB1\xED\xB2\xB1"},
  };
  for (const Case& c : cases) {
    const Json parsed = parse_json(c.json);
    ASSERT_TRUE(parsed.is_array()) << c.name;
    EXPECT_EQ(parsed[0], c.text) << c.name;
    // Writing the parsed value and reading it again must not change it, whichever spelling the
    // input used.
    EXPECT_EQ(parse_json(json_compact(parsed)), parsed) << c.name;
  }
  // The first two lie just below and just above the byte escape range. Then come a lone high
  // surrogate, an unterminated text, and a surrogate as raw bytes, which is not valid UTF-8 even
  // though its escaped form is accepted.
  for (const std::string bad :
       {R"(["\udc7f"])", R"(["\udd00"])", R"(["\ud800"])", R"(["\udcb1)", "[\"\xED\xB2\xB1\"]"}) {
    EXPECT_THROW(parse_json(bad), Error) << bad;
  }
}

TEST(JsonTest, ByteOrderMarkOnlyWhenAllowed) {
  const std::string with_bom = "\xEF\xBB\xBF{\"a\": 1}";
  EXPECT_THROW(parse_json(with_bom), Error);
  EXPECT_EQ(parse_json(with_bom, true), Json::object({{"a", 1}}));
  // Permission covers a single mark, so a second one is still an error.
  EXPECT_THROW(parse_json("\xEF\xBB\xBF" + with_bom, true), Error);
}

TEST(JsonTest, BadInputThrowsError) {
  // Besides broken syntax, this fixes that single quotes, trailing commas, text after the value
  // and comments are refused.
  for (const std::string bad :
       {"", "{", "{'a': 1}", "[1,]", "{\"a\": \"\xff\"}", "nul", "[1] x", "// c\n1"}) {
    EXPECT_THROW(parse_json(bad), Error) << bad;
  }
}

TEST(JsonTest, ParserMessagesQuoteNoInvalidByte) {
  // The parser's detail quotes the bytes it last read ("last read: '...'").
  for (const std::string bad : {"{\"a\": \"\xff\"}", "[\xC3]", "\xE4\xB8", "{\"a\": tru\xff}"}) {
    // A try block in place of EXPECT_THROW, because the message itself is examined.
    try {
      parse_json(bad);
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_TRUE(is_valid_utf8(error.what())) << error.what();
      EXPECT_TRUE(starts_with(error.what(), "JSON 格式错误：")) << error.what();
      // Such a text may be stored in a record and written.
      const Json status = {{"error", error.what()}};
      // The library's own dump throws on invalid UTF-8 by default, which makes it a second check
      // on the message.
      EXPECT_NO_THROW((void)status.dump());
      EXPECT_NO_THROW((void)json_file_text(status));
    }
  }
  // A file's name is shown through the display conversion.
  TempDir dir;
  // The name holds bytes that are not UTF-8, so a message quoting it raw would fail the check
  // below.
  const std::filesystem::path file = dir.write("\xB1\xAD.json", "{\"a\": \"\xff\"}");
  try {
    read_json_file(file);
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    const std::string message = error.what();
    EXPECT_TRUE(is_valid_utf8(message)) << message;
    EXPECT_NE(message.find(display_path_text(file)), std::string::npos) << message;
  }
}

TEST(JsonTest, FilesRoundTrip) {
  TempDir dir;
  // The folder "sub" does not exist yet, so the write has to create it.
  const auto path = dir / "sub" / "a.json";
  write_json_file(path, sample());
  EXPECT_EQ(read_file_bytes(path), json_file_text(sample()));
  // Parsed whole numbers are unsigned while those in the sample are signed; the library compares
  // them by value, so they still match.
  EXPECT_EQ(read_json_file(path), sample());
  EXPECT_THROW(read_json_file(dir / "missing.json"), Error);
  dir.write("bom.json", "\xEF\xBB\xBF[1]");
  EXPECT_THROW(read_json_file(dir / "bom.json"), Error);
  EXPECT_EQ(read_json_file(dir / "bom.json", true), Json::array({1}));
}

/// `depth` lists inside one another around `inner`, as JSON text.
std::string nested_lists(int depth, std::string_view inner = "") {
  // For depth 2 and inner "7" this gives "[[7]]".
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(inner) +
         std::string(static_cast<std::size_t>(depth), ']');
}

TEST(JsonTest, ParseAcceptsNestingUpToTheLimitAndRefusesDeeper) {
  const Json deepest = parse_json(nested_lists(JSON_MAX_DEPTH, "7"));
  const Json* at = &deepest;
  // Starts at 1 because `deepest` is already the outermost list; 511 steps lead to the 512th,
  // which holds the 7.
  for (int i = 1; i < JSON_MAX_DEPTH; ++i) at = &at->at(0);
  EXPECT_EQ(*at, Json::array({7}));

  // Half lists and half records, 256 of each, to show that both kinds count toward the same limit.
  const std::string records = std::string(JSON_MAX_DEPTH / 2, '[') +
                              [] {
                                std::string text;
                                for (int i = 0; i < JSON_MAX_DEPTH / 2; ++i) text += R"({"a":)";
                                return text;
                              }() +
                              "1" + std::string(JSON_MAX_DEPTH / 2, '}') +
                              std::string(JSON_MAX_DEPTH / 2, ']');
  EXPECT_NO_THROW(parse_json(records));

  // The third text has one record around 512 lists, 513 levels in all. The last is never closed,
  // so getting the depth message shows that parsing stopped at the limit and did not run on to the
  // missing brackets.
  for (const std::string& text :
       {nested_lists(JSON_MAX_DEPTH + 1), nested_lists(40000, "1"),
        "{\"a\":" + nested_lists(JSON_MAX_DEPTH) + "}", std::string(1000000, '[')}) {
    try {
      parse_json(text);
      ADD_FAILURE() << "parsed " << text.size() << " bytes";
    } catch (const Error& error) {
      // The exact comparison also shows that the message is not wrapped in the prefix a second
      // time.
      EXPECT_EQ(std::string(error.what()), "JSON 格式错误：嵌套超过 512 层");
    }
  }
}

TEST(JsonTest, DepthIsMeasuredWithoutRecursion) {
  // A scalar has no levels, so even a limit of 0 is not exceeded, while an empty list already
  // counts as one.
  EXPECT_FALSE(json_deeper_than(Json(3), 0));
  EXPECT_TRUE(json_deeper_than(Json::array(), 0));
  // Four levels: the outer record, the list under "a", the record inside it and the empty list
  // under "b". A limit of 4 therefore holds, and 3 does not.
  EXPECT_FALSE(json_deeper_than(parse_json(R"({"a":[1,{"b":[]}]})"), 4));
  EXPECT_TRUE(json_deeper_than(parse_json(R"({"a":[1,{"b":[]}]})"), 3));
  // A reply nested as deep as the parser lets through.
  const std::string deep =
      std::string(JSON_MAX_DEPTH, '[') + std::string(JSON_MAX_DEPTH, ']');
  const Json parsed = parse_json(deep);
  EXPECT_TRUE(json_deeper_than(parsed, 64));
  // The limit is inclusive here as in the parser, so what parse_json accepts is not deeper than
  // JSON_MAX_DEPTH.
  EXPECT_FALSE(json_deeper_than(parsed, JSON_MAX_DEPTH));
}

}  // namespace
}  // namespace velmar
