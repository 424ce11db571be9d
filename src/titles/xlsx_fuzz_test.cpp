/*
 * Feeds damaged templates to the workbook save, and kills writers part-way, then checks what is
 * left on disk. Damage to single parts is made on an in-memory copy of a good template and goes
 * through save_mutated, which packs it, saves from it and reads the result back. A save may
 * succeed or throw Error; another exception type is reported as a failure, and a crash ends the
 * run. The kill test forks a writer that saves in a loop and expects the target to be complete
 * whenever the writer dies. Each test works in its own TempDir.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/text.h"
#include "testing/temp_dir.h"
#include "titles/test_support.h"
#include "titles/workbooks.h"
#include "titles/xlsx_reader.h"

namespace velmar::titles {
namespace {

namespace fs = std::filesystem;

// The risk value cycles low, medium, empty, so a call with 4 gives low, medium, empty, low and
// covers each variant once. Keys run from img_0.png to img_(count-1).png, which the kill test
// relies on when it looks up the last row.
TitleRows some_rows(int count) {
  TitleRows rows;
  for (int i = 0; i < count; ++i) {
    rows.emplace_back("img_" + std::to_string(i) + ".png",
                      Json{{"title", "Title " + std::to_string(i)},
                           {"risk", i % 3 == 0   ? "风险等级：低"
                                    : i % 3 == 1 ? "风险等级：中"
                                                 : ""},
                           {"highlights", "h"},
                           {"search_terms", "s"}});
  }
  return rows;
}

/// Saves from a mutated template; the only allowed failure is the program's Error, and a
/// workbook written from a template that reads back must read back too.
void save_mutated(const PackageParts& parts, const std::string& name, const fs::path& folder) {
  const fs::path tmpl = folder / "template.xlsx";
  const fs::path out = folder / "out.xlsx";
  // The output path is shared by all cases of a test. Without this removal a workbook from an
  // earlier case would make the exists check below fail for a save that was rightly refused.
  fs::remove(out);
  atomic_replace(tmpl, package_bytes(parts));
  try {
    _save_excel_result(tmpl, "亚马逊", some_rows(4), out);
  } catch (const Error&) {
    // A refused save must leave nothing at the output path, not even a partial file.
    EXPECT_FALSE(fs::exists(out)) << name;
    return;
  } catch (const std::exception& other) {
    ADD_FAILURE() << name << ": " << other.what();
    return;
  }
  try {
    (void)XlsxReader::from_file(tmpl);
  } catch (const Error&) {
    return;  // the template's own damage is carried over unchanged
  }
  try {
    // Reached only when both the save and the read of the template succeeded, so a failure to read
    // here is down to the save and not to the mutation.
    const XlsxReader read = XlsxReader::from_file(out);
    EXPECT_TRUE(read.style_counts_match()) << name;
  } catch (const std::exception& error) {
    ADD_FAILURE() << name << ": written workbook does not read back: " << error.what();
  }
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  return replace_all(text, from, to);
}

TEST(TemplateFuzz, MissingPartsOddActiveTabsAndHugeStylesNeverCrash) {
  TempDir dir;
  const PackageParts base = testing::template_parts();
  // Each part left out in turn.
  for (std::size_t skip = 0; skip < base.size(); ++skip) {
    PackageParts parts = base;
    parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(skip));
    // The name comes from base because the part is already gone from parts.
    save_mutated(parts, "without " + base[skip].name, dir.path());
  }
  // Odd active tabs: out of range, negative, not a number, huge.
  for (const char* tab : {"-1", "2", "99999999999999999999", "abc", "", "1.5", "0"}) {
    PackageParts parts = base;
    PackagePart* workbook = find_part(parts, "xl/workbook.xml");
    // In active_tab, "-1", "abc" and the empty text give no number, the twenty-digit value
    // overflows, and "1.5" stops at the dot; each falls back to 0. "2" does parse, and is caught
    // by the comparison with the sheet count in resolve_layout.
    workbook->data =
        replaced(workbook->data, "activeTab=\"1\"", std::string("activeTab=\"") + tab + "\"");
    save_mutated(parts, std::string("activeTab ") + tab, dir.path());
  }
  // Huge and inconsistent styles.
  {
    PackageParts parts = base;
    PackagePart* styles = find_part(parts, "xl/styles.xml");
    std::string many;
    for (int i = 0; i < 20000; ++i) many += "<font><sz val=\"9\"/></font>";
    // The count attribute claims 7 while more than 20000 fonts follow, so code that trusts the
    // attribute and code that counts elements get different answers. The font id set next lies
    // beyond both.
    styles->data = replaced(styles->data, "<fonts count=\"2\">", "<fonts count=\"7\">" + many);
    styles->data = replaced(styles->data, "fontId=\"1\"", "fontId=\"999999\"");
    save_mutated(parts, "huge fonts, font id out of range", dir.path());
  }
  {
    PackageParts parts = base;
    PackagePart* sheet = find_part(parts, "xl/worksheets/sheet2.xml");
    sheet->data = replaced(sheet->data, "s=\"1\"", "s=\"88888\"");
    // The quotes are part of the pattern, so this hits a row numbered 6 but not a cell such as A6.
    // The row then claims number 1 although it stands further down the sheet.
    sheet->data = replaced(sheet->data, "r=\"6\"", "r=\"1\"");
    // parse_cell_reference gives up on this at the fifth Z, because four of them already make
    // 475254, above its limit of 100000.
    sheet->data = replaced(sheet->data, "r=\"A1\"", "r=\"ZZZZZZZZ0\"");
    save_mutated(parts, "cells with odd references and styles", dir.path());
  }
  {
    PackageParts parts = base;
    PackagePart* styles = find_part(parts, "xl/styles.xml");
    styles->data =
        replaced(replaced(replaced(styles->data, "<fonts count=\"2\">", "<x>"), "</fonts>", "</x>"),
                 "<cellXfs", "<notXfs");
    save_mutated(parts, "style sheet without fonts and cell formats", dir.path());
  }
  {
    PackageParts parts = base;
    PackagePart* rels = find_part(parts, "xl/_rels/workbook.xml.rels");
    // resolve_target turns this into "etc/passwd": the first ".." removes "xl" and the others find
    // nothing left to remove. The result is only looked up among the package parts, not on disk.
    rels->data = replaced(rels->data, "/xl/worksheets/sheet2.xml", "../../../../etc/passwd");
    save_mutated(parts, "sheet target outside the package", dir.path());
  }
  {
    PackageParts parts = base;
    for (PackagePart& part : parts) {
      // Binds the worksheet namespace to the prefix x instead of making it the default, so that
      // "row" becomes "x:row", the form local_name strips.
      part.data = replaced(replaced(part.data, "<worksheet xmlns=", "<x:worksheet xmlns:x="),
                           "</worksheet>", "</x:worksheet>");
      part.data = replaced(replaced(replaced(part.data, "<sheetData>", "<x:sheetData>"),
                                    "</sheetData>", "</x:sheetData>"),
                           "<row ", "<x:row ");
      part.data = replaced(replaced(replaced(part.data, "</row>", "</x:row>"), "<c ", "<x:c "),
                           "<dimension", "<x:dimension");
    }
    save_mutated(parts, "prefixed sheet elements", dir.path());
  }
}

TEST(TemplateFuzz, RandomlyCutAndFlippedPartsNeverCrash) {
  TempDir dir;
  const PackageParts base = testing::template_parts();
  // The fixed seed lets a failing round be repeated with the same build; the round number and part
  // name in the message identify it.
  std::mt19937 random(20260310);
  for (int round = 0; round < 300; ++round) {
    PackageParts parts = base;
    PackagePart& part = parts[random() % parts.size()];
    // An empty part would make the remainders below divide by zero.
    if (part.data.empty()) continue;
    switch (random() % 3) {
      case 0:
        // The new length is at most size - 1, so at least one byte is lost, and the part may end
        // up empty.
        part.data.resize(random() % part.data.size());
        break;
      case 1:
        for (int flips = 0; flips < 4; ++flips) {
          part.data[random() % part.data.size()] = static_cast<char>(random() % 256);
        }
        break;
      default:
        // Inserts 1 to 20 copies of a single markup character, which tends to break tags,
        // attributes or entities.
        part.data.insert(random() % part.data.size(),
                         std::string(1 + random() % 20, "<>/\"=&"[random() % 6]));
        break;
    }
    save_mutated(parts, "round " + std::to_string(round) + " on " + part.name, dir.path());
  }
  // Damaged archive bytes are refused, not crashed on.
  const std::string bytes = package_bytes(base);
  for (int round = 0; round < 50; ++round) {
    std::string damaged = bytes;
    // The mask lies between 1 and 255, never 0, so the chosen byte does change. Even rounds also
    // cut the archive short, possibly to nothing.
    damaged[random() % damaged.size()] ^= static_cast<char>(1 + random() % 255);
    if (round % 2 == 0) damaged.resize(random() % damaged.size());
    const fs::path tmpl = dir / "damaged.xlsx";
    atomic_replace(tmpl, damaged);
    try {
      _save_excel_result(tmpl, "TEMU", some_rows(2), dir / "damaged_out.xlsx");
    } catch (const Error&) {
    } catch (const std::exception& other) {
      ADD_FAILURE() << "round " << round << ": " << other.what();
    }
  }
}

// Twelve rounds share one target, so from the second round on the writer starts with a complete
// workbook already in place. The 3000 rows make a save long enough for a kill to land inside it.
TEST(WorkbookSave, AKilledWriterNeverLeavesAHalfWrittenWorkbook) {
  TempDir dir;
  testing::write_both_templates(dir.path());
  const fs::path tmpl = title_template_path(dir.path(), "亚马逊");
  const fs::path target = dir / "result.xlsx";
  const TitleRows rows = some_rows(3000);
  std::mt19937 random(7);
  for (int round = 0; round < 12; ++round) {
    // The writer tells the test when its first workbook is complete, so that every kill
    // falls into a later save, whatever the machine's speed.
    int saved[2];
    ASSERT_EQ(::pipe(saved), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(saved[0]);
      _save_excel_result(tmpl, "亚马逊", rows, target);
      const char done = 1;
      // _exit leaves the child without running the exit handlers it inherited from the test
      // process.
      if (::write(saved[1], &done, 1) != 1) ::_exit(1);
      for (;;) _save_excel_result(tmpl, "亚马逊", rows, target);
    }
    ::close(saved[1]);
    char done = 0;
    // The parent has closed its write end, so if the child dies before its first save is done,
    // this read returns 0 instead of blocking for good.
    const bool first_saved = ::read(saved[0], &done, 1) == 1;
    ::close(saved[0]);
    // A delay of 0 to 199 ms spreads the kills over different stages of the save loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 200));
    ::kill(child, SIGKILL);
    // Waiting for the child before the checks means no writer is still at work on the target while
    // it is read, and no zombie is left when an ASSERT returns early.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(first_saved) << "round " << round;
    ASSERT_TRUE(fs::exists(target)) << "round " << round;
    const XlsxReader read = XlsxReader::from_file(target);  // throws when torn
    // One row stands above the data, so row index i lands in sheet row i + 2 and index 2999 in row
    // 3001.
    EXPECT_EQ(read.last_row(), 3001) << "round " << round;
    EXPECT_EQ(read.text(3001, 1), "img_2999.png") << "round " << round;
  }
}

}  // namespace
}  // namespace velmar::titles
