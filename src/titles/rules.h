#pragma once

// The pure rules of a title run: the final title from prefix, answer and suffix, the risk
// level read from a risk statement, the file-name stem made from a title, the names of
// renamed copies and moved sources, and the failure list. All are free of state and safe
// on any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace velmar::titles {

/// The risk levels.
inline constexpr std::string_view RISK_HIGH = "high";
inline constexpr std::string_view RISK_MEDIUM = "medium";
inline constexpr std::string_view RISK_LOW = "low";

/// The level of a risk statement: "high", "medium", "low" or "". White space of every kind
/// is removed, the first 40 characters are searched for the labels (风险等级[:：]?高,
/// ^高风险, 【高】, then 中, then 低), then for free wording (较高/高风险, 中风险/中等风险,
/// 较低/低风险). A null or missing value counts as "".
std::string _risk_level(std::string_view risk);
/// `_risk_level` of any value: a false value (null, "", 0, ...) counts as "", a text as
/// itself, anything else by its plain text form.
std::string risk_level_of_value(const Json& risk);

/// A file-name stem made from a title: < > : / \ | ? * " and U+0000-U+001F become blanks,
/// white-space runs one blank, blanks and dots trimmed at both ends, cut to 150 characters
/// and trimmed again at the end; `fallback` when nothing is left.
std::string safe_filename(std::string_view title, std::string_view fallback);

/// The final title: prefix, title and suffix, each trimmed, the empty ones dropped, joined
/// with one blank.
std::string compose_title(std::string_view prefix, std::string_view title, std::string_view suffix);

/// The title as the Amazon listing takes it: its first 45 characters, trailing white space
/// removed.
std::string cut_amazon_title(std::string_view title);

/// The byte budget of a renamed copy's name.
inline constexpr std::size_t COPY_NAME_MAX_BYTES = 200;
/// The byte budget of any file name the run makes (the file system's limit).
inline constexpr std::size_t FILE_NAME_MAX_BYTES = 255;

/// The name of a renamed copy: `base` (already a safe stem) with "_<serial>" when
/// `serial` is 2 or more, then `suffix`; the stem is cut so that the whole name stays
/// within `max_bytes` and stripped of blanks and dots at its end again (`fallback`, cut the
/// same way, when that leaves nothing).
std::string numbered_name(std::string_view base, int serial, std::string_view suffix,
                          std::string_view fallback, std::size_t max_bytes);

/// One line of the failure list: "<index>. <file name> | <reason>".
std::string failure_list_line(int index, std::string_view file_name, std::string_view reason);

/// One entry of a run's failure list.
struct TitleFailure {
  int index = 0;
  std::string file_name;
  std::string reason;
};

/// The header line of the failure list.
inline constexpr std::string_view FAILURE_LIST_HEADER =
    "以下图片已保留原始序号和表格位置，可单独补跑：";

/// The bytes of the failure list file: the UTF-8 byte-order mark, the header, an empty
/// line and one line per entry, lines separated by CR LF, no line end after the last.
std::string failure_list_text(const std::vector<TitleFailure>& failures);

}  // namespace velmar::titles
