/*
 * Checks the conversions against tables of inputs and expected results, and adds separate checks
 * for what such a table shows badly, such as the sign of zero, very deep nesting and random
 * doubles. Failed conversions are expected as nullopt from the functions that return an optional,
 * and as the given default from those that take one. The accessors share one parsed record whose
 * members include null, zero, number texts, a list and an object.
 */
#include "base/values.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>

namespace velmar {
namespace {

const double kInf = std::numeric_limits<double>::infinity();
// NaN is unequal even to itself, so the tables use it only as an input, and a NaN result is
// checked with isnan.
const double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(ValuesTest, TextFormMatchesStr) {
  // In the raw strings on the right a backslash is an ordinary character: \x7f there stands for
  // the four characters that text_form writes, while in the inputs it is a single byte.
  const std::vector<std::pair<Json, std::string>> cases = {
      {nullptr, "None"},
      {true, "True"},
      {false, "False"},
      {42, "42"},
      {-7, "-7"},
      {Json(18446744073709551615ull), "18446744073709551615"},
      {1.0, "1.0"},
      {1e16, "1e+16"},
      {0.1, "0.1"},
      {"中文 text", "中文 text"},
      {Json::array(), "[]"},
      {Json::object(), "{}"},
      {Json::parse(
           R"({"a": null, "b": [1, "x", "it's", "say \"hi\"", "both ' \""], "c": 1.0, "d": true})"),
       R"({'a': None, 'b': [1, 'x', "it's", 'say "hi"', 'both \' "'], 'c': 1.0, 'd': True})"},
      {Json::array({"\n\t\x01\x7f\u00a0\u3000中\u200b😀\ue000"}),
       R"(['\n\t\x01\x7f\xa0\u3000中\u200b😀\ue000'])"},
      {Json::array({"back\\slash"}), R"(['back\\slash'])"},
      // A byte escape of a GBK file name (U+DCB1) shows as the lone surrogate.
      {Json::array({"\xED\xB2\xB1.jpg"}), R"(['\udcb1.jpg'])"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(text_form(value), text) << value.dump();
}

// Wraps a small record in 200000 lists, each holding the value built so far and then i % 2. Two
// levels would give [[{'k': 'v'}, 0], 1].
TEST(ValuesTest, TextFormOfADeepValueIsWrittenWhole) {
  // Far deeper than any parsed reply, and deeper than a recursive writer's stack allows.
  constexpr int depth = 200000;
  Json value = Json::object({{"k", "v"}});
  for (int i = 0; i < depth; ++i) {
    Json outer = Json::array();
    // Moving hands the nest over at a small fixed cost; a copy would duplicate everything built so
    // far on each pass.
    outer.push_back(std::move(value));
    outer.push_back(i % 2);
    value = std::move(outer);
  }
  const std::string text = text_form(value);
  std::string expected(depth, '[');
  expected += "{'k': 'v'}";
  // The innermost list was built first, so the closing parts follow in the same order of i as the
  // loop above.
  for (int i = 0; i < depth; ++i) expected += ", " + std::to_string(i % 2) + "]";
  // Compared whole, reported briefly.
  EXPECT_TRUE(text == expected) << text.size() << " characters instead of " << expected.size();
}

TEST(ValuesTest, Truthiness) {
  // Texts count by length alone, so " ", "0" and "False" are true, and containers by having an
  // element, even a null or a zero. -0.0 equals zero and is false.
  const std::vector<std::pair<Json, bool>> cases = {
      {nullptr, false},
      {false, false},
      {0, false},
      {0.0, false},
      {-0.0, false},
      {"", false},
      {Json::array(), false},
      {Json::object(), false},
      {true, true},
      {1, true},
      {-1, true},
      {0.001, true},
      {" ", true},
      {"0", true},
      {"False", true},
      {Json::array({nullptr}), true},
      {Json::object({{"a", 0}}), true},
      {kNan, true},
  };
  for (const auto& [value, truth] : cases) EXPECT_EQ(is_truthy(value), truth) << value.dump();
}

TEST(ValuesTest, ToIntFollowsInt) {
  // The two ends of int64 are accepted and the first value above it is not. "- 1" fails because a
  // space may stand around the number but not after its sign, and "²" because it is no decimal
  // digit.
  const std::vector<std::pair<Json, std::optional<std::int64_t>>> cases = {
      {"  ４２ ", 42},
      {"\u3000-7\u00a0", -7},
      {"+8", 8},
      {"٣", 3},
      {"007", 7},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"9223372036854775808", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"+", std::nullopt},
      {"- 1", std::nullopt},
      {"12a", std::nullopt},
      {"²", std::nullopt},
      {true, 1},
      {false, 0},
      {3.99, 3},
      {-3.99, -3},
      {1e19, std::nullopt},
      {kInf, std::nullopt},
      {kNan, std::nullopt},
      {Json(18446744073709551615ull), std::nullopt},
      {nullptr, std::nullopt},
      {Json::array({1}), std::nullopt},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(try_to_int(value), expected) << value.dump();
  EXPECT_EQ(to_int("x", 5), 5);
  EXPECT_EQ(to_int("6", 5), 6);
}

TEST(ValuesTest, ToFloatFollowsFloat) {
  // Exponents beyond the range of a double still convert, to infinity or zero, while malformed
  // text gives nullopt. "12，5" holds a fullwidth comma, which is refused before the grammar is
  // looked at; "0x10" is refused at the x.
  const std::vector<std::pair<Json, std::optional<double>>> cases = {
      {"1e3", 1000.0},
      {" 2.5 ", 2.5},
      {".5", 0.5},
      {"5.", 5.0},
      {"-1.25E-2", -0.0125},
      {"１.５", 1.5},
      {"+3", 3.0},
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"1e-400", 0.0},
      {"inf", kInf},
      {"-Infinity", -kInf},
      {"30cm", std::nullopt},
      {"1,5", std::nullopt},
      {"12，5", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"e5", std::nullopt},
      {"1e", std::nullopt},
      {"0x10", std::nullopt},
      {"1 2", std::nullopt},
      {"infx", std::nullopt},
      {true, 1.0},
      {7, 7.0},
      {0.25, 0.25},
      {nullptr, std::nullopt},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(try_to_float(value), expected) << value.dump();
  EXPECT_TRUE(std::isnan(try_to_float("NaN").value()));
  // -0.0 and 0.0 compare equal, so the sign needs its own test.
  EXPECT_TRUE(std::signbit(try_to_float("-1e-400").value()));
  EXPECT_EQ(to_float("abc", -1.0), -1.0);
}

TEST(ValuesTest, DigitRunsNeverOverflow) {
  EXPECT_EQ(parse_digit_run_u64("2026"), 2026u);
  EXPECT_EQ(parse_digit_run_u64("00010"), 10u);
  EXPECT_EQ(parse_digit_run_u64("１０"), 10u);
  EXPECT_EQ(parse_digit_run_u64("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
  // One more than the uint64 maximum, so only the last digit tips it over.
  EXPECT_EQ(parse_digit_run_u64("18446744073709551616"), std::nullopt);
  EXPECT_EQ(parse_digit_run_u64(std::string(30, '9')), std::nullopt);
  EXPECT_EQ(parse_digit_run_u64(""), std::nullopt);
  EXPECT_EQ(parse_digit_run_u64("12a"), std::nullopt);
  EXPECT_EQ(parse_digit_run_u64("-1"), std::nullopt);
}

TEST(ValuesTest, RoundingUsesTheExactBinaryValueTiesToEven) {
  struct Case {
    double value;
    int ndigits;
    double expected;
  };
  // 12.25, 0.125 and 0.375 are exact in binary and so are real ties, which go to the even digit:
  // 12.2, 0.12 and 0.38. 12.35 and 2.675 are stored slightly low and go down, while 0.05 is stored
  // slightly high and goes up.
  const std::vector<Case> cases = {
      {0.5, 0, 0.0},       {1.5, 0, 2.0},
      {2.5, 0, 2.0},       {-0.5, 0, -0.0},
      {-1.5, 0, -2.0},     {12.25, 1, 12.2},
      {12.35, 1, 12.3},    {0.05, 1, 0.1},
      {2.675, 2, 2.67},    {1.0000005, 6, 1.000001},
      {0.125, 2, 0.12},    {0.375, 2, 0.38},
      {123.456, 0, 123.0}, {1e300, 2, 1e300},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(round_half_even(c.value, c.ndigits), c.expected) << c.value << " " << c.ndigits;
  }
  EXPECT_TRUE(std::isnan(round_half_even(kNan, 1)));
  EXPECT_EQ(round_half_even(kInf, 1), kInf);
}

TEST(ValuesTest, FixedFormatting) {
  // Comparing texts also shows the sign of zero, as in "-0.0".
  const std::vector<std::tuple<double, int, std::string>> cases = {
      {12.25, 1, "12.2"}, {12.35, 1, "12.3"}, {0.05, 1, "0.1"},
      {2.675, 2, "2.67"}, {0.5, 0, "0"},      {1.5, 0, "2"},
      {30.0, 1, "30.0"},  {-0.0, 1, "-0.0"},  {1e20, 1, "100000000000000000000.0"},
      {kInf, 1, "inf"},   {kNan, 1, "nan"},
  };
  for (const auto& [value, digits, text] : cases) EXPECT_EQ(format_fixed(value, digits), text);
}

TEST(ValuesTest, FloatReprMatchesThePythonForm) {
  // The switch between the two forms is tested from both sides: 0.0001 and 9999999999999998.0 stay
  // in fixed form, 1e-05 and 1e16 take an exponent. 12345678901234567.0 has no exact double, so
  // the text shows the shortest digits of its neighbour.
  const std::vector<std::pair<double, std::string>> cases = {
      {1.0, "1.0"},
      {0.1, "0.1"},
      {1e-05, "1e-05"},
      {1e16, "1e+16"},
      {1e15, "1000000000000000.0"},
      {123456789.123, "123456789.123"},
      {0.0001, "0.0001"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1.5e300, "1.5e+300"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {0.30000000000000004, "0.30000000000000004"},
      {100.0, "100.0"},
      {2.5e-5, "2.5e-05"},
      {1e22, "1e+22"},
      {12345678901234567.0, "1.2345678901234568e+16"},
      {9999999999999998.0, "9999999999999998.0"},
      {-2.5, "-2.5"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      {kNan, "nan"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(format_python_float(value), text);

  // Any finite double reads back to itself.
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    // Random bit patterns reach all magnitudes and both signs, which random numbers from a plain
    // range would not. Some patterns are infinities or NaN and are skipped.
    const double value = std::bit_cast<double>(random());
    if (!std::isfinite(value)) continue;
    const std::string text = format_python_float(value);
    double back = 0;
    const char* begin = text.data();
    std::from_chars(begin, begin + text.size(), back);
    // Comparing the bits tells -0.0 from 0.0.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value)) << text;
  }
}

TEST(ValuesTest, RecordAccessorsFollowGet) {
  const Json rec = Json::parse(R"({"name": " 杯子 ", "none": null, "zero": 0, "n": "12", "bad": "x",
                                   "on": "yes", "list": [1], "obj": {"a": 1}, "f": "2.5"})");
  EXPECT_EQ(get_text(rec, "name"), " 杯子 ");
  // The default "d" is used only when the key is absent.
  EXPECT_EQ(get_text(rec, "none", "d"), "None");  // present null is kept
  EXPECT_EQ(get_text(rec, "missing", "d"), "d");
  EXPECT_EQ(get_text(rec, "zero"), "0");
  EXPECT_EQ(get_text_or(rec, "none", "d"), "d");
  // The zero is present but falsy, so this accessor replaces it.
  EXPECT_EQ(get_text_or(rec, "zero", "d"), "d");
  EXPECT_EQ(get_text_or(rec, "name", "d"), " 杯子 ");
  EXPECT_EQ(get_int(rec, "n", 1), 12);
  EXPECT_EQ(get_int(rec, "bad", 1), 1);
  EXPECT_EQ(get_int(rec, "missing", 3), 3);
  EXPECT_EQ(get_float(rec, "f"), 2.5);
  EXPECT_TRUE(get_bool(rec, "on"));
  // The stored zero wins over the default of true.
  EXPECT_FALSE(get_bool(rec, "zero", true));
  EXPECT_TRUE(get_bool(rec, "missing", true));
  EXPECT_EQ(get_list(rec, "list"), Json::array({1}));
  EXPECT_EQ(get_list(rec, "obj"), Json::array());
  EXPECT_EQ(get_object(rec, "obj"), Json::object({{"a", 1}}));
  EXPECT_EQ(get_object(rec, "list"), Json::object());
  EXPECT_EQ(get_value(rec, "none", 5), Json(nullptr));
  EXPECT_EQ(get_value(rec, "missing", 5), Json(5));
  // A list has no members to look up, so the result is null and not an error.
  EXPECT_EQ(find_member(Json::array({1}), "a"), nullptr);
  EXPECT_EQ(get_text(Json("text"), "a", "d"), "d");
}

}  // namespace
}  // namespace velmar
