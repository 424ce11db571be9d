/*
 * Loads a workbook once in the constructor and answers questions about its cells from memory. The
 * shared strings are decoded first, then the active sheet's cells go into a map keyed by row and
 * column, and the style sheet is kept as a parsed document. Text, type and formula queries are
 * plain map lookups. Fonts and fills are resolved on each call, from the cell's style index to an
 * entry of cellXfs and from there to the font or fill it points to.
 */
#include "titles/xlsx_reader.h"

#include <charconv>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/text.h"

namespace velmar::titles {

namespace {

/// The text of every "t" element below `node`, in document order.
std::string all_texts(const pugi::xml_node& node) {
  // Only "r" elements are entered, so rich text runs are joined, while text inside other children,
  // such as the phonetic runs (rPh) of a shared string, is left out.
  std::string text;
  for (const pugi::xml_node& child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    if (local_name(child) == "t") {
      text += child.text().get();
    } else if (local_name(child) == "r") {
      text += all_texts(child);
    }
  }
  return text;
}

// The whole text must be a number: "12" gives 12, while "12a", an empty text and a value too large
// for int give the fallback. Negative numbers are accepted, so callers check the range themselves.
int number_of(std::string_view text, int fallback) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : fallback;
}

/// The `index`-th element child called `name` of `parent`, or an empty node.
pugi::xml_node nth_named(const pugi::xml_node& parent, std::string_view name, int index) {
  int at = 0;
  for (const pugi::xml_node& child : parent.children()) {
    if (child.type() != pugi::node_element || local_name(child) != name) continue;
    // The position counts matching elements only, from 0. A negative or too large index matches
    // nothing and ends in the empty node.
    if (at++ == index) return child;
  }
  return {};
}

int count_named(const pugi::xml_node& parent, std::string_view name) {
  int count = 0;
  for (const pugi::xml_node& child : parent.children()) {
    if (child.type() == pugi::node_element && local_name(child) == name) ++count;
  }
  return count;
}

// A present element without a "val" attribute reads as "", which counts as on: a bare "b" element
// means bold.
bool flag(const pugi::xml_node& font, std::string_view name) {
  const pugi::xml_node node = child_named(font, name);
  if (!node) return false;
  const std::string_view value = node.attribute("val").value();
  return value != "0" && value != "false" && value != "none";
}

}  // namespace

// Scans left to right and continues after each decoded escape, so its result is not decoded again:
// "_x005F_x0041_" becomes "_" and then the plain "x0041_", giving "_x0041_". Anything that is not
// exactly four hex digits between "_x" and "_" is copied byte by byte.
std::string unescape_cell_text(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    if (at + 7 <= text.size() && text[at] == '_' && text[at + 1] == 'x' && text[at + 6] == '_') {
      unsigned value = 0;
      const auto [end, error] =
          std::from_chars(text.data() + at + 2, text.data() + at + 6, value, 16);
      if (error == std::errc() && end == text.data() + at + 6) {
        out += utf8_encode(static_cast<char32_t>(value));
        at += 7;
        continue;
      }
    }
    out.push_back(text[at++]);
  }
  return out;
}

XlsxReader::XlsxReader(std::string_view bytes) : parts_(read_package(bytes, "workbook")) {
  layout_ = resolve_layout(parts_, "workbook");
  // The shared strings have to be loaded before the sheet, since cells of type "s" are replaced by
  // their text while the sheet is read. A workbook without this part is accepted.
  if (const PackagePart* shared = find_part(parts_, "xl/sharedStrings.xml")) {
    pugi::xml_document document;
    parse_part(document, shared->data, shared->name, "workbook");
    for (const pugi::xml_node& item : document.document_element().children()) {
      // Each "si" adds one entry, even when its text is empty, because cells refer to the entries
      // by position.
      if (item.type() == pugi::node_element && local_name(item) == "si") {
        shared_.push_back(unescape_cell_text(all_texts(item)));
      }
    }
  }
  pugi::xml_document sheet;
  // The pointer needs no null check, as resolve_layout throws when the worksheet cannot be found.
  parse_part(sheet, find_part(parts_, layout_.sheet)->data, layout_.sheet, "workbook");
  for (const pugi::xml_node& row : child_named(sheet.document_element(), "sheetData").children()) {
    if (row.type() != pugi::node_element || local_name(row) != "row") continue;
    for (const pugi::xml_node& cell : row.children()) {
      if (cell.type() != pugi::node_element || local_name(cell) != "c") continue;
      const CellPosition at = parse_cell_reference(cell.attribute("r").value());
      Cell read;
      read.type = cell.attribute("t").value();
      read.style = number_of(cell.attribute("s").value(), 0);
      read.formula = static_cast<bool>(child_named(cell, "f"));
      if (read.type == "inlineStr") {
        read.text = unescape_cell_text(all_texts(child_named(cell, "is")));
      } else if (read.type == "s") {
        // With -1 as fallback, a missing or malformed index fails the range check, and the cell
        // keeps an empty text instead of getting entry 0.
        const int index = number_of(child_named(cell, "v").text().get(), -1);
        if (index >= 0 && static_cast<std::size_t>(index) < shared_.size()) {
          read.text = shared_[static_cast<std::size_t>(index)];
        }
      } else {
        // Other types keep the text of "v" as stored, without escape decoding; for a formula cell
        // this is the stored result.
        read.text = child_named(cell, "v").text().get();
      }
      cells_[{at.row, at.column}] = std::move(read);
    }
  }
  // Without a style sheet styles_ stays an empty document, and the font and fill queries then
  // return empty values.
  if (const PackagePart* styles = find_part(parts_, layout_.styles)) {
    parse_part(styles_, styles->data, styles->name, "workbook");
  }
}

XlsxReader XlsxReader::from_file(const std::filesystem::path& path) {
  // The temporary string lives until the constructor has finished, and the parts hold their own
  // copies of the data.
  return XlsxReader(read_file_bytes(path));
}

bool XlsxReader::has_cell(int row, int column) const { return cells_.count({row, column}) > 0; }

std::string XlsxReader::text(int row, int column) const {
  const auto found = cells_.find({row, column});
  return found == cells_.end() ? std::string() : found->second.text;
}

std::string XlsxReader::type(int row, int column) const {
  const auto found = cells_.find({row, column});
  return found == cells_.end() ? std::string() : found->second.type;
}

bool XlsxReader::has_formula(int row, int column) const {
  const auto found = cells_.find({row, column});
  return found != cells_.end() && found->second.formula;
}

int XlsxReader::style(int row, int column) const {
  const auto found = cells_.find({row, column});
  return found == cells_.end() ? 0 : found->second.style;
}

pugi::xml_node XlsxReader::format_node(int style) const {
  return nth_named(child_named(styles_.document_element(), "cellXfs"), "xf", style);
}

// Follows style index, then "xf", then "fontId". A missing format or fontId falls back to font 0,
// so a cell that does not exist reports the font that style 0 gives.
CellFont XlsxReader::font(int row, int column) const {
  const pugi::xml_node format = format_node(style(row, column));
  const pugi::xml_node node = nth_named(child_named(styles_.document_element(), "fonts"), "font",
                                        number_of(format.attribute("fontId").value(), 0));
  CellFont font;
  font.name = child_named(node, "name").attribute("val").value();
  font.size = child_named(node, "sz").attribute("val").value();
  font.colour = child_named(node, "color").attribute("rgb").value();
  font.bold = flag(node, "b");
  font.italic = flag(node, "i");
  font.underline = static_cast<bool>(child_named(node, "u")) &&
                   std::string_view(child_named(node, "u").attribute("val").value()) != "none";
  font.strike = flag(node, "strike");
  return font;
}

CellFill XlsxReader::fill(int row, int column) const {
  const pugi::xml_node format = format_node(style(row, column));
  const pugi::xml_node node = nth_named(child_named(styles_.document_element(), "fills"), "fill",
                                        number_of(format.attribute("fillId").value(), 0));
  const pugi::xml_node pattern = child_named(node, "patternFill");
  return {pattern.attribute("patternType").value(),
          child_named(pattern, "fgColor").attribute("rgb").value()};
}

// The map is ordered by row before column, so its last key has the highest row.
int XlsxReader::last_row() const { return cells_.empty() ? 0 : cells_.rbegin()->first.first; }

bool XlsxReader::style_counts_match() const {
  const pugi::xml_node root = styles_.document_element();
  for (const auto& [container, entry] :
       {std::pair<std::string_view, std::string_view>{"fonts", "font"},
        {"fills", "fill"},
        {"cellXfs", "xf"}}) {
    const pugi::xml_node node = child_named(root, container);
    // A missing count reads as -1, which no number of entries equals, so a container that is
    // absent or has no count makes the result false.
    if (number_of(node.attribute("count").value(), -1) != count_named(node, entry)) return false;
  }
  return true;
}

}  // namespace velmar::titles
