/*
 * Writes result workbooks into a temporary folder and reads them back to check texts, colours,
 * names and untouched template parts. The fixture holds the templates' folder, the rows and the
 * log; a test changes any of these first, then calls write(), which runs _write_excel with a fixed
 * stamp, and then opens the result by the name that stamp gives. Two tests also read the workbooks
 * with openpyxl in a child process that answers through a JSON file, so the checks do not rest on
 * XlsxReader alone. The last test covers the escaping of cell texts without any workbook.
 */
#include "titles/workbooks.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/text.h"
#include "platform/process.h"
#include "records/file_names.h"
#include "testing/temp_dir.h"
#include "titles/test_support.h"
#include "titles/xlsx_reader.h"

namespace velmar::titles {
namespace {

namespace fs = std::filesystem;

// The two Amazon keys are present even when empty, and also in the rows used for TEMU, where the
// fill ignores them.
Json titled(std::string title, std::string risk, std::string highlights = "",
            std::string terms = "") {
  return Json{{"title", std::move(title)},
              {"risk", std::move(risk)},
              {"highlights", std::move(highlights)},
              {"search_terms", std::move(terms)}};
}

// The title is empty but present, since a record without that key makes the fill throw.
Json failed(std::string risk) {
  return Json{{"title", ""},
              {"highlights", ""},
              {"search_terms", ""},
              {"risk", std::move(risk)},
              {"_failed", true}};
}

/// The test template in a program folder and the rows of one run.
class Workbooks : public ::testing::Test {
 protected:
  // Must stay the first member: members are initialised in the order of declaration, and the two
  // paths below are built from it.
  TempDir dir;
  fs::path program = dir / "program";
  fs::path output = dir / "out";
  std::vector<std::string> log;
  // The first row goes to sheet row 2, so a.png is in row 2 and f.png in row 7. Three rows are
  // special: d.png has no risk level, e.png failed though its text reads as low, and f.png holds
  // texts that could be taken for a formula, a control character and an escape. Tests below rely
  // on these positions.
  TitleRows rows = {
      {"a.png", titled("Low Mug", "风险等级：低 原创", "Bright", "red mug")},
      {"b.png", titled("Mid Mug", "风险等级：中")},
      {"c.png", titled("High Mug", "风险等级：高 品牌")},
      {"d.png", titled("Plain Mug", "no level here")},
      {"e.png", failed("生成失败：侵权可能较低")},
      {"f.png", titled("=SUM(A1)", "风险等级：低", "tab\there\x01", "_x0041_")},
  };

  void SetUp() override {
    testing::write_both_templates(program);
    fs::create_directories(output);
  }
  void write(std::string_view platform) {
    _write_excel(output, platform, rows, "20260310_140509", program,
                 [this](std::string line) { log.push_back(std::move(line)); });
  }
  // Opens the plain name with the fixed stamp; a workbook that was moved on to a "_2" name has to
  // be opened by its own path.
  XlsxReader book(std::string_view platform, std::string_view kind) {
    return XlsxReader::from_file(output / fs::u8path(std::string(platform) + "标题_" +
                                                     std::string(kind) + "_20260310_140509.xlsx"));
  }
};

TEST_F(Workbooks, AmazonFillsFiveColumnsFromRowTwoAndColoursByLevel) {
  write("亚马逊");
  const XlsxReader complete = book("亚马逊", "完整结果");
  // The template's active sheet is not its first one, so this shows that the fill follows the
  // active sheet.
  EXPECT_EQ(complete.layout().sheet, "xl/worksheets/sheet2.xml");
  const std::vector<std::string> row2 = {"a.png", "Low Mug", "Bright", "red mug",
                                         "风险等级：低 原创"};
  for (int column = 1; column <= 5; ++column) {
    EXPECT_EQ(complete.text(2, column), row2[static_cast<std::size_t>(column - 1)]) << column;
    // An inline string keeps its text in the cell itself, so the template's table of shared
    // strings needs no change.
    EXPECT_EQ(complete.type(2, column), "inlineStr") << column;
  }
  EXPECT_EQ(complete.text(1, 1), "文件名");  // the heading stays a shared string
  EXPECT_EQ(complete.text(6, 2), "");        // the failed row has an empty title
  EXPECT_EQ(complete.text(6, 5), "生成失败：侵权可能较低");

  struct Case {
    int row;
    std::string fill;
    std::string font;
  };
  // The workbook stores colours with a leading alpha byte: "C6EFCE" from risk_colours is read back
  // as "FFC6EFCE". Row 5 is left out because d.png has no level. Row 6 is the failed e.png, which
  // is coloured low all the same, because colouring looks at the risk text and not at the
  // "_failed" flag.
  const Case cases[] = {{2, "FFC6EFCE", "FF006100"},
                        {3, "FFFFEB9C", "FF9C6500"},
                        {4, "FFFFC7CE", "FF9C0006"},
                        {6, "FFC6EFCE", "FF006100"},
                        {7, "FFC6EFCE", "FF006100"}};
  for (const Case& c : cases) {
    for (int column = 1; column <= 5; ++column) {
      EXPECT_EQ(complete.fill(c.row, column).pattern, "solid") << c.row << "/" << column;
      EXPECT_EQ(complete.fill(c.row, column).colour, c.fill) << c.row << "/" << column;
      EXPECT_EQ(complete.font(c.row, column).colour, c.font) << c.row << "/" << column;
    }
    EXPECT_NE(complete.fill(c.row, 6).colour, c.fill) << "column F is never coloured";
  }
  // Row 2 had the template's styled font: name, size, bold and italic stay, the rest goes.
  const CellFont kept = complete.font(2, 3);
  EXPECT_EQ(kept.name, "Arial");
  EXPECT_EQ(kept.size, "12");
  EXPECT_TRUE(kept.bold);
  EXPECT_TRUE(kept.italic);
  EXPECT_FALSE(kept.underline);
  EXPECT_FALSE(kept.strike);
  EXPECT_EQ(complete.font(3, 1).name, "Calibri");
  EXPECT_FALSE(complete.font(3, 1).bold);
  // A row without a level keeps the template's look.
  EXPECT_EQ(complete.fill(5, 1).pattern, "none");
  EXPECT_TRUE(complete.style_counts_match());
  // Rows 2, 6 and 7 are coloured low, yet the count is 2, because e.png in row 6 failed and is not
  // selected.
  EXPECT_EQ(log,
            (std::vector<std::string>{
                "完整表格已保存：" +
                    path_text(output / fs::u8path("亚马逊标题_完整结果_20260310_140509.xlsx")),
                "纯低风险表格已保存：" +
                    path_text(output / fs::u8path("亚马逊标题_纯低风险_20260310_140509.xlsx")) +
                    "（2 条）"}));
}

TEST_F(Workbooks, TextsStayTextsWhateverTheyHold) {
  write("亚马逊");
  const XlsxReader complete = book("亚马逊", "完整结果");
  EXPECT_EQ(complete.text(7, 2), "=SUM(A1)");
  EXPECT_FALSE(complete.has_formula(7, 2));
  EXPECT_EQ(complete.text(7, 3), "tab\there\x01");
  EXPECT_EQ(complete.text(7, 4), "_x0041_");
  // Looks at the raw XML, because the reader has already undone the escapes. A title that
  // literally holds "_x0041_" needs its first underscore stored as "_x005F_", or a reader would
  // show "A". The character \x01 is not allowed in XML 1.0 and is stored as "_x0001_".
  const std::string sheet = find_part(complete.parts(), "xl/worksheets/sheet2.xml")->data;
  EXPECT_NE(sheet.find("_x005F_x0041_"), std::string::npos);
  EXPECT_NE(sheet.find("here_x0001_"), std::string::npos);
}

TEST_F(Workbooks, LowRiskBookIsPackedFromRowTwoWithoutFailedRows) {
  write("亚马逊");
  const XlsxReader low = book("亚马逊", "纯低风险");
  // The selected rows close up: f.png is in row 7 of the complete workbook but in row 3 here, with
  // no gaps for the rows left out.
  EXPECT_EQ(low.text(2, 1), "a.png");
  EXPECT_EQ(low.text(3, 1), "f.png");
  EXPECT_EQ(low.text(4, 1), "");
  EXPECT_EQ(low.fill(3, 5).colour, "FFC6EFCE");
  // The prepared row 6 below the last written row keeps its content and format.
  EXPECT_EQ(low.text(6, 1), "预留");
  EXPECT_EQ(low.style(6, 1), 2);
}

TEST_F(Workbooks, TemuWritesThreeColumnsAndAnEmptyLowRiskBookIsStillWritten) {
  // Neither row qualifies, the first for its medium level and the second for its "_failed" flag,
  // so the selection is empty.
  rows = {{"x.png", titled("Mid", "风险等级：中")},
          {"y.png", failed("未处理：任务停止，尚未处理")}};
  write("TEMU");
  const XlsxReader complete = book("TEMU", "完整结果");
  EXPECT_EQ(complete.text(2, 1), "x.png");
  EXPECT_EQ(complete.text(2, 2), "Mid");
  EXPECT_EQ(complete.text(2, 3), "风险等级：中");
  EXPECT_EQ(complete.text(2, 4), "");
  EXPECT_EQ(complete.style(2, 4), 1);  // column D keeps the template's style
  EXPECT_EQ(complete.fill(2, 3).colour, "FFFFEB9C");
  const XlsxReader low = book("TEMU", "纯低风险");
  // No row was written, so the last row is the template's own prepared row 6.
  EXPECT_EQ(low.last_row(), 6);
  EXPECT_EQ(low.text(2, 1), "");
  // The low-risk line is logged last. Just its end is compared, as the path before it depends on
  // the temporary folder; both sizes count bytes, so the multi-byte characters do no harm.
  EXPECT_EQ(log.back().substr(log.back().size() - std::string("（0 条）").size()), "（0 条）");
}

TEST_F(Workbooks, EveryOtherPartStaysByteForByteAndCellsStayInOrder) {
  write("亚马逊");
  const XlsxReader complete = book("亚马逊", "完整结果");
  const PackageParts original = testing::template_parts();
  for (const PackagePart& part : original) {
    // Filling changes two parts: the active sheet for the cells and the style table for the new
    // fills and fonts.
    if (part.name == "xl/worksheets/sheet2.xml" || part.name == "xl/styles.xml") continue;
    const PackagePart* written = find_part(complete.parts(), part.name);
    ASSERT_NE(written, nullptr) << part.name;
    EXPECT_EQ(written->data, part.data) << part.name;
  }
  // The loop shows that no part was lost; the equal count shows that none was added.
  EXPECT_EQ(complete.parts().size(), original.size());
  pugi::xml_document sheet;
  ASSERT_TRUE(
      sheet.load_string(find_part(complete.parts(), "xl/worksheets/sheet2.xml")->data.c_str()));
  // Collects the cell references in document order. Row 6 already has cells in the template, so
  // the written A to E must take their places before the template's F6 and not be appended after
  // it.
  std::string order;
  for (const pugi::xpath_node& cell : sheet.select_nodes("//row[@r='6']/c")) {
    order += std::string(cell.node().attribute("r").value()) + " ";
  }
  EXPECT_EQ(order, "A6 B6 C6 D6 E6 F6 ");
  // The sheet's stated range has to grow with the rows: six rows from row 2 on end in row 7.
  // Column F comes from the template, as the fill stops at E.
  EXPECT_STREQ(sheet.select_node("//dimension").node().attribute("ref").value(), "A1:F7");
}

TEST_F(Workbooks, AMissingTemplateIsRefusedByNameBeforeAnythingIsWritten) {
  // Removes one template and leaves the other, so that the last two checks can show that each
  // platform is judged by its own file.
  fs::remove(program / "title_templates" / fs::u8path("TEMU标题格式.xlsx"));
  try {
    write("TEMU");
    // Reached when write() returns without throwing, which would otherwise pass unnoticed.
    FAIL();
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "缺少标题模板：TEMU标题格式.xlsx");
  }
  EXPECT_TRUE(fs::is_empty(output));
  EXPECT_TRUE(log.empty());
  EXPECT_THROW(check_title_template(program, "TEMU"), Error);
  EXPECT_NO_THROW(check_title_template(program, "亚马逊"));
}

TEST_F(Workbooks, AnExistingWorkbookIsNeverReplaced) {
  // Another run of the same second wrote its complete workbook under this stamp.
  const fs::path earlier = output / fs::u8path("亚马逊标题_完整结果_20260310_140509.xlsx");
  // The content is plain text and no workbook, so the byte comparison below would reveal any write
  // to this file.
  atomic_replace(earlier, "earlier run");
  write("亚马逊");
  EXPECT_EQ(read_file_bytes(earlier), "earlier run");
  const fs::path next = output / fs::u8path("亚马逊标题_完整结果_20260310_140509_2.xlsx");
  EXPECT_EQ(XlsxReader::from_file(next).text(2, 1), "a.png");
  // The log names the files as written; the free low-risk name is kept.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "完整表格已保存：" + path_text(next));
  // rfind with position 0 asks whether the line begins with this text. The low-risk name was free,
  // so it has no "_2" although the complete workbook has.
  EXPECT_EQ(
      log[1].rfind("纯低风险表格已保存：" +
                       path_text(output / fs::u8path("亚马逊标题_纯低风险_20260310_140509.xlsx")),
                   0),
      0u)
      << log[1];
}

/// The system's own Python, where the Debian package python3-openpyxl puts its module.
std::string system_python() {
  return fs::exists("/usr/bin/python3") ? std::string("/usr/bin/python3") : std::string("python3");
}

/// Runs `script` under openpyxl, a second reader and writer of workbooks, with `args`
/// after the path of a JSON file that the script fills; returns that file's record.
Json run_openpyxl(const fs::path& folder, const std::string& script,
                  const std::vector<std::string>& args) {
  const fs::path answer = folder / "openpyxl_answer.json";
  // A test may call this several times with the same folder; without the removal, an answer from
  // an earlier script could pass for this one's.
  fs::remove(answer);
  // With "-c" Python puts "-c" itself in sys.argv[0], so scripts find the answer path in
  // sys.argv[1] and `args` from sys.argv[2] on.
  std::vector<std::string> argv = {system_python(), "-c", script, answer.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const int code = platform::wait_process(platform::spawn_process(argv));
  if (code != 0 || !fs::exists(answer)) {
    // A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded and an empty object returned; callers then stop at their own ASSERT on the expected
    // key.
    ADD_FAILURE() << "openpyxl failed (exit " << code
                  << "); python3-openpyxl is installed by scripts/install-deps.sh";
    return Json::object();
  }
  return read_json_file(answer);
}

/// Reads each workbook named after the answer file: its sheet names, the active sheet's
/// name and, for every cell of its first six columns, value, type, solid fill and font
/// colour (RGB texts; null where there is none).
constexpr const char* READ_BACK = R"(
import json, sys, openpyxl
def rgb(colour):
    value = getattr(colour, "rgb", None) if colour is not None else None
    return value if isinstance(value, str) else None
books = {}
for path in sys.argv[2:]:
    book = openpyxl.load_workbook(path)
    sheet = book.active
    rows = []
    for row in sheet.iter_rows(min_row=1, max_row=sheet.max_row, max_col=6):
        rows.append([{"value": cell.value, "type": cell.data_type,
                      "fill": rgb(cell.fill.fgColor) if cell.fill.fill_type == "solid" else None,
                      "font": rgb(cell.font.color), "font_name": cell.font.name,
                      "bold": bool(cell.font.b)} for cell in row])
    books[path] = {"sheets": book.sheetnames, "active": sheet.title, "rows": rows}
json.dump(books, open(sys.argv[1], "w", encoding="utf-8"), ensure_ascii=False)
)";

/// The cell at `row`, `column` (both from 1) of a workbook read back by READ_BACK.
const Json& read_back_cell(const Json& book, int row, int column) {
  // READ_BACK lists rows from row 1 and columns from A, so row 2, column 3 is found at [1][2].
  return book["rows"][static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
}

TEST_F(Workbooks, ASecondReaderReadsBothWorkbooksAsWritten) {
  write("亚马逊");
  const fs::path complete = output / fs::u8path("亚马逊标题_完整结果_20260310_140509.xlsx");
  const fs::path low = output / fs::u8path("亚马逊标题_纯低风险_20260310_140509.xlsx");
  // The answer is keyed by the path texts passed in here, so the lookups below must use the same
  // string() forms.
  const Json books = run_openpyxl(dir.path(), READ_BACK, {complete.string(), low.string()});
  ASSERT_TRUE(books.contains(complete.string())) << books.dump();
  const Json& all = books[complete.string()];
  // A braced list of two strings makes a JSON array. The outer parentheses keep the macro from
  // splitting its argument at the comma.
  EXPECT_EQ(all["sheets"], (Json{"说明", "结果"}));
  EXPECT_EQ(all["active"], "结果");
  EXPECT_EQ(read_back_cell(all, 1, 1)["value"], "文件名") << "the heading stays";
  struct Case {
    int row;
    std::vector<std::string> texts;
    // No value marks a row without a risk level, for which the loop compares with the template's
    // look instead of a fixed colour.
    std::optional<std::string> fill;
    std::optional<std::string> font;
  };
  const Case cases[] = {
      {2, {"a.png", "Low Mug", "Bright", "red mug", "风险等级：低 原创"}, "FFC6EFCE", "FF006100"},
      {3, {"b.png", "Mid Mug", "", "", "风险等级：中"}, "FFFFEB9C", "FF9C6500"},
      {4, {"c.png", "High Mug", "", "", "风险等级：高 品牌"}, "FFFFC7CE", "FF9C0006"},
      {5, {"d.png", "Plain Mug", "", "", "no level here"}, std::nullopt, std::nullopt},
      {6, {"e.png", "", "", "", "生成失败：侵权可能较低"}, "FFC6EFCE", "FF006100"},
  };
  for (const Case& c : cases) {
    for (int column = 1; column <= 5; ++column) {
      const Json& cell = read_back_cell(all, c.row, column);
      const std::string& text = c.texts[static_cast<std::size_t>(column - 1)];
      // An empty text may be read back as no value.
      if (text.empty() && cell["value"].is_null()) continue;
      EXPECT_EQ(cell["value"], text) << c.row << "/" << column;
      EXPECT_EQ(cell["type"], "s") << c.row << "/" << column;
      if (c.fill) {
        EXPECT_EQ(cell["fill"], *c.fill) << c.row << "/" << column;
        EXPECT_EQ(cell["font"], *c.font) << c.row << "/" << column;
      } else {
        // Column F is never written, so F5 still shows the template's fill for this row, and the
        // cells of d.png must match it.
        EXPECT_EQ(cell["fill"], read_back_cell(all, 5, 6)["fill"]) << "the template's look stays";
      }
    }
  }
  // openpyxl reports the type "f" for a formula, so "s" shows that the title with the leading "="
  // was stored as text.
  EXPECT_EQ(read_back_cell(all, 7, 2)["value"], "=SUM(A1)");
  EXPECT_EQ(read_back_cell(all, 7, 2)["type"], "s") << "a text, never a formula";
  EXPECT_EQ(read_back_cell(all, 2, 3)["font_name"], "Arial");
  EXPECT_EQ(read_back_cell(all, 2, 3)["bold"], true);
  const Json& only_low = books[low.string()];
  EXPECT_EQ(only_low["active"], "结果");
  EXPECT_EQ(read_back_cell(only_low, 2, 1)["value"], "a.png");
  // The second reader finds the same packing: f.png directly below a.png, and the template's row 6
  // untouched further down.
  EXPECT_EQ(read_back_cell(only_low, 3, 1)["value"], "f.png");
  EXPECT_EQ(read_back_cell(only_low, 6, 1)["value"], "预留") << "the prepared row stays";
}

TEST_F(Workbooks, ATemplateSavedByAnotherProgramIsFilledOnItsActiveSheet) {
  // The template as a spreadsheet program saves it: shared strings, its own style sheet,
  // theme and document properties; two sheets, the second one active.
  constexpr const char* MAKE_TEMPLATE = R"(
import json, sys, openpyxl
from openpyxl.styles import Font
book = openpyxl.Workbook()
notes = book.active
notes.title = "说明"
notes["A1"] = "模板说明：从第二行起填写"
sheet = book.create_sheet("结果")
for column, heading in enumerate(["文件名", "标题", "亮点", "搜索词", "侵权风险"], 1):
    sheet.cell(row=1, column=column, value=heading).font = Font(bold=True)
sheet["B2"].font = Font(name="Arial", size=12, italic=True)
sheet.column_dimensions["B"].width = 60
book.active = 1
book.save(sys.argv[2])
json.dump({"saved": True}, open(sys.argv[1], "w"))
)";
  // The script saves to the very path _write_excel will look up, so write() picks up this template
  // instead of the fixture's.
  const fs::path amazon = title_template_path(program, "亚马逊");
  fs::remove(amazon);
  // If the script fails, the returned empty object gives null for "saved", and the test ends here
  // instead of filling a template that is not there.
  ASSERT_EQ(run_openpyxl(dir.path(), MAKE_TEMPLATE, {amazon.string()})["saved"], true);
  write("亚马逊");

  const fs::path complete = output / fs::u8path("亚马逊标题_完整结果_20260310_140509.xlsx");
  const XlsxReader ours = XlsxReader::from_file(complete);
  EXPECT_EQ(ours.text(1, 2), "标题") << "the heading of a shared string stays";
  EXPECT_EQ(ours.text(2, 1), "a.png");
  EXPECT_EQ(ours.text(4, 2), "High Mug");
  EXPECT_EQ(ours.fill(4, 2).colour, "FFFFC7CE");
  // The script gave B2 an italic Arial font. Colouring has to start from that font and replace its
  // colour, not put one common font into each cell.
  EXPECT_EQ(ours.font(2, 2).name, "Arial") << "the cell's own font is kept, recoloured";
  EXPECT_TRUE(ours.font(2, 2).italic);
  EXPECT_TRUE(ours.style_counts_match());

  const Json books = run_openpyxl(dir.path(), READ_BACK, {complete.string()});
  ASSERT_TRUE(books.contains(complete.string())) << books.dump();
  const Json& book = books[complete.string()];
  EXPECT_EQ(book["sheets"], (Json{"说明", "结果"}));
  EXPECT_EQ(book["active"], "结果");
  EXPECT_EQ(read_back_cell(book, 1, 5)["value"], "侵权风险");
  EXPECT_EQ(read_back_cell(book, 1, 5)["bold"], true);
  EXPECT_EQ(read_back_cell(book, 2, 1)["value"], "a.png");
  EXPECT_EQ(read_back_cell(book, 2, 5)["value"], "风险等级：低 原创");
  // The same cell B2 through openpyxl: the low level's "006100" with the alpha byte in front,
  // while the name below is still Arial.
  EXPECT_EQ(read_back_cell(book, 2, 2)["font"], "FF006100");
  EXPECT_EQ(read_back_cell(book, 2, 2)["font_name"], "Arial");
  EXPECT_EQ(read_back_cell(book, 3, 5)["fill"], "FFFFEB9C");
  EXPECT_EQ(read_back_cell(book, 6, 1)["value"], "e.png");
  // One heading row and six images make 7; this template has no prepared row that could add to the
  // count.
  EXPECT_EQ(book["rows"].size(), 7u) << "a row per image below the headings";

  // READ_BACK reads the cells of the active sheet alone, so the notes on the other sheet need a
  // script of their own.
  constexpr const char* NOTES = R"(
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[2])
json.dump({"note": book["说明"]["A1"].value}, open(sys.argv[1], "w", encoding="utf-8"),
          ensure_ascii=False)
)";
  EXPECT_EQ(run_openpyxl(dir.path(), NOTES, {complete.string()})["note"],
            "模板说明：从第二行起填写")
      << "the other sheet stays";
}

TEST(CellText, EscapesKeepEveryTextReadable) {
  struct Case {
    std::string text;
    std::string stored;
  };
  // The literal with \x01 is split because the "b" would otherwise be read as a further hex digit.
  // Tab, line feed and carriage return stay as they are. "_x0041_" looks like an escape and gets
  // its underscore escaped, while "_x00G1_" does not, as G is no hex digit. The bytes ef bf be are
  // U+FFFE, valid UTF-8 but not allowed in XML. The byte ff is not valid UTF-8 and becomes the
  // replacement character U+FFFD.
  const Case cases[] = {{"plain", "plain"},
                        {"a\x01"
                         "b",
                         "a_x0001_b"},
                        {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
                        {"_x0041_", "_x005F_x0041_"},
                        {"_x00G1_", "_x00G1_"},
                        {"\xef\xbf\xbe", "_xFFFE_"},
                        {"bad\xff", "bad\xef\xbf\xbd"}};
  for (const Case& c : cases) {
    EXPECT_EQ(escape_cell_text(c.text), c.stored) << c.text;
    // The way back is checked for valid UTF-8 alone: once the byte ff has become U+FFFD, the
    // original can no longer be recovered.
    if (is_valid_utf8(c.text)) {
      EXPECT_EQ(unescape_cell_text(escape_cell_text(c.text)), c.text);
    }
  }
}

}  // namespace
}  // namespace velmar::titles
