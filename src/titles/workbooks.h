#pragma once

// The result workbooks of a title run: copies of the platform's template, one with every
// row of the run and one with only the low-risk rows that did not fail, each row coloured
// by its risk level. Runs on the title run's worker thread.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "titles/xlsx_template.h"

namespace velmar::titles {

/// One row of a run: the image's file name and its record ("title", "risk", for Amazon
/// "highlights" and "search_terms", and "_failed" true for a failed or unprocessed image).
using TitleRow = std::pair<std::string, Json>;
using TitleRows = std::vector<TitleRow>;

/// The folder of the templates inside the program folder.
inline constexpr std::string_view TEMPLATES_FOLDER = "title_templates";
/// The refusal when a template is missing, followed by its file name.
inline constexpr std::string_view MISSING_TEMPLATE = "缺少标题模板：";

/// The template file name of a platform: "亚马逊标题格式.xlsx" for "亚马逊", else
/// "TEMU标题格式.xlsx".
std::string title_template_name(std::string_view platform);

/// The template path of a platform in the program folder's "title_templates".
std::filesystem::path title_template_path(const std::filesystem::path& program_folder,
                                          std::string_view platform);

/// Throws Error "缺少标题模板：<file name>" when nothing exists at the platform's template.
void check_title_template(const std::filesystem::path& program_folder, std::string_view platform);

/// The colours of a risk level; the fill is empty for the empty level.
CellColours risk_colours(std::string_view level);

/// Fills the template's active sheet from row 2 with `rows` (Amazon: file name, title,
/// highlights, search terms, risk; others: file name, title, risk), colours the written
/// cells of each row with a risk level, and saves it atomically to `destination`.
/// Throws Error on any failure.
void _save_excel_result(const std::filesystem::path& template_path, std::string_view platform,
                        const TitleRows& rows, const std::filesystem::path& destination);

/// "<platform>标题_完整结果_<stamp>.xlsx" in `output`.
std::filesystem::path complete_workbook_path(const std::filesystem::path& output,
                                             std::string_view platform, std::string_view stamp);
/// "<platform>标题_纯低风险_<stamp>.xlsx" in `output`.
std::filesystem::path low_risk_workbook_path(const std::filesystem::path& output,
                                             std::string_view platform, std::string_view stamp);

/// Writes the complete workbook with all rows and the low-risk workbook with the low-risk rows
/// that did not fail (also when there are none) into `output`, each as a new file: under its
/// name with `stamp`, or the next free name ("…_2.xlsx") when a file of that name exists, so
/// no earlier workbook is ever replaced. Then logs "完整表格已保存：<path>" and
/// "纯低风险表格已保存：<path>（<n> 条）" with the paths written. Throws Error
/// "缺少标题模板：<file name>" before writing anything when the template is missing, and Error on
/// any other failure.
void _write_excel(const std::filesystem::path& output, std::string_view platform,
                  const TitleRows& rows, std::string_view stamp,
                  const std::filesystem::path& program_folder,
                  const std::function<void(std::string)>& log);

}  // namespace velmar::titles
