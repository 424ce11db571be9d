#include "base/status_lines.h"

#include "base/text.h"

namespace velmar {
namespace {

/// Whether `c` belongs to a run of Latin letters, digits and signs.
bool is_latin(char32_t c) { return c > U' ' && c < 0x7f; }

/// `text` cut into the pieces a line may break between.
std::vector<std::u32string> pieces_of(const std::u32string& text) {
  std::vector<std::u32string> pieces;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = i + 1;
    if (is_latin(text[i])) {
      bool digits = true;
      while (end < text.size() && is_latin(text[end])) ++end;
      for (std::size_t k = i; k < end; ++k) digits = digits && is_digit(text[k]);
      // A count: the number, one space and the measure word after it.
      if (digits && end + 1 < text.size() && text[end] == U' ' && !is_space(text[end + 1]))
        end += 2;
    }
    pieces.push_back(text.substr(i, end - i));
    i = end;
  }
  return pieces;
}

/// `line` without the spaces at its ends.
std::u32string trimmed(const std::u32string& line) {
  const std::size_t first = line.find_first_not_of(U' ');
  if (first == std::u32string::npos) return {};
  return line.substr(first, line.find_last_not_of(U' ') - first + 1);
}

}  // namespace

std::vector<std::string> status_lines(std::string_view text, int width,
                                      const TextMeasure& measure) {
  if (width <= 0) return {std::string(text)};
  const auto fits = [&](const std::u32string& line) {
    return measure(utf8_encode(trimmed(line))) <= width;
  };
  std::vector<std::string> lines;
  std::u32string line;
  const auto close_line = [&] {
    if (!trimmed(line).empty()) lines.push_back(utf8_encode(trimmed(line)));
    line.clear();
  };
  for (const std::u32string& piece : pieces_of(utf8_decode(text))) {
    if (fits(line + piece)) {
      line += piece;
      continue;
    }
    if (fits(piece)) {
      close_line();
      line = piece;
      continue;
    }
    // Too wide for any line: broken between its characters, from where the line stands,
    // so that the line before it is as full as it can be.
    for (char32_t c : piece) {
      if (!trimmed(line).empty() && !fits(line + c)) close_line();
      line += c;
    }
  }
  close_line();
  if (lines.empty()) lines.emplace_back();
  return lines;
}

}  // namespace velmar
