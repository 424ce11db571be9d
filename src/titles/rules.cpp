/*
 * Turns the texts of a title run into levels, names and lines, by functions that depend on their
 * arguments alone. A risk statement passes through examined_text, then the label rules of
 * matches_grade, then looser wording, and the first hit decides. File names take two steps:
 * safe_filename makes a stem limited in characters, and numbered_name shortens a stem in bytes to
 * leave room for serial and suffix.
 */
#include "titles/rules.h"

#include <array>

#include "base/text.h"
#include "base/values.h"

namespace velmar::titles {

namespace {

/// The first 40 characters of the statement, every white-space character removed.
std::u32string examined_text(std::string_view risk) {
  // The limit counts kept characters, not read ones: blanks between the characters do not use up
  // the 40.
  std::u32string kept;
  for (const char32_t c : utf8_decode(risk)) {
    if (!is_space(c)) kept.push_back(c);
    if (kept.size() == 40) break;
  }
  return kept;
}

/// Whether "风险等级", an optional ASCII or full-width colon and `grade` occur in `text`.
bool has_label(const std::u32string& text, char32_t grade) {
  const std::u32string label = U"风险等级";
  // Later occurrences are tried too, because an earlier label may carry another grade: in
  // 风险等级低风险等级高 the search for 高 succeeds at the second one.
  for (std::size_t at = text.find(label); at != std::u32string::npos;
       at = text.find(label, at + 1)) {
    std::size_t next = at + label.size();
    if (next < text.size() && (text[next] == U':' || text[next] == U'：')) {
      if (next + 1 < text.size() && text[next + 1] == grade) return true;
    }
    if (next < text.size() && text[next] == grade) return true;
  }
  return false;
}

/// The label rule of one grade: 风险等级[:：]?<grade>|^<grade>风险|【<grade>】.
bool matches_grade(const std::u32string& text, char32_t grade) {
  const std::u32string starts = std::u32string(1, grade) + U"风险";
  const std::u32string bracketed = U"【" + std::u32string(1, grade) + U"】";
  return has_label(text, grade) || text.starts_with(starts) ||
         text.find(bracketed) != std::u32string::npos;
}

bool contains_any(const std::u32string& text, std::initializer_list<std::u32string_view> parts) {
  for (const std::u32string_view part : parts) {
    if (text.find(part) != std::u32string::npos) return true;
  }
  return false;
}

bool is_file_name_breaker(char32_t c) {
  if (c < 0x20) return true;
  switch (c) {
    case U'<':
    case U'>':
    case U':':
    case U'/':
    case U'\\':
    case U'|':
    case U'?':
    case U'*':
    case U'"':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string _risk_level(std::string_view risk) {
  // Each grade is tested against the whole window before the next, so a high label wins over a
  // medium or low one standing earlier in the text.
  const std::u32string text = examined_text(risk);
  if (matches_grade(text, U'高')) return std::string(RISK_HIGH);
  if (matches_grade(text, U'中')) return std::string(RISK_MEDIUM);
  if (matches_grade(text, U'低')) return std::string(RISK_LOW);
  // Wording is tried after the labels have failed for the three grades: 风险等级：较高 has 较 after the
  // colon, so no label matches and 较高 settles it here.
  if (contains_any(text, {U"较高", U"高风险"})) return std::string(RISK_HIGH);
  if (contains_any(text, {U"中风险", U"中等风险"})) return std::string(RISK_MEDIUM);
  if (contains_any(text, {U"较低", U"低风险"})) return std::string(RISK_LOW);
  return "";
}

std::string risk_level_of_value(const Json& risk) {
  if (!is_truthy(risk)) return "";
  return _risk_level(risk.is_string() ? risk.get<std::string>() : text_form(risk));
}

std::string safe_filename(std::string_view title, std::string_view fallback) {
  std::u32string cleaned;
  bool in_space = false;
  for (char32_t c : utf8_decode(title)) {
    // Replacing before the white-space test lets a forbidden character merge with its neighbours:
    // the colon and blank in "Mug: Red" leave one blank.
    if (is_file_name_breaker(c)) c = U' ';
    if (is_space(c)) {
      if (!in_space) cleaned.push_back(U' ');
      in_space = true;
      continue;
    }
    in_space = false;
    cleaned.push_back(c);
  }
  // Trimming comes before the cut, so that leading blanks do not use up the 150 characters, and
  // again after it, since the cut can end on a blank or a dot.
  std::string name = strip_chars(utf8_encode(cleaned), " .");
  name = rstrip_chars(utf8_substr(name, 0, 150), " .");
  return name.empty() ? std::string(fallback) : name;
}

std::string compose_title(std::string_view prefix, std::string_view title,
                          std::string_view suffix) {
  std::vector<std::string> parts;
  for (const std::string_view part : {prefix, title, suffix}) {
    std::string trimmed = strip(part);
    if (!trimmed.empty()) parts.push_back(std::move(trimmed));
  }
  return join(parts, " ");
}

std::string cut_amazon_title(std::string_view title) { return rstrip(utf8_substr(title, 0, 45)); }

std::string numbered_name(std::string_view base, int serial, std::string_view suffix,
                          std::string_view fallback, std::size_t max_bytes) {
  const std::string serial_part = serial >= 2 ? "_" + std::to_string(serial) : std::string();
  const std::size_t fixed = serial_part.size() + suffix.size();
  // The sizes are unsigned, so the comparison keeps the subtraction from wrapping. With a limit of
  // 200, "_3" and ".jpg" leave 194 bytes for the stem.
  const std::size_t budget = max_bytes > fixed ? max_bytes - fixed : 1;
  std::string stem = rstrip_chars(utf8_prefix_bytes(base, budget), " .");
  if (stem.empty()) stem = rstrip_chars(utf8_prefix_bytes(fallback, budget), " .");
  if (stem.empty()) stem = "image";
  return stem + serial_part + std::string(suffix);
}

std::string failure_list_line(int index, std::string_view file_name, std::string_view reason) {
  return std::to_string(index) + ". " + std::string(file_name) + " | " + std::string(reason);
}

std::string failure_list_text(const std::vector<TitleFailure>& failures) {
  std::string text = "\xEF\xBB\xBF";
  text += FAILURE_LIST_HEADER;
  text += "\r\n";
  for (const TitleFailure& failure : failures) {
    // The line break goes before each entry, so none follows the last; an empty list gives the
    // mark, the header and one CR LF.
    text += "\r\n";
    text += failure_list_line(failure.index, failure.file_name, failure.reason);
  }
  return text;
}

}  // namespace velmar::titles
