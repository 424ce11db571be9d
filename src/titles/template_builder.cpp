/*
 * Builds a minimal workbook package in memory, as a list of part names with their XML.
 * title_template_parts writes the parts and takes the sheet from the headings of the platform; the
 * other parts are the same for both platforms. The parts refer to one another by fixed names,
 * relationship ids and style indexes, so a change to one of these has to be made on both sides.
 * Packing the parts into a file is left to the caller.
 */
#include "titles/template_builder.h"

#include "titles/tables.h"
#include "titles/xlsx_layout.h"
#include "titles/xlsx_template.h"

namespace velmar::titles {

namespace {

constexpr const char* kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Serves twice: as the namespace of the r:id attribute and, with an ending such as "/worksheet",
// as the type of a relationship.
constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kPackageRel = "http://schemas.openxmlformats.org/package/2006/relationships";

// The two defaults cover parts by extension; the workbook, sheet and styles need overrides,
// because plain "application/xml" would not say what they are. A new part of another kind needs
// its own entry here.
std::string content_types() {
  const std::string office = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
  return std::string(kHead) +
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" +
         office +
         "sheet.main+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" +
         office +
         "worksheet+xml\"/>"
         "<Override PartName=\"/xl/styles.xml\" ContentType=\"" +
         office + "styles+xml\"/></Types>";
}

// Needs at least one heading, since their number gives the last column of the dimension: the three
// TEMU headings make A1:C1.
std::string sheet(const std::vector<std::string>& headings) {
  std::string columns;
  std::string cells;
  for (std::size_t k = 0; k < headings.size(); ++k) {
    // Columns count from 1 in the sheet XML, while the index counts from 0.
    const int column = static_cast<int>(k) + 1;
    const int width = k == 0 ? 24 : 48;
    columns += "<col min=\"" + std::to_string(column) + "\" max=\"" + std::to_string(column) +
               "\" width=\"" + std::to_string(width) + "\" customWidth=\"1\"/>";
    // The text sits in the cell itself as an inline string, so the package needs no shared-strings
    // part. The value s="1" picks the second entry of cellXfs in styles(), the bold one with the
    // grey fill. Headings are escaped because they go into XML text.
    cells += "<c r=\"" + cell_reference(column, 1) + "\" s=\"1\" t=\"inlineStr\"><is><t>" +
             escape_cell_text(headings[k]) + "</t></is></c>";
  }
  // The schema fixes the order of these elements: dimension, views, format, columns, then the
  // data. The pane freezes row 1, and scrolling starts at A2.
  return std::string(kHead) + "<worksheet xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
         "\"><dimension ref=\"A1:" + cell_reference(static_cast<int>(headings.size()), 1) +
         "\"/><sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" "
         "activePane=\"bottomLeft\" state=\"frozen\"/></sheetView></sheetViews>"
         "<sheetFormatPr defaultRowHeight=\"18\"/><cols>" +
         columns + "</cols><sheetData><row r=\"1\">" + cells + "</row></sheetData></worksheet>";
}

// Fonts, fills and formats are referred to by position, so inserting one shifts the indexes after
// it, and each count has to match its list. Spreadsheet programs reserve the first two fills for
// "none" and "gray125", which is why the grey of the headings is fill 2. Format 0 is the plain
// default; format 1 joins font 1 and fill 2.
std::string styles() {
  return std::string(kHead) + "<styleSheet xmlns=\"" + kMain +
         "\"><fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Microsoft YaHei\"/></font>"
         "<font><b/><sz val=\"11\"/><name val=\"Microsoft YaHei\"/></font></fonts>"
         "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill>"
         "<fill><patternFill patternType=\"gray125\"/></fill>"
         "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFE7E6E6\"/>"
         "<bgColor indexed=\"64\"/></patternFill></fill></fills>"
         "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
         "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
         "</cellStyleXfs><cellXfs count=\"2\">"
         "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
         "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" "
         "applyFill=\"1\"/></cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" "
         "xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>";
}

}  // namespace

// A label other than the Amazon one gets the three TEMU columns. In both lists the file name comes
// first and the risk last.
std::vector<std::string> title_template_headings(std::string_view platform) {
  if (platform == PLATFORM_AMAZON) {
    return {"图片文件名", "产品标题", "产品亮点", "Search Terms", "侵权风险说明"};
  }
  return {"图片文件名", "商品标题", "侵权风险说明"};
}

PackageParts title_template_parts(std::string_view platform) {
  PackageParts parts;
  parts.push_back({"[Content_Types].xml", content_types()});
  // The entry point of the package: a reader starts here and follows the officeDocument
  // relationship to the workbook.
  parts.push_back({"_rels/.rels", std::string(kHead) + "<Relationships xmlns=\"" + kPackageRel +
                                      "\"><Relationship Id=\"rId1\" Type=\"" + kRel +
                                      "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                                      "</Relationships>"});
  // The sheet's r:id must equal an Id in the relationships part added next, where rId1 leads to
  // the worksheet.
  parts.push_back({"xl/workbook.xml",
                   std::string(kHead) + "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
                       "\"><bookViews><workbookView activeTab=\"0\"/></bookViews><sheets>"
                       "<sheet name=\"标题\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"});
  // These targets are relative to the folder of the workbook, so "styles.xml" means xl/styles.xml.
  parts.push_back({"xl/_rels/workbook.xml.rels",
                   std::string(kHead) + "<Relationships xmlns=\"" + kPackageRel +
                       "\"><Relationship Id=\"rId1\" Type=\"" + kRel +
                       "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
                       "Type=\"" +
                       kRel + "/styles\" Target=\"styles.xml\"/></Relationships>"});
  parts.push_back({"xl/worksheets/sheet1.xml", sheet(title_template_headings(platform))});
  parts.push_back({"xl/styles.xml", styles()});
  return parts;
}

}  // namespace velmar::titles
