#pragma once

// The two workbook templates the program ships in "title_templates": one sheet "标题" with
// a bold heading row naming the columns the result workbooks fill (Amazon: file name,
// title, highlights, search terms, risk; TEMU: file name, title, risk). Made at build time
// by tools/title_templates and by the workbook benchmark.

#include <string>
#include <string_view>
#include <vector>

#include "titles/xlsx_package.h"

namespace velmar::titles {

/// The headings of a platform's template, in column order.
std::vector<std::string> title_template_headings(std::string_view platform);

/// The parts of a platform's template workbook.
PackageParts title_template_parts(std::string_view platform);

}  // namespace velmar::titles
