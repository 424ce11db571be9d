/*
 * Checks the paragraph cutter with a table of inputs and expected prompts, then checks separately
 * that line breaks do not survive in the prompts.
 */
#include "prompts/paragraphs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmar {
namespace {

using Prompts = std::vector<std::string>;

TEST(ParseTextPromptParagraphs, Table) {
  struct Case {
    const char* label;
    std::string raw;
    Prompts expected;
  };
  // Only spaces and tabs make a line blank enough to separate paragraphs. An ideographic space or
  // U+2028 between two line feeds splits lines and is then trimmed away. The literal "\x1c" stands
  // apart from "E" because a hex escape would otherwise take the E as another digit.
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"white space only", " \n\t\u3000\n ", {}},
      {"two lines", "A\nB", {"A", "B"}},
      {"lines then a paragraph", "A\nB\n\nC", {"A B", "C"}},
      {"one blank line joins everything before it", "A\nB\nC\n\nD\nE", {"A B C", "D E"}},
      {"blank line of spaces and tabs", "A\n \t \nB", {"A", "B"}},
      {"several blank lines separate once", "A\n\n\n \n\t\nB", {"A", "B"}},
      {"blank lines at both ends are trimmed away", "\n\n A \nB\n\n", {"A", "B"}},
      {"CR LF line ends", "A\r\nB\r\n\r\nC", {"A B", "C"}},
      {"CR alone", "A\rB\r\rC", {"A B", "C"}},
      {"ideographic space line is not blank", "A\n\u3000\nB", {"A", "B"}},
      {"ideographic space line inside a paragraph", "A\n\u3000\nB\n\nC", {"A B", "C"}},
      {"inner white space stays", "  a  b \n c\u3000d ", {"a  b", "c\u3000d"}},
      {"other line breaks split lines only",
       "A\u2028B\vC\n\nD\x1c"
       "E",
       {"A B C", "D E"}},
      {"line separator is no blank line", "A\n\u2028\nB", {"A", "B"}},
      {"no-break space trimmed", "\u00a0A\u00a0\n\nB", {"A", "B"}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_text_prompt_paragraphs(c.raw), c.expected) << c.label;
}

TEST(ParseTextPromptParagraphs, PromptsHoldNoLineBreaks) {
  // Mixes U+2029, U+0085 and \x1d with line feeds, so rarer breaks occur inside and around the
  // paragraphs.
  for (const std::string& prompt : parse_text_prompt_paragraphs("x\u2029y\n\n\u0085z\x1d"
                                                                "w\n")) {
    EXPECT_FALSE(prompt.empty());
    EXPECT_EQ(prompt.find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace velmar
