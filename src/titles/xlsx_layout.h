#pragma once

// Where the parts of an XLSX package are: the workbook (from the package relationships),
// its active worksheet (the sheet at the workbook view's activeTab, the first sheet when
// that is missing or out of range), the style sheet and the calculation chain (from the
// workbook relationships). Element names are matched by local name, so documents that
// prefix the spreadsheet namespace are read too.

#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "titles/xlsx_package.h"

namespace velmar::titles {

/// The part names of one package (no leading "/"); "" for a part it does not have.
struct PackageLayout {
  std::string workbook;
  std::string workbook_rels;
  std::string sheet;
  std::string styles;
  std::string calc_chain;
};

/// The layout of `parts`. Throws Error with `label` when the workbook, its relationships
/// or a worksheet cannot be found.
PackageLayout resolve_layout(const PackageParts& parts, std::string_view label);

/// The element name without its namespace prefix.
std::string_view local_name(const pugi::xml_node& node);
/// The first child element called `name` (any prefix), or an empty node.
pugi::xml_node child_named(const pugi::xml_node& parent, std::string_view name);
/// `name` with the namespace prefix of `sibling_of` ("x:" + name for a node "x:sheetData").
std::string prefixed_like(const pugi::xml_node& sibling_of, std::string_view name);

/// Parses XML part data for editing (declaration and white-space text kept). Throws Error
/// naming the part when it is no well-formed XML.
void parse_part(pugi::xml_document& document, const std::string& data, std::string_view part,
                std::string_view label);

/// The document as XML text without indentation.
std::string serialise_part(const pugi::xml_document& document);

/// Column number (A = 1) and row number of a cell reference such as "AB12"; {0, 0} for a
/// text that is none.
struct CellPosition {
  int column = 0;
  int row = 0;
};
CellPosition parse_cell_reference(std::string_view reference);
/// The reference of a column and row: (2, 5) gives "B5".
std::string cell_reference(int column, int row);

}  // namespace velmar::titles
