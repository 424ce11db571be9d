/*
 * Opens an XLSX package as a template, changes cells of its active sheet and produces a new
 * package. Opening parses the sheet and the style sheet into documents and indexes their rows,
 * fonts, fills and cell formats; set_text and set_colours then edit those documents in place. The
 * list of parts keeps its old content until bytes() writes both documents back, which save and
 * save_new do through it. New styles are appended and remembered by their colours, so cells that
 * ask for the same combination share one entry.
 */
#include "titles/xlsx_template.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <initializer_list>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/path_text.h"
#include "base/text.h"
#include "records/file_names.h"

namespace velmar::titles {

namespace {

/// Containers of the style sheet in schema order, each with the ones that follow it.
constexpr std::array<std::string_view, 10> kStyleSheetOrder = {
    "numFmts", "fonts",      "fills", "borders",     "cellStyleXfs",
    "cellXfs", "cellStyles", "dxfs",  "tableStyles", "colors"};

[[noreturn]] void broken(std::string_view label, std::string_view what) {
  throw Error("表格模板格式不正确：" + std::string(label) + "（" + std::string(what) + "）");
}

/// A whole non-negative number of an attribute, or `fallback`.
int attribute_int(const pugi::xml_node& node, const char* name, int fallback) {
  // The full text must parse, so a missing attribute, "3x" and a negative number all give the
  // fallback.
  const std::string_view text = node.attribute(name).value();
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return fallback;
  return value;
}

/// The container `name` of the style sheet, made at its place in the schema order when
/// missing.
pugi::xml_node style_container(pugi::xml_node root, std::string_view name) {
  if (pugi::xml_node found = child_named(root, name)) return found;
  // `name` must be one of kStyleSheetOrder, because the search below starts one past its place. A
  // missing "fills" in a sheet with "fonts" and "borders" goes in front of "borders", the first
  // element that belongs after it.
  const auto at = std::find(kStyleSheetOrder.begin(), kStyleSheetOrder.end(), name);
  for (const pugi::xml_node& child : root.children()) {
    if (child.type() != pugi::node_element) continue;
    const auto later = std::find(at + 1, kStyleSheetOrder.end(), local_name(child));
    if (later != kStyleSheetOrder.end() || local_name(child) == "extLst") {
      return root.insert_child_before(prefixed_like(root, name).c_str(), child);
    }
  }
  return root.append_child(prefixed_like(root, name).c_str());
}

/// The element children of `parent` called `name`, in order.
std::vector<pugi::xml_node> elements_named(const pugi::xml_node& parent, std::string_view name) {
  std::vector<pugi::xml_node> found;
  for (const pugi::xml_node& child : parent.children()) {
    if (child.type() == pugi::node_element && local_name(child) == name) found.push_back(child);
  }
  return found;
}

/// Whether a font's flag element (b, i) is on: present, and its val not "0" or "false".
bool flag_on(const pugi::xml_node& font, std::string_view name) {
  const pugi::xml_node flag = child_named(font, name);
  if (!flag) return false;
  const std::string_view value = flag.attribute("val").value();
  return value != "0" && value != "false";
}

// Adds the attribute when the container has none, so a container created here gets its count with
// its first new entry.
void set_count(pugi::xml_node container, std::size_t count) {
  const std::string text = std::to_string(count);
  pugi::xml_attribute attribute = container.attribute("count");
  if (!attribute) attribute = container.append_attribute("count");
  attribute.set_value(text.c_str());
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/// Whether `text` at `at` holds "_xHHHH_".
bool escape_sequence_at(std::string_view text, std::size_t at) {
  // The length is tested first, which keeps the fixed offsets within the text; an underscore among
  // the last six bytes cannot start an escape.
  if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') {
    return false;
  }
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at + 2),
                     text.begin() + static_cast<std::ptrdiff_t>(at + 6), is_hex_digit);
}

std::string hex_escape(char32_t c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "_x%04X_", static_cast<unsigned>(c));
  return buffer;
}

}  // namespace

// Makes text storable in a cell. Control characters that XML does not allow become escapes, so
// U+0001 turns into "_x0001_", while tab, line feed and carriage return stay. An underscore that
// already begins something like an escape is escaped itself: "_x0041_" becomes "_x005F_x0041_",
// which unescape_cell_text turns back into the original instead of "A".
std::string escape_cell_text(std::string_view text) {
  const std::string valid = utf8_make_valid(text);
  const std::u32string points = utf8_decode(valid);
  const std::string plain = valid;
  std::string out;
  out.reserve(valid.size());
  std::size_t byte = 0;
  for (const char32_t c : points) {
    // The loop runs over code points while the escape test and the copying work on UTF-8 bytes;
    // `byte` is moved on by the encoded length to keep the two in step.
    const std::size_t length = utf8_encode(c).size();
    if (c == U'_' && escape_sequence_at(plain, byte)) {
      out += "_x005F_";
    } else if ((c < 0x20 && c != U'\t' && c != U'\n' && c != U'\r') || c == 0xFFFE || c == 0xFFFF) {
      out += hex_escape(c);
    } else {
      out.append(plain, byte, length);
    }
    byte += length;
  }
  return out;
}

XlsxTemplate::XlsxTemplate(const std::filesystem::path& path)
    : label_(path_text(path.filename())), parts_(read_package_file(path)) {
  open();
}

XlsxTemplate::XlsxTemplate(PackageParts parts, std::string label)
    : label_(std::move(label)), parts_(std::move(parts)) {
  open();
}

// The layout gives the part names, so it has to be resolved before anything is parsed, and both
// documents must be parsed before they are indexed. Once this succeeds, the sheet and style parts
// are known to exist, and bytes() depends on that.
void XlsxTemplate::open() {
  layout_ = resolve_layout(parts_, label_);
  parse_part(sheet_, find_part(parts_, layout_.sheet)->data, layout_.sheet, label_);
  const PackagePart* styles = layout_.styles.empty() ? nullptr : find_part(parts_, layout_.styles);
  if (styles == nullptr) broken(label_, "缺少样式表");
  parse_part(styles_, styles->data, layout_.styles, label_);
  index_rows();
  index_styles();
}

void XlsxTemplate::index_rows() {
  sheet_data_ = child_named(sheet_.document_element(), "sheetData");
  if (!sheet_data_) broken(label_, "工作表缺少 sheetData");
  int previous = 0;
  for (pugi::xml_node row : sheet_data_.children()) {
    if (row.type() != pugi::node_element || local_name(row) != "row") continue;
    int number = attribute_int(row, "r", 0);
    if (number <= previous) {
      // A missing or out-of-order number: the row takes the next one.
      number = previous + 1;
      // Rows numbered 1, 5, none, 3 become 1, 5, 6, 7. The new number is written into the document
      // too, so that it agrees with rows_.
      const std::string text = std::to_string(number);
      if (!row.attribute("r")) row.append_attribute("r");
      row.attribute("r").set_value(text.c_str());
    }
    // The numbers rise strictly after the correction above, so no two rows compete for one key.
    rows_.emplace(number, row);
    previous = number;
  }
}

// Containers that are missing get created here, so later code can append to them. The vectors hold
// the entries in document order, which makes a position in them the index that cells and formats
// refer to.
void XlsxTemplate::index_styles() {
  const pugi::xml_node root = styles_.document_element();
  fonts_ = style_container(root, "fonts");
  fills_ = style_container(root, "fills");
  cell_formats_ = style_container(root, "cellXfs");
  font_nodes_ = elements_named(fonts_, "font");
  format_nodes_ = elements_named(cell_formats_, "xf");
  fill_count_ = static_cast<int>(elements_named(fills_, "fill").size());
}

// Finds the row or creates it in front of the next higher one, keeping the rows ascending. With
// rows 1 and 5, row 3 goes before 5 and row 9 to the end. Adding it to rows_ lets the next call
// find it.
pugi::xml_node XlsxTemplate::row_node(int row) {
  const auto found = rows_.find(row);
  if (found != rows_.end()) return found->second;
  const auto next = rows_.upper_bound(row);
  const std::string name = prefixed_like(sheet_data_, "row");
  pugi::xml_node made = next == rows_.end()
                            ? sheet_data_.append_child(name.c_str())
                            : sheet_data_.insert_child_before(name.c_str(), next->second);
  made.append_attribute("r").set_value(std::to_string(row).c_str());
  rows_.emplace(row, made);
  return made;
}

pugi::xml_node XlsxTemplate::cell_node(int row, int column) {
  // Both callers pass through here, so these maxima cover every cell touched; extend_dimension
  // needs them.
  max_row_ = std::max(max_row_, row);
  max_column_ = std::max(max_column_, column);
  pugi::xml_node line = row_node(row);
  const std::string reference = cell_reference(column, row);
  int previous = 0;
  for (pugi::xml_node cell : line.children()) {
    if (cell.type() != pugi::node_element) continue;
    if (local_name(cell) != "c") {
      // Only the row's extension list follows the cells.
      pugi::xml_node made = line.insert_child_before(prefixed_like(line, "c").c_str(), cell);
      made.append_attribute("r").set_value(reference.c_str());
      return made;
    }
    int at = parse_cell_reference(cell.attribute("r").value()).column;
    // A cell with a missing or out-of-order reference takes the column after its predecessor. For
    // A1, a cell without reference and D1, a request for column 3 names the second one B1, then
    // meets D1 and inserts C1 before it.
    if (at <= previous) {
      at = previous + 1;
      const std::string fixed = cell_reference(at, row);
      if (!cell.attribute("r")) cell.append_attribute("r");
      cell.attribute("r").set_value(fixed.c_str());
    }
    if (at == column) return cell;
    if (at > column) {
      pugi::xml_node made = line.insert_child_before(prefixed_like(line, "c").c_str(), cell);
      made.append_attribute("r").set_value(reference.c_str());
      return made;
    }
    previous = at;
  }
  pugi::xml_node made = line.append_child(prefixed_like(line, "c").c_str());
  made.append_attribute("r").set_value(reference.c_str());
  return made;
}

// Replaces the content of a cell with an inline string, creating the cell if necessary. The shared
// string table is not touched, and the "s" attribute stays, so the cell keeps its format.
void XlsxTemplate::set_text(int row, int column, std::string_view text) {
  pugi::xml_node cell = cell_node(row, column);
  for (const char* name : {"f", "v", "is"}) {
    while (pugi::xml_node old = child_named(cell, name)) {
      // Remembered because the calculation chain may list this cell as a formula; drop_calc_chain
      // acts on it when the package is built.
      if (std::string_view(name) == "f") formula_removed_ = true;
      cell.remove_child(old);
    }
  }
  cell.remove_attribute("t");
  cell.append_attribute("t").set_value("inlineStr");
  // An extension list has to remain the last child of the cell, so the string goes in front of it.
  const pugi::xml_node extension = child_named(cell, "extLst");
  const std::string is_name = prefixed_like(cell, "is");
  pugi::xml_node inline_string = extension ? cell.insert_child_before(is_name.c_str(), extension)
                                           : cell.append_child(is_name.c_str());
  pugi::xml_node t = inline_string.append_child(prefixed_like(cell, "t").c_str());
  // Without this attribute, leading and trailing spaces of the text may be dropped when the
  // workbook is opened.
  t.append_attribute("xml:space").set_value("preserve");
  const std::string escaped = escape_cell_text(text);
  t.append_child(pugi::node_pcdata).set_value(escaped.c_str());
}

void XlsxTemplate::set_colours(int row, int column, const CellColours& colours) {
  pugi::xml_node cell = cell_node(row, column);
  // The cell's current format is the starting point, or format 0 when it names none. A second call
  // on the same cell therefore builds on the format the first one assigned.
  const int format = coloured_format(attribute_int(cell, "s", 0), colours);
  if (!cell.attribute("s")) cell.append_attribute("s");
  cell.attribute("s").set_value(std::to_string(format).c_str());
}

// Returns the index of a copy of `format` that has the given colours. The existing entry is left
// alone because other cells may use it. The cache key includes the starting format, so two cells
// with different number formats or borders get separate copies even for equal colours.
int XlsxTemplate::coloured_format(int format, const CellColours& colours) {
  const auto key = std::make_tuple(format, colours.fill, colours.font);
  if (const auto found = coloured_formats_.find(key); found != coloured_formats_.end()) {
    return found->second;
  }
  pugi::xml_node base;
  if (format >= 0 && static_cast<std::size_t>(format) < format_nodes_.size()) {
    base = format_nodes_[static_cast<std::size_t>(format)];
  } else if (!format_nodes_.empty()) {
    base = format_nodes_.front();
  }
  pugi::xml_node made;
  if (base) {
    // Copying the whole element carries over the number format, border and alignment; only the
    // font and fill settings are overwritten below.
    made = cell_formats_.append_copy(base);
  } else {
    made = cell_formats_.append_child(prefixed_like(cell_formats_, "xf").c_str());
    for (const char* name : {"numFmtId", "borderId", "xfId"}) made.append_attribute(name) = "0";
  }
  const int font = coloured_font(base ? attribute_int(base, "fontId", 0) : 0, colours.font);
  const int fill = solid_fill(colours.fill);
  for (const auto& [name, value] : {std::pair<const char*, int>{"fontId", font},
                                    {"fillId", fill},
                                    {"applyFont", 1},
                                    {"applyFill", 1}}) {
    // A copied entry may already have these attributes, so they are added only when absent and
    // then set.
    if (!made.attribute(name)) made.append_attribute(name);
    made.attribute(name).set_value(std::to_string(value).c_str());
  }
  format_nodes_.push_back(made);
  set_count(cell_formats_, format_nodes_.size());
  // Indexes start at 0: with 12 formats before, the new one has index 12 and the count becomes 13.
  const int index = static_cast<int>(format_nodes_.size()) - 1;
  coloured_formats_.emplace(key, index);
  return index;
}

// Builds a font that takes bold, italic, size and name from the base font and gets the new colour.
// Other properties of the base, such as underline or strike, are not carried over. `font` comes
// from attribute_int and so is not negative, which is why only the upper bound is tested.
int XlsxTemplate::coloured_font(int font, const std::string& colour) {
  const auto key = std::make_pair(font, colour);
  if (const auto found = coloured_fonts_.find(key); found != coloured_fonts_.end()) {
    return found->second;
  }
  pugi::xml_node base;
  if (static_cast<std::size_t>(font) < font_nodes_.size()) {
    base = font_nodes_[static_cast<std::size_t>(font)];
  } else if (!font_nodes_.empty()) {
    base = font_nodes_.front();
  }
  pugi::xml_node made = fonts_.append_child(prefixed_like(fonts_, "font").c_str());
  const auto add = [&made, this](std::string_view name) {
    return made.append_child(prefixed_like(fonts_, name).c_str());
  };
  if (base && flag_on(base, "b")) add("b");
  if (base && flag_on(base, "i")) add("i");
  if (const pugi::xml_node size = child_named(base, "sz")) {
    add("sz").append_attribute("val").set_value(size.attribute("val").value());
  }
  // The file stores alpha before red, green and blue, and "FF" is opaque: "006100" is written as
  // "FF006100". Callers therefore pass six digits without alpha.
  add("color").append_attribute("rgb").set_value(("FF" + colour).c_str());
  if (const pugi::xml_node name = child_named(base, "name")) {
    add("name").append_attribute("val").set_value(name.attribute("val").value());
  }
  font_nodes_.push_back(made);
  set_count(fonts_, font_nodes_.size());
  const int index = static_cast<int>(font_nodes_.size()) - 1;
  coloured_fonts_.emplace(key, index);
  return index;
}

// Returns the fill for a colour, appending it on first use. A solid pattern is painted in its
// foreground colour, so the requested colour goes into fgColor.
int XlsxTemplate::solid_fill(const std::string& colour) {
  if (const auto found = fills_by_colour_.find(colour); found != fills_by_colour_.end()) {
    return found->second;
  }
  pugi::xml_node fill = fills_.append_child(prefixed_like(fills_, "fill").c_str());
  pugi::xml_node pattern = fill.append_child(prefixed_like(fills_, "patternFill").c_str());
  pattern.append_attribute("patternType") = "solid";
  pattern.append_child(prefixed_like(fills_, "fgColor").c_str())
      .append_attribute("rgb")
      .set_value(("FF" + colour).c_str());
  pattern.append_child(prefixed_like(fills_, "bgColor").c_str()).append_attribute("indexed") = "64";
  ++fill_count_;
  set_count(fills_, static_cast<std::size_t>(fill_count_));
  fills_by_colour_.emplace(colour, fill_count_ - 1);
  // fill_count_ has already been raised, so the new entry is one below it: with two fills before,
  // the count is 3 and the index 2.
  return fill_count_ - 1;
}

// Widens the sheet's stated cell range to include the touched cells. It starts at column A and no
// later than row 2: "B3:D10" with changes up to column 5 and row 12 becomes "A2:E12". A range
// without a colon serves as both corners. Nothing is changed when no cell was touched, or when the
// element is missing or unreadable.
void XlsxTemplate::extend_dimension() {
  pugi::xml_node dimension = child_named(sheet_.document_element(), "dimension");
  if (!dimension || max_row_ == 0) return;
  const std::string ref = dimension.attribute("ref").value();
  const std::size_t colon = ref.find(':');
  const CellPosition first = parse_cell_reference(ref.substr(0, colon));
  const CellPosition last =
      colon == std::string::npos ? first : parse_cell_reference(ref.substr(colon + 1));
  if (first.row == 0 || last.row == 0) return;
  const std::string extended =
      cell_reference(std::min(first.column, 1), std::min(first.row, 2)) + ":" +
      cell_reference(std::max(last.column, max_column_), std::max(last.row, max_row_));
  dimension.attribute("ref").set_value(extended.c_str());
}

// Removes the calculation chain once a formula has been overwritten, since the chain would still
// name that cell. Excel rebuilds it on loading, so formulas left in the sheet are unaffected. The
// part, its content type and its relationship go together, because a leftover entry would point to
// a part that no longer exists.
void XlsxTemplate::drop_calc_chain() {
  if (!formula_removed_ || layout_.calc_chain.empty()) return;
  const std::string chain = layout_.calc_chain;
  // Erasing shifts the later parts, so pointers from earlier find_part calls become invalid; the
  // helper below looks its parts up by name again.
  std::erase_if(parts_, [&chain](const PackagePart& part) { return part.name == chain; });
  const auto remove_matching = [this](const std::string& part_name, std::string_view element,
                                      const char* attribute, const std::string& value) {
    PackagePart* part = find_part(parts_, part_name);
    if (part == nullptr) return;
    pugi::xml_document document;
    parse_part(document, part->data, part_name, label_);
    pugi::xml_node root = document.document_element();
    for (pugi::xml_node node = root.first_child(); node;) {
      // The sibling is fetched before the node may be removed, as a removed node can no longer
      // lead to it.
      pugi::xml_node next = node.next_sibling();
      if (node.type() == pugi::node_element && local_name(node) == element &&
          (ends_with(node.attribute(attribute).value(), value))) {
        root.remove_child(node);
      }
      node = next;
    }
    part->data = serialise_part(document);
  };
  remove_matching("[Content_Types].xml", "Override", "PartName", "/" + chain);
  // Comparing only the end of the type accepts both the transitional and the strict form of the
  // relationship namespace.
  remove_matching(layout_.workbook_rels, "Relationship", "Type", "/calcChain");
  // With the name cleared, a later call of bytes() returns early here.
  layout_.calc_chain.clear();
}

std::string XlsxTemplate::bytes() {
  // The range has to be extended before the sheet is serialised, or the change would be absent
  // from the output. The edits stay in the documents, so further changes and another call are
  // possible.
  extend_dimension();
  find_part(parts_, layout_.sheet)->data = serialise_part(sheet_);
  find_part(parts_, layout_.styles)->data = serialise_part(styles_);
  drop_calc_chain();
  return package_bytes(parts_);
}

void XlsxTemplate::save(const std::filesystem::path& destination) {
  // Built outside the try block, so a failure to create the package keeps its own message and only
  // errors from writing gain the destination.
  const std::string data = bytes();
  try {
    atomic_replace(destination, data);
  } catch (const Error& error) {
    throw Error("无法保存表格：" + display_path_text(destination) + "（" + error.what() + "）");
  }
}

std::filesystem::path XlsxTemplate::save_new(const std::filesystem::path& destination) {
  const std::string data = bytes();
  try {
    return atomic_create_new(
        next_available_output_path(destination), data,
        [&](const std::filesystem::path&) { return next_available_output_path(destination); });
  } catch (const Error& error) {
    throw Error("无法保存表格：" + display_path_text(destination) + "（" + error.what() + "）");
  }
}

}  // namespace velmar::titles
