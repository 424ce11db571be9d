#pragma once

// A small reader of XLSX workbooks: the texts, fonts and fills of the cells of the active
// worksheet, for reading written workbooks back (tests, benchmark, checks). Decodes inline
// strings, shared strings and plain values, with the "_xHHHH_" escapes of the format.

#include <filesystem>
#include <map>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "titles/xlsx_layout.h"
#include "titles/xlsx_package.h"

namespace velmar::titles {

/// The font of a cell as its style gives it.
struct CellFont {
  std::string name;
  std::string size;
  std::string colour;  ///< the rgb attribute as written ("FF006100"), "" when none
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
};

/// The fill of a cell as its style gives it.
struct CellFill {
  std::string pattern;  ///< "solid", "none", "gray125", ...; "" when none
  std::string colour;   ///< the foreground rgb as written, "" when none
};

/// One workbook read whole (see the file comment).
class XlsxReader {
 public:
  /// Reads the package bytes; throws Error when they are no usable workbook.
  explicit XlsxReader(std::string_view bytes);
  /// Reads the file; throws Error.
  static XlsxReader from_file(const std::filesystem::path& path);

  const PackageParts& parts() const { return parts_; }
  const PackageLayout& layout() const { return layout_; }

  /// Whether the active sheet has a cell element at the position.
  bool has_cell(int row, int column) const;
  /// The decoded text of the cell; "" when it is missing or empty.
  std::string text(int row, int column) const;
  /// The cell's "t" attribute ("inlineStr", "s", ...); "" when none or missing.
  std::string type(int row, int column) const;
  /// Whether the cell holds a formula.
  bool has_formula(int row, int column) const;
  /// The cell's style index (0 when it has none).
  int style(int row, int column) const;
  CellFont font(int row, int column) const;
  CellFill fill(int row, int column) const;
  /// The highest row number with a cell element.
  int last_row() const;
  /// Whether the "count" of fonts, fills and cellXfs equals their number of entries.
  bool style_counts_match() const;

 private:
  struct Cell {
    std::string type;
    std::string text;
    int style = 0;
    bool formula = false;
  };
  pugi::xml_node format_node(int style) const;

  PackageParts parts_;
  PackageLayout layout_;
  std::map<std::pair<int, int>, Cell> cells_;
  std::vector<std::string> shared_;
  pugi::xml_document styles_;
};

/// Decodes the "_xHHHH_" escapes of a cell text ("_x005F_" gives "_").
std::string unescape_cell_text(std::string_view text);

}  // namespace velmar::titles
