/*
 * Pins the text helpers to the behaviour of a dynamically typed language's text type, mostly
 * through tables of input and expected output. The cases centre on what byte-wise code gets wrong:
 * Unicode spaces, multi-byte cuts, embedded NUL characters, invalid bytes and byte escapes.
 * Strings that contain a NUL are built with an explicit length, as a plain literal would end at
 * it. Some literals are split after a \x escape, because a following letter such as "b" would be
 * read as another hexadecimal digit.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

using Lines = std::vector<std::string>;

TEST(TextTest, WhiteSpaceIsExactlyTheUnicodeSetOfTheLanguage) {
  // Every code point that str.isspace accepts, and nothing else.
  const std::vector<char32_t> spaces = {
      0x9,    0xa,    0xb,    0xc,    0xd,    0x1c,   0x1d,   0x1e,   0x1f,   0x20,
      0x85,   0xa0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
      0x2007, 0x2008, 0x2009, 0x200a, 0x2028, 0x2029, 0x202f, 0x205f, 0x3000};
  std::vector<char32_t> found;
  // Tries every value up to U+10FFFF, surrogates included. The hits come in rising order, so they
  // can be compared directly with the sorted list.
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (is_space(cp)) found.push_back(cp);
  }
  EXPECT_EQ(found, spaces);
  EXPECT_FALSE(is_space(0x200B));  // zero width space is a format character
  EXPECT_FALSE(is_space(0xFEFF));
  // The first value beyond the Unicode range must be answered without an error.
  EXPECT_FALSE(is_space(0x110000));
}

TEST(TextTest, StripRemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in, both, left, right;
  };
  const std::vector<Case> cases = {
      {" \u3000 a b\u00a0", "a b", "a b\u00a0", " \u3000 a b"},
      {"\x1c\x1d\x1e\x1fx\u0085", "x", "x\u0085", "\x1c\x1d\x1e\x1fx"},
      {"\u2028y\u2029", "y", "y\u2029", "\u2028y"},
      {"\u200bz\u200b", "\u200bz\u200b", "\u200bz\u200b", "\u200bz\u200b"},
      {"\ufeffq", "\ufeffq", "\ufeffq", "\ufeffq"},
      {" \t\r\n ", "", "", ""},
      {"", "", "", ""},
      {" \xff ", "\xff", "\xff ", " \xff"},  // an invalid byte is kept, not white space
      {std::string(" a\0b ", 5), std::string("a\0b", 3), std::string("a\0b ", 4),
       std::string(" a\0b", 4)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strip(c.in), c.both) << c.in;
    EXPECT_EQ(lstrip(c.in), c.left) << c.in;
    EXPECT_EQ(rstrip(c.in), c.right) << c.in;
  }
}

TEST(TextTest, StripCharsTakesASetOfCodePoints) {
  // The order of `chars` does not matter, and the dot inside "a.b" stays because stripping stops
  // at the first unit outside the set.
  EXPECT_EQ(strip_chars(" ._a.b_. ", " ._"), "a.b");
  EXPECT_EQ(strip_chars("“产品”", "“”"), "产品");
  EXPECT_EQ(lstrip_chars("__a__", "_"), "a__");
  EXPECT_EQ(rstrip_chars("__a__", "_"), "__a");
  // With nothing to keep, both ends meet at the end of the text.
  EXPECT_EQ(strip_chars("...", "."), "");
  // A multi-byte character in the set never removes a single byte of another one.
  EXPECT_EQ(strip_chars("中文", "文"), "中");
}

TEST(TextTest, SplitlinesUsesTheFullLineEndSet) {
  struct Case {
    std::string in;
    Lines lines, with_ends;
  };
  // The first case runs through the whole set of line ends; its last piece keeps \x1f, which is
  // white space but ends no line.
  const std::vector<Case> cases = {
      {"a\nb\r\nc\rd\x0b"
       "e\x0c"
       "f\x1cg\x1dh\x1ei\u0085j\u2028k\u2029l\x1fm",
       {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l\x1fm"},
       {"a\n", "b\r\n", "c\r", "d\x0b", "e\x0c", "f\x1c", "g\x1d", "h\x1e", "i\u0085", "j\u2028",
        "k\u2029", "l\x1fm"}},
      {"x\n", {"x"}, {"x\n"}},
      {"\n\nx", {"", "", "x"}, {"\n", "\n", "x"}},
      {"", {}, {}},
      {"a\r\n\r\n", {"a", ""}, {"a\r\n", "\r\n"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(splitlines(c.in), c.lines) << c.in;
    EXPECT_EQ(splitlines(c.in, true), c.with_ends) << c.in;
  }
}

TEST(TextTest, SplitWhitespaceAndSplit) {
  EXPECT_EQ(split_whitespace("  a\u3000b\t\tc\u00a0 "), (Lines{"a", "b", "c"}));
  // Only white space gives no piece at all, whereas `split` gives one empty piece for an empty
  // text.
  EXPECT_EQ(split_whitespace(" \u2028 "), Lines{});
  EXPECT_EQ(split("a,,b,", ","), (Lines{"a", "", "b", ""}));
  EXPECT_EQ(split("", ","), Lines{""});
  // The search goes on behind both bytes of the separator, so no stray "-" is left over.
  EXPECT_EQ(split("a--b", "--"), (Lines{"a", "b"}));
}

TEST(TextTest, LowerCasingIsFullUnicode) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"İstanbul", "i\u0307stanbul"},
      {"ẞ", "ß"},
      {"ＡＢＣ", "ａｂｃ"},
      {"ǅ", "ǆ"},
      {"ΣΑ", "σα"},
      {"ΑΣ ΟΔΟΣ", "ας οδος"},  // final sigma, as the language does it
      {"ABC中文", "abc中文"},
      {std::string("A\0B", 3), std::string("a\0b", 3)},
      {"A\xffZ", "a\uFFFDz"},
  };
  // "İ" grows from one code point to two, so the result may be longer than the input. The sigma in
  // "ΣΑ" has a letter after it and becomes "σ", while the one that ends a word becomes "ς".
  for (const auto& [in, out] : cases) EXPECT_EQ(to_lower(in), out) << in;
}

TEST(TextTest, DigitsCoverAllDecimalDigits) {
  struct Case {
    char32_t cp;
    int value;
  };
  const std::vector<Case> cases = {{U'0', 0},
                                   {U'9', 9},
                                   {U'４', 4},
                                   {0x0663, 3} /* Arabic-Indic three */,
                                   {0x096F, 9} /* Devanagari nine */,
                                   {U'a', -1},
                                   {U'²', -1} /* superscript: no decimal */,
                                   {U'五', -1},
                                   {0x110000, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(digit_value(c.cp), c.value) << static_cast<unsigned>(c.cp);
    // Both functions must agree: a code point is a digit exactly when it has a value from 0 to 9.
    // The superscript two is therefore refused by both.
    EXPECT_EQ(is_digit(c.cp), c.value >= 0) << static_cast<unsigned>(c.cp);
  }
}

TEST(TextTest, LengthAndCutCountCodePoints) {
  EXPECT_EQ(utf8_length("中文ab😀"), 5u);
  // The invalid byte counts as one, between the two letters.
  EXPECT_EQ(utf8_length("a\xff"
                        "b"),
            3u);
  EXPECT_EQ(utf8_substr("中文ab😀", 1, 3), "文ab");
  // Without a count the cut runs to the end of the text.
  EXPECT_EQ(utf8_substr("中文ab😀", 4), "😀");
  // A start past the end is clamped and is no error.
  EXPECT_EQ(utf8_substr("中文", 5, 2), "");
  EXPECT_EQ(utf8_substr("中文", 0, 0), "");
  EXPECT_EQ(utf8_decode("a中😀"), (std::u32string{U'a', U'中', U'😀'}));
  EXPECT_EQ(utf8_encode(std::u32string{U'a', U'中', U'😀'}), "a中😀");
  EXPECT_EQ(utf8_encode(char32_t{0xD800}), "\uFFFD");
}

TEST(TextTest, Utf8Validation) {
  EXPECT_TRUE(is_valid_utf8("中文😀"));
  EXPECT_TRUE(is_valid_utf8(std::string("a\0b", 3)));
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));          // overlong
  // The second byte, A0, lies outside the escape range B2 to B3, so this is three invalid bytes
  // and not an escape.
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xe4\xb8"));          // cut short
  EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));  // above U+10FFFF
  // Each byte of the broken sequence gets its own U+FFFD: E4 lacks its third byte, and B8 alone
  // starts nothing.
  EXPECT_EQ(utf8_make_valid("a\xe4\xb8"
                            "b"),
            "a\uFFFD\uFFFDb");
}

TEST(TextTest, ReplaceJoinAndAffixes) {
  EXPECT_EQ(replace_all("[产品]和[产品]", "[产品]", "杯子"), "杯子和杯子");
  // Three hits of one byte each become two bytes, which makes six.
  EXPECT_EQ(replace_all("aaa", "a", "aa"), "aaaaaa");  // replaced text is not searched again
  EXPECT_EQ(replace_all("abc", "", "x"), "abc");
  EXPECT_EQ(join({"a", "b", "c"}, "，"), "a，b，c");
  EXPECT_EQ(join({}, ","), "");
  EXPECT_TRUE(starts_with("中文ab", "中"));
  EXPECT_TRUE(ends_with("a.json", ".json"));
  EXPECT_TRUE(contains("xx10054yy", "10054"));
  EXPECT_FALSE(contains("abc", "abd"));
}

// "杯" as the GBK bytes B1 AD, each escaped: U+DCB1 U+DCAD.
const std::string kEscapedCup = "\xED\xB2\xB1\xED\xB2\xAD";

TEST(TextTest, AByteEscapeIsOneCodePointThatEveryHelperKeeps) {
  const std::string text = "A" + kEscapedCup + "B";
  EXPECT_EQ(utf8_length(text), 4u);
  EXPECT_EQ(utf8_decode(text), (std::u32string{U'A', 0xDCB1, 0xDCAD, U'B'}));
  // Decoding and encoding must bring back the same bytes; an escape turned into U+FFFD on either
  // way would lose the original byte.
  EXPECT_EQ(utf8_encode(utf8_decode(text)), text);
  // Each escape takes three bytes but counts as one, so two code points cover all six bytes.
  EXPECT_EQ(utf8_substr(text, 1, 2), kEscapedCup);
  EXPECT_EQ(to_lower(text), "a" + kEscapedCup + "b");
  // The escape ends the run handed to glib, so the sigma is the last letter glib sees and takes
  // its final form.
  EXPECT_EQ(to_lower("ΑΣ" + kEscapedCup), "ας" + kEscapedCup) << "a final sigma before an escape";
  EXPECT_EQ(strip(" " + kEscapedCup + " "), kEscapedCup);
  EXPECT_EQ(strip_chars(kEscapedCup + "_", "_"), kEscapedCup);
  EXPECT_FALSE(is_valid_utf8(text));
  EXPECT_TRUE(is_escaped_utf8(text));
  // A raw byte B1 is not an escape; only its three-byte form is accepted.
  EXPECT_FALSE(is_escaped_utf8("A\xB1"));
  EXPECT_EQ(utf8_make_valid(text),
            "A\xEF\xBF\xBD\xEF\xBF\xBD"
            "B");
  // Other surrogates are still no characters.
  EXPECT_EQ(utf8_encode(char32_t{0xDC7F}), "\xEF\xBF\xBD");
  EXPECT_EQ(utf8_encode(char32_t{0xD800}), "\xEF\xBF\xBD");
}

TEST(TextTest, ToLowerOfAsciiAloneAndBesideOtherText) {
  EXPECT_EQ(to_lower("ISTANBUL.JPG"), "istanbul.jpg");
  EXPECT_EQ(to_lower(std::string("A\0B", 3)), std::string("a\0b", 3));
  // The input has 3 + 1 + 3 + 2 + 2 = 11 bytes. "İ" turns into "i" and the two bytes of U+0307,
  // one byte more, hence 12. The part after the NUL must be lowered too.
  EXPECT_EQ(to_lower(std::string("IMG\0杯İΣ", 11)), std::string("img\0杯i\u0307ς", 12));
}

TEST(TextTest, PrefixBytesNeverSplitsACodePoint) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t max_bytes;
    std::string expected;
  };
  // Case four: "a" takes 1 byte and the next character 4, and 1 + 4 = 5 is over the budget of 4,
  // so only "a" is left.
  const Case cases[] = {
      {"a text within the budget is kept whole", "杯子.mp4", 10, "杯子.mp4"},
      {"a cut inside the second character drops it", "杯子杯", 5, "杯"},
      {"a cut right after a character keeps it", "杯子杯", 6, "杯子"},
      {"a four-byte character is kept or dropped whole",
       "a\xF0\x9F\x98\x80"
       "b",
       4, "a"},
      {"zero bytes give the empty text", "abc", 0, ""},
      {"an invalid byte counts as one unit",
       "a\xFF"
       "b",
       2, "a\xFF"},
  };
  for (const Case& c : cases) {
    const std::string cut = utf8_prefix_bytes(c.text, c.max_bytes);
    EXPECT_EQ(cut, c.expected) << c.name;
    // The budget is a hard limit, checked on its own beside the expected text.
    EXPECT_LE(cut.size(), c.max_bytes) << c.name;
  }
  // 100 Chinese characters (300 bytes) fit the 255-byte file-name budget as 85 of them.
  std::string long_name;
  for (int i = 0; i < 100; ++i) long_name += "杯";
  const std::string fitted = utf8_prefix_bytes(long_name, MAX_FILE_NAME_BYTES);
  // 85 characters of 3 bytes are exactly 255, so the budget is used up with no byte to spare.
  EXPECT_EQ(fitted.size(), 255u);
  EXPECT_TRUE(is_valid_utf8(fitted));
}

}  // namespace
}  // namespace velmar
