/*
 * Fills copies of a platform's template with the rows of a run and saves them. _write_excel is the
 * main path: it checks the template, writes a workbook from all rows, selects the low-risk rows
 * that did not fail, writes a second workbook from those and then logs both paths. fill_workbook
 * does the filling for both ways of saving: _save_excel_result saves to the exact path given,
 * save_new_excel_result lets save_new pick a free name.
 */
#include "titles/workbooks.h"

#include <system_error>

#include "base/errors.h"
#include "base/path_text.h"
#include "base/values.h"
#include "records/file_names.h"
#include "titles/rules.h"
#include "titles/tables.h"

namespace velmar::titles {

namespace fs = std::filesystem;

namespace {

// A missing key and a null both give an empty text, so a record without "highlights" still fills
// its column with an empty cell.
std::string record_text(const Json& record, std::string_view key) {
  const Json* value = find_member(record, key);
  if (value == nullptr || value->is_null()) return "";
  return value->is_string() ? value->get<std::string>() : text_form(*value);
}

// Just a boolean true counts; a missing flag, a null or the text "true" leaves the row not failed.
bool failed(const Json& record) {
  const Json* flag = find_member(record, "_failed");
  return flag != nullptr && flag->is_boolean() && flag->get<bool>();
}

}  // namespace

std::string title_template_name(std::string_view platform) {
  return platform == PLATFORM_AMAZON ? "亚马逊标题格式.xlsx" : "TEMU标题格式.xlsx";
}

fs::path title_template_path(const fs::path& program_folder, std::string_view platform) {
  return program_folder / path_from_text(TEMPLATES_FOLDER) /
         path_from_text(title_template_name(platform));
}

void check_title_template(const fs::path& program_folder, std::string_view platform) {
  // With the error_code overload exists() does not throw: a path that cannot be examined gives
  // false and ends in the same Error as a missing template.
  std::error_code error;
  if (!fs::exists(title_template_path(program_folder, platform), error)) {
    throw Error(std::string(MISSING_TEMPLATE) + title_template_name(platform));
  }
}

CellColours risk_colours(std::string_view level) {
  if (level == RISK_LOW) return {"C6EFCE", "006100"};
  if (level == RISK_MEDIUM) return {"FFEB9C", "9C6500"};
  if (level == RISK_HIGH) return {"FFC7CE", "9C0006"};
  // A level that matches none of the three lands here; fill_workbook takes the empty fill as the
  // sign to leave the cell's look alone.
  return {};
}

namespace {

/// Fills `workbook`'s active sheet from row 2 with `rows`, as `_save_excel_result` tells.
void fill_workbook(XlsxTemplate& workbook, std::string_view platform, const TitleRows& rows) {
  const bool amazon = platform == PLATFORM_AMAZON;
  int row = 2;
  for (const auto& [file_name, record] : rows) {
    // Tests for the key, not for a text: failed rows carry an empty title and pass. The throw
    // comes before any save, so this workbook is not written at all.
    if (find_member(record, "title") == nullptr) throw Error("结果行缺少标题：" + file_name);
    std::vector<std::string> values = {file_name, record_text(record, "title")};
    // The order of the pushes is the column order, so the risk text lands in column 5 for Amazon
    // and in column 3 otherwise.
    if (amazon) {
      values.push_back(record_text(record, "highlights"));
      values.push_back(record_text(record, "search_terms"));
    }
    values.push_back(record_text(record, "risk"));
    const CellColours colours = risk_colours(_risk_level(record_text(record, "risk")));
    for (std::size_t k = 0; k < values.size(); ++k) {
      const int column = static_cast<int>(k) + 1;
      workbook.set_text(row, column, values[k]);
      if (!colours.fill.empty()) workbook.set_colours(row, column, colours);
    }
    ++row;
  }
}

/// The workbook filled with `rows`, written as a new file at `destination` or the next free
/// name; returns the path written.
fs::path save_new_excel_result(const fs::path& template_path, std::string_view platform,
                               const TitleRows& rows, const fs::path& destination) {
  // Loads the template anew on each call, so the low-risk workbook starts without the rows of the
  // complete one.
  XlsxTemplate workbook(template_path);
  fill_workbook(workbook, platform, rows);
  return workbook.save_new(destination);
}

}  // namespace

void _save_excel_result(const fs::path& template_path, std::string_view platform,
                        const TitleRows& rows, const fs::path& destination) {
  XlsxTemplate workbook(template_path);
  fill_workbook(workbook, platform, rows);
  workbook.save(destination);
}

fs::path complete_workbook_path(const fs::path& output, std::string_view platform,
                                std::string_view stamp) {
  return output /
         path_from_text(std::string(platform) + "标题_完整结果_" + std::string(stamp) + ".xlsx");
}

fs::path low_risk_workbook_path(const fs::path& output, std::string_view platform,
                                std::string_view stamp) {
  return output /
         path_from_text(std::string(platform) + "标题_纯低风险_" + std::string(stamp) + ".xlsx");
}

void _write_excel(const fs::path& output, std::string_view platform, const TitleRows& rows,
                  std::string_view stamp, const fs::path& program_folder,
                  const std::function<void(std::string)>& log) {
  check_title_template(program_folder, platform);
  const fs::path template_path = title_template_path(program_folder, platform);
  const fs::path complete = save_new_excel_result(template_path, platform, rows,
                                                  complete_workbook_path(output, platform, stamp));
  TitleRows selected;
  for (const TitleRow& row : rows) {
    // The flag is needed besides the level, because a failure text can itself read as low:
    // "生成失败：侵权可能较低" is coloured low in the complete workbook but must not be selected here.
    if (!failed(row.second) && _risk_level(record_text(row.second, "risk")) == RISK_LOW) {
      selected.push_back(row);
    }
  }
  // Each workbook finds its free name separately, so one may end in "_2" while the other does not;
  // the log therefore uses the returned paths.
  const fs::path low_risk = save_new_excel_result(template_path, platform, selected,
                                                  low_risk_workbook_path(output, platform, stamp));
  log("完整表格已保存：" + display_path_text(complete));
  log("纯低风险表格已保存：" + display_path_text(low_risk) + "（" +
      std::to_string(selected.size()) + " 条）");
}

}  // namespace velmar::titles
