#pragma once

// An editor of an XLSX workbook template: it opens the package, takes the active
// worksheet, writes texts into cells as inline strings (never formulas), gives cells a
// solid fill and a coloured copy of their font, and writes the result as a new package.
// Every part it does not edit is carried over byte for byte; the style sheet gets new
// fonts, fills and cell formats appended, with their counts kept right. Not thread safe;
// one editor belongs to one thread.

#include <filesystem>
#include <map>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "titles/xlsx_layout.h"
#include "titles/xlsx_package.h"

namespace velmar::titles {

/// The colours of a coloured cell: its solid fill and its font colour, six hex digits RGB.
struct CellColours {
  std::string fill;
  std::string font;
};

/// A cell text as stored in an inline string: invalid UTF-8 replaced, U+0000-U+001F
/// other than tab, LF and CR (and U+FFFE, U+FFFF) as "_xHHHH_", and an underscore that
/// starts a literal "_xHHHH_" as "_x005F_", so that readers decode the text unchanged.
std::string escape_cell_text(std::string_view text);

/// The editor (see the file comment).
class XlsxTemplate {
 public:
  /// Opens the template file. Throws Error naming it when it is no usable workbook.
  explicit XlsxTemplate(const std::filesystem::path& path);
  /// Opens a template held in memory; `label` names it in errors.
  XlsxTemplate(PackageParts parts, std::string label);

  /// The part name of the active worksheet.
  const std::string& sheet_part() const { return layout_.sheet; }

  /// Replaces the value of the cell at `column`, `row` (both from 1) by `text` as an
  /// inline string; its style and the rest of the row stay.
  void set_text(int row, int column, std::string_view text);

  /// Gives the cell a solid fill and a new font of its font's name, size, bold and italic
  /// in the font colour (other font attributes are dropped). The cell is made when missing.
  void set_colours(int row, int column, const CellColours& colours);

  /// The edited workbook as XLSX bytes.
  std::string bytes();

  /// Writes the edited workbook to `destination` atomically (a reader sees the old file or
  /// the complete new one; an existing file is replaced). Throws Error naming the file.
  void save(const std::filesystem::path& destination);

  /// Writes the edited workbook as a new file, never over an existing one: at `destination`,
  /// or at the next free name in its folder ("<stem>_2.xlsx", ...) when that is taken. Returns
  /// the path written. Throws Error naming the file.
  std::filesystem::path save_new(const std::filesystem::path& destination);

 private:
  void open();
  void index_rows();
  void index_styles();
  pugi::xml_node row_node(int row);
  pugi::xml_node cell_node(int row, int column);
  int coloured_format(int format, const CellColours& colours);
  int coloured_font(int font, const std::string& colour);
  int solid_fill(const std::string& colour);
  void extend_dimension();
  void drop_calc_chain();

  std::string label_;
  PackageParts parts_;
  PackageLayout layout_;
  pugi::xml_document sheet_;
  pugi::xml_document styles_;
  pugi::xml_node sheet_data_;
  std::map<int, pugi::xml_node> rows_;
  pugi::xml_node fonts_;
  pugi::xml_node fills_;
  pugi::xml_node cell_formats_;
  std::vector<pugi::xml_node> font_nodes_;
  std::vector<pugi::xml_node> format_nodes_;
  int fill_count_ = 0;
  std::map<std::tuple<int, std::string, std::string>, int> coloured_formats_;
  std::map<std::pair<int, std::string>, int> coloured_fonts_;
  std::map<std::string, int> fills_by_colour_;
  int max_row_ = 0;
  int max_column_ = 0;
  bool formula_removed_ = false;
};

}  // namespace velmar::titles
