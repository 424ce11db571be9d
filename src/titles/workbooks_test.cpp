#include "titles/workbooks.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "base/errors.h"
#include "base/text.h"
#include "records/file_names.h"
#include "testing/temp_dir.h"
#include "titles/test_support.h"
#include "titles/xlsx_reader.h"

namespace velmar::titles {
namespace {

namespace fs = std::filesystem;

Json titled(std::string title, std::string risk, std::string highlights = "",
            std::string terms = "") {
  return Json{{"title", std::move(title)},
              {"risk", std::move(risk)},
              {"highlights", std::move(highlights)},
              {"search_terms", std::move(terms)}};
}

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
  TempDir dir;
  fs::path program = dir / "program";
  fs::path output = dir / "out";
  std::vector<std::string> log;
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
  XlsxReader book(std::string_view platform, std::string_view kind) {
    return XlsxReader::from_file(output / fs::u8path(std::string(platform) + "标题_" +
                                                     std::string(kind) + "_20260310_140509.xlsx"));
  }
};

TEST_F(Workbooks, AmazonFillsFiveColumnsFromRowTwoAndColoursByLevel) {
  write("亚马逊");
  const XlsxReader complete = book("亚马逊", "完整结果");
  EXPECT_EQ(complete.layout().sheet, "xl/worksheets/sheet2.xml");
  const std::vector<std::string> row2 = {"a.png", "Low Mug", "Bright", "red mug",
                                         "风险等级：低 原创"};
  for (int column = 1; column <= 5; ++column) {
    EXPECT_EQ(complete.text(2, column), row2[static_cast<std::size_t>(column - 1)]) << column;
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
  const std::string sheet = find_part(complete.parts(), "xl/worksheets/sheet2.xml")->data;
  EXPECT_NE(sheet.find("_x005F_x0041_"), std::string::npos);
  EXPECT_NE(sheet.find("here_x0001_"), std::string::npos);
}

TEST_F(Workbooks, LowRiskBookIsPackedFromRowTwoWithoutFailedRows) {
  write("亚马逊");
  const XlsxReader low = book("亚马逊", "纯低风险");
  EXPECT_EQ(low.text(2, 1), "a.png");
  EXPECT_EQ(low.text(3, 1), "f.png");
  EXPECT_EQ(low.text(4, 1), "");
  EXPECT_EQ(low.fill(3, 5).colour, "FFC6EFCE");
  // The prepared row 6 below the last written row keeps its content and format.
  EXPECT_EQ(low.text(6, 1), "预留");
  EXPECT_EQ(low.style(6, 1), 2);
}

TEST_F(Workbooks, TemuWritesThreeColumnsAndAnEmptyLowRiskBookIsStillWritten) {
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
  EXPECT_EQ(low.last_row(), 6);
  EXPECT_EQ(low.text(2, 1), "");
  EXPECT_EQ(log.back().substr(log.back().size() - std::string("（0 条）").size()), "（0 条）");
}

TEST_F(Workbooks, EveryOtherPartStaysByteForByteAndCellsStayInOrder) {
  write("亚马逊");
  const XlsxReader complete = book("亚马逊", "完整结果");
  const PackageParts original = testing::template_parts();
  for (const PackagePart& part : original) {
    if (part.name == "xl/worksheets/sheet2.xml" || part.name == "xl/styles.xml") continue;
    const PackagePart* written = find_part(complete.parts(), part.name);
    ASSERT_NE(written, nullptr) << part.name;
    EXPECT_EQ(written->data, part.data) << part.name;
  }
  EXPECT_EQ(complete.parts().size(), original.size());
  pugi::xml_document sheet;
  ASSERT_TRUE(
      sheet.load_string(find_part(complete.parts(), "xl/worksheets/sheet2.xml")->data.c_str()));
  std::string order;
  for (const pugi::xpath_node& cell : sheet.select_nodes("//row[@r='6']/c")) {
    order += std::string(cell.node().attribute("r").value()) + " ";
  }
  EXPECT_EQ(order, "A6 B6 C6 D6 E6 F6 ");
  EXPECT_STREQ(sheet.select_node("//dimension").node().attribute("ref").value(), "A1:F7");
}

TEST_F(Workbooks, AMissingTemplateIsRefusedByNameBeforeAnythingIsWritten) {
  fs::remove(program / "title_templates" / fs::u8path("TEMU标题格式.xlsx"));
  try {
    write("TEMU");
    FAIL();
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "缺少标题模板：TEMU标题格式.xlsx");
  }
  EXPECT_TRUE(fs::is_empty(output));
  EXPECT_TRUE(log.empty());
  EXPECT_THROW(check_title_template(program, "TEMU"), Error);
  EXPECT_NO_THROW(check_title_template(program, "亚马逊"));
}

TEST_F(Workbooks, AnExistingWorkbookIsReplaced) {
  const fs::path target = output / fs::u8path("亚马逊标题_完整结果_20260310_140509.xlsx");
  atomic_replace(target, "old");
  write("亚马逊");
  EXPECT_EQ(XlsxReader::from_file(target).text(2, 1), "a.png");
}

TEST(CellText, EscapesKeepEveryTextReadable) {
  struct Case {
    std::string text;
    std::string stored;
  };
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
    if (is_valid_utf8(c.text)) {
      EXPECT_EQ(unescape_cell_text(escape_cell_text(c.text)), c.text);
    }
  }
}

}  // namespace
}  // namespace velmar::titles
