/*
 * Sends each platform's template through the whole path: its parts are packed and written to a
 * temporary folder, the result writer fills in one row, and the output is read back. This ties the
 * headings here to the columns the writer uses.
 */
#include "titles/template_builder.h"

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "testing/temp_dir.h"
#include "titles/workbooks.h"
#include "titles/xlsx_reader.h"

namespace velmar::titles {
namespace {

TEST(ShippedTemplates, HeadingsNameTheWrittenColumnsAndRowsFillBelowThem) {
  for (const std::string platform : {"亚马逊", "TEMU"}) {
    TempDir dir;
    const auto tmpl = dir / "template.xlsx";
    atomic_replace(tmpl, package_bytes(title_template_parts(platform)));
    // The row has no highlights or search terms, so the Amazon columns between title and risk get
    // no value from it.
    const TitleRows rows = {{"a.png", Json{{"title", "T"}, {"risk", "风险等级：低"}}}};
    _save_excel_result(tmpl, platform, rows, dir / "out.xlsx");
    const XlsxReader read = XlsxReader::from_file(dir / "out.xlsx");
    const std::vector<std::string> headings = title_template_headings(platform);
    for (std::size_t k = 0; k < headings.size(); ++k) {
      EXPECT_EQ(read.text(1, static_cast<int>(k) + 1), headings[k]) << platform;
    }
    EXPECT_EQ(read.text(2, 1), "a.png") << platform;
    // The risk is the last column on both platforms, the fifth or the third, so the heading count
    // finds it.
    EXPECT_EQ(read.text(2, static_cast<int>(headings.size())), "风险等级：低") << platform;
    EXPECT_TRUE(read.font(1, 1).bold) << platform;
    EXPECT_TRUE(read.style_counts_match()) << platform;
  }
  EXPECT_EQ(title_template_headings("亚马逊").size(), 5u);
  EXPECT_EQ(title_template_headings("TEMU").size(), 3u);
}

}  // namespace
}  // namespace velmar::titles
