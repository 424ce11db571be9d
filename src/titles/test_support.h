/*
 * Builds a small xlsx package in memory and writes it, along with one-colour PNG files, to the
 * folders the title tests work in. The package parts refer to each other by path, relationship id,
 * style index and shared-string index, so a change in one part often needs a matching change in
 * another. write_template takes the parts from template_parts, turns them into package bytes and
 * puts them on disk through atomic_replace. RecordingEvents receives a run's callbacks, turns them
 * into prefixed text in one mutex-guarded list and hands that list out as copies.
 */
#pragma once

// Shared pieces of the title tests: a workbook template built part by part (two sheets,
// the second active, a styled row 2, a prepared row 6, shared strings), a recorder of the
// run's events, and small test images.

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "images/test_support.h"
#include "titles/title_run.h"
#include "titles/xlsx_package.h"

namespace velmar::titles::testing {

/// The parts of the test template. Sheet 2 ("结果", active) has headings in row 1 from
/// shared strings, a row 2 whose cells A2-F2 use style 1 (font 1: Arial 12, bold, italic,
/// underlined, struck through; fill 2, a thin border) and a prepared row 6 ("预留" in A6
/// and F6, style 2). Sheet 1 ("说明") holds one note.
inline PackageParts template_parts() {
  const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  PackageParts parts;
  // Each part below except the relationship files has an Override here with its own content type;
  // the .rels files are covered by the Default for their extension. A part added to the template
  // needs its entry here too.
  parts.push_back(
      {"[Content_Types].xml",
       head + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
              "<Default Extension=\"rels\" ContentType=\"application/"
              "vnd.openxmlformats-package.relationships+xml\"/>"
              "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
              "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
              "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
              "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/"
              "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
              "<Override PartName=\"/xl/worksheets/sheet2.xml\" ContentType=\"application/"
              "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
              "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/"
              "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
              "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/"
              "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
              "</Types>"});
  parts.push_back({"_rels/.rels",
                   head + "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"rId1\" Type=\"" +
                       rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"});
  // activeTab counts from zero, so 1 selects the second sheet. The r:id values are resolved
  // through xl/_rels/workbook.xml.rels, not by the order of the sheets.
  parts.push_back({"xl/workbook.xml",
                   head + "<workbook xmlns=\"" + ns + "\" xmlns:r=\"" + rel +
                       "\"><bookViews><workbookView activeTab=\"1\"/></bookViews><sheets>"
                       "<sheet name=\"说明\" sheetId=\"1\" r:id=\"rId1\"/>"
                       "<sheet name=\"结果\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>"});
  // The two sheet targets are written differently on purpose of coverage: sheet 1 is relative to
  // xl/, sheet 2 is absolute from the package root. Code that finds the active sheet therefore has
  // to resolve the absolute form.
  parts.push_back(
      {"xl/_rels/workbook.xml.rels",
       head + "<Relationships xmlns=\"" + pkg + "\">" + "<Relationship Id=\"rId1\" Type=\"" + rel +
           "/worksheet\" Target=\"worksheets/sheet1.xml\"/>" + "<Relationship Id=\"rId2\" Type=\"" +
           rel + "/worksheet\" Target=\"/xl/worksheets/sheet2.xml\"/>" +
           "<Relationship Id=\"rId3\" Type=\"" + rel + "/styles\" Target=\"styles.xml\"/>" +
           "<Relationship Id=\"rId4\" Type=\"" + rel +
           "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"});
  // With t="s" the value is a zero-based index into the shared strings, so 6 shows "说明页".
  parts.push_back({"xl/worksheets/sheet1.xml",
                   head + "<worksheet xmlns=\"" + ns +
                       "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>6</v></c></row>"
                       "</sheetData></worksheet>"});
  // The six cells carry a style but no value, so row 2 looks formatted and is still empty of
  // content.
  std::string row2 = "<row r=\"2\">";
  for (const char* column : {"A", "B", "C", "D", "E", "F"}) {
    row2 += std::string("<c r=\"") + column + "2\" s=\"1\"/>";
  }
  row2 += "</row>";
  // Headings use the string indices 0 to 4 and then 7, which puts "备注" in F1, while both cells of
  // row 6 share index 5. Rows 3 to 5 are absent from the XML altogether, so code that fills rows
  // has to create them in front of the existing row 6.
  parts.push_back(
      {"xl/worksheets/sheet2.xml",
       head + "<worksheet xmlns=\"" + ns + "\" xmlns:r=\"" + rel +
           "\"><dimension ref=\"A1:F6\"/><sheetData><row r=\"1\">"
           "<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
           "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"s\"><v>3</v></c>"
           "<c r=\"E1\" t=\"s\"><v>4</v></c><c r=\"F1\" t=\"s\"><v>7</v></c></row>" +
           row2 +
           "<row r=\"6\"><c r=\"A6\" s=\"2\" t=\"s\"><v>5</v></c><c r=\"F6\" s=\"2\" t=\"s\">"
           "<v>5</v></c></row></sheetData></worksheet>"});
  // A cell's s value is a zero-based index into cellXfs, and the fontId, fillId and borderId there
  // index the lists above it. So s="1" leads to font 1, fill 2, border 1 and wrapped text, and
  // s="2" to the default font with border 1. Inserting an entry anywhere but at the end of a list
  // shifts these references.
  parts.push_back(
      {"xl/styles.xml",
       head + "<styleSheet xmlns=\"" + ns +
           "\"><fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
           "<font><b/><i/><strike/><u/><sz val=\"12\"/><color rgb=\"FF112233\"/>"
           "<name val=\"Arial\"/><family val=\"2\"/></font></fonts>"
           "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill>"
           "<fill><patternFill patternType=\"gray125\"/></fill>"
           "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFDDDDDD\"/></patternFill>"
           "</fill></fills>"
           "<borders count=\"2\"><border/><border><left style=\"thin\"/></border></borders>"
           "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
           "borderId=\"0\"/></cellStyleXfs>"
           "<cellXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
           "xfId=\"0\"/><xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\" borderId=\"1\" xfId=\"0\" "
           "applyFont=\"1\" applyBorder=\"1\"><alignment wrapText=\"1\"/></xf>"
           "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"1\" xfId=\"0\"/></cellXfs>"
           "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
           "</cellStyles></styleSheet>"});
  // The order of the strings is fixed by the indices in both sheets. uniqueCount is the 8 entries;
  // count is the 9 cells that use them: one on sheet 1, six headings and two cells in row 6.
  parts.push_back({"xl/sharedStrings.xml",
                   head + "<sst xmlns=\"" + ns +
                       "\" count=\"9\" uniqueCount=\"8\"><si><t>文件名</t></si><si><t>标题</t></si>"
                       "<si><t>亮点</t></si><si><t>Search Terms</t></si><si><t>风险</t></si>"
                       "<si><t>预留</t></si><si><t>说明页</t></si><si><t>备注</t></si></sst>"});
  return parts;
}

/// Writes the test template as "<program folder>/title_templates/<name>".
inline std::filesystem::path write_template(const std::filesystem::path& program_folder,
                                            const std::string& name) {
  // u8path reads the name as UTF-8, which the Chinese template names need on platforms whose
  // narrow path encoding is a different one.
  const std::filesystem::path path =
      program_folder / "title_templates" / std::filesystem::u8path(name);
  // create_parents lets a test pass a fresh program folder that has no title_templates folder yet.
  atomic_replace(path, package_bytes(template_parts()), {.temp_prefix = "", .temp_suffix = ".tmp", .create_parents = true});
  return path;
}

/// Both platform templates in the program folder.
inline void write_both_templates(const std::filesystem::path& program_folder) {
  write_template(program_folder, "亚马逊标题格式.xlsx");
  write_template(program_folder, "TEMU标题格式.xlsx");
}

/// Records the run's events from any thread as "log:…", "status:…", "progress:N" and
/// "finished".
class RecordingEvents : public TitleRunEvents {
 public:
  void log(std::string line) override { add("log:" + line); }
  void status(std::string text) override { add("status:" + text); }
  void progress(int value) override { add("progress:" + std::to_string(value)); }
  void finished() override { add("finished"); }

  std::vector<std::string> all() const {
    // The copy is made before the lock is released, so a caller can go through the result while
    // the run is still adding events.
    std::lock_guard lock(mutex_);
    return events_;
  }
  /// The log lines only, without their prefix.
  std::vector<std::string> logs() const {
    // Takes no lock of its own because all() does; holding mutex_ here as well would lock a
    // non-recursive mutex twice on one thread.
    std::vector<std::string> lines;
    for (const std::string& event : all()) {
      // rfind with position 0 matches at the start only, so a status text that contains "log:" is
      // not picked up. "log:done" gives "done".
      if (event.rfind("log:", 0) == 0) lines.push_back(event.substr(4));
    }
    return lines;
  }

 private:
  // The single place that changes events_, so the list order is the order in which callers got the
  // lock.
  void add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  // Mutable so that the const reader all() can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

/// A small PNG file of one colour at `path`.
inline std::filesystem::path write_png(const std::filesystem::path& path, int width = 8,
                                       int height = 8) {
  // The format comes from the ".png" argument, not from the name in `path`, so the bytes are PNG
  // whatever the file is called.
  atomic_replace(path,
                 test_images::encode(test_images::solid(width, height, {200, 80, 40}), ".png"),
                 {.temp_prefix = "", .temp_suffix = ".tmp", .create_parents = true});
  return path;
}

}  // namespace velmar::titles::testing
