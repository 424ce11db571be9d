/*
 * Cuts text into prompts by unifying line ends, then scanning for blank-line separators; without
 * one, each line becomes a prompt. Both ways end in `trimmed_lines`, which also splits at the
 * rarer line breaks and drops empty lines.
 */
#include "prompts/paragraphs.h"

#include "base/text.h"

namespace velmar {
namespace {

bool is_blank_char(char c) { return c == ' ' || c == '\t'; }

// The end of a paragraph separator (a line feed, spaces and tabs, one or more line
// feeds) starting at `pos`, or npos when none starts there.
std::size_t separator_end(const std::string& text, std::size_t pos) {
  if (text[pos] != '\n') return std::string::npos;
  std::size_t end = pos + 1;
  while (end < text.size() && is_blank_char(text[end])) ++end;
  if (end >= text.size() || text[end] != '\n') return std::string::npos;
  while (end < text.size() && text[end] == '\n') ++end;
  return end;
}

std::vector<std::string> trimmed_lines(std::string_view text) {
  std::vector<std::string> lines;
  for (const std::string& line : splitlines(text)) {
    std::string trimmed = strip(line);
    if (!trimmed.empty()) lines.push_back(std::move(trimmed));
  }
  return lines;
}

}  // namespace

std::vector<std::string> parse_text_prompt_paragraphs(std::string_view raw) {
  // CR LF has to go first: replacing lone CRs first would turn it into two line feeds, a false
  // paragraph break.
  const std::string text = strip(replace_all(replace_all(raw, "\r\n", "\n"), "\r", "\n"));
  if (text.empty()) return {};

  std::vector<std::string> blocks;
  std::size_t block_start = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = separator_end(text, pos);
    if (end == std::string::npos) {
      ++pos;
      continue;
    }
    blocks.push_back(text.substr(block_start, pos - block_start));
    block_start = pos = end;
  }
  if (blocks.empty()) return trimmed_lines(text);
  blocks.push_back(text.substr(block_start));

  std::vector<std::string> paragraphs;
  for (const std::string& block : blocks) {
    const std::vector<std::string> lines = trimmed_lines(block);
    // A block can be blank: in "A\n\n \n\nB" the lone space lies between two separators and yields
    // no prompt.
    if (!lines.empty()) paragraphs.push_back(join(lines, " "));
  }
  return paragraphs;
}

}  // namespace velmar
