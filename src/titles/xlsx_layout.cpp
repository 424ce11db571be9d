/*
 * Finds the parts of an xlsx package that matter for editing its active sheet, and supplies the
 * XML and cell-reference helpers for that. resolve_layout follows the relationships from the
 * package root to the workbook, takes the active tab's relationship id from the workbook XML, and
 * turns it into a sheet part name with the workbook's own relationships. Elements are compared by
 * local name, so a file that prefixes its elements is read like one that does not. Structural
 * damage ends in an Error carrying the caller's label, while styles and the calculation chain may
 * be absent.
 */
#include "titles/xlsx_layout.h"

#include <charconv>
#include <vector>

#include "base/errors.h"
#include "base/text.h"

namespace velmar::titles {

namespace {

// Relationship types are compared by their ending because the transitional and strict forms of the
// format use different URIs with the same last segment. The leading slash keeps a longer word with
// the same ending from matching.
constexpr std::string_view kOfficeDocument = "/officeDocument";
constexpr std::string_view kWorksheet = "/worksheet";
constexpr std::string_view kStyles = "/styles";
constexpr std::string_view kCalcChain = "/calcChain";

// Being noreturn, it lets callers use a pointer or parse result right after the check that calls
// this.
[[noreturn]] void broken(std::string_view label, std::string_view what) {
  throw Error("表格模板格式不正确：" + std::string(label) + "（" + std::string(what) + "）");
}

/// The folder of a part name ("xl/workbook.xml" gives "xl/").
std::string folder_of(std::string_view part) {
  // The slash is kept so that a relative target can be appended directly; a part at the package
  // root gives an empty folder.
  const std::size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

/// The relationships part of `part` ("xl/_rels/workbook.xml.rels").
std::string rels_of(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? part : part.substr(slash + 1);
  return folder_of(part) + "_rels/" + std::string(name) + ".rels";
}

/// A relationship target resolved against the folder `base` ("../x" and "./" handled,
/// "/x" from the package root).
std::string resolve_target(std::string_view base, std::string_view target) {
  // With base "xl/", the target "worksheets/sheet2.xml" gives "xl/worksheets/sheet2.xml", and
  // "/xl/worksheets/sheet2.xml" gives the same because the base is ignored.
  std::string joined = starts_with(target, "/") ? std::string(target.substr(1))
                                                : std::string(base) + std::string(target);
  std::vector<std::string> kept;
  for (const std::string& piece : split(joined, "/")) {
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      // A ".." at the root is dropped, so the result cannot climb out of the package. The part
      // names returned have no leading slash.
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(piece);
  }
  return join(kept, "/");
}

/// One relationship of a relationships part.
struct Relationship {
  std::string id;
  std::string type;
  std::string target;
  bool external = false;
};

// A missing relationships part counts as an empty list, and the callers decide whether that
// matters; one that is present but malformed throws through parse_part.
std::vector<Relationship> read_relationships(const PackageParts& parts, const std::string& name,
                                             std::string_view label) {
  std::vector<Relationship> found;
  const PackagePart* part = find_part(parts, name);
  if (part == nullptr) return found;
  pugi::xml_document document;
  parse_part(document, part->data, name, label);
  for (const pugi::xml_node& node : document.document_element().children()) {
    if (node.type() != pugi::node_element || local_name(node) != "Relationship") continue;
    // The values are copied into strings because the XML document they come from dies with this
    // function. An absent attribute reads as empty text, so a relationship without TargetMode is
    // internal.
    found.push_back({node.attribute("Id").value(), node.attribute("Type").value(),
                     node.attribute("Target").value(),
                     std::string_view(node.attribute("TargetMode").value()) == "External"});
  }
  return found;
}

// The first internal match in file order wins, and null means none. The pointer refers into the
// caller's vector, so that vector must outlive it and stay unchanged.
const Relationship* by_type(const std::vector<Relationship>& relationships,
                            std::string_view type_suffix) {
  for (const Relationship& relationship : relationships) {
    if (!relationship.external && ends_with(relationship.type, type_suffix)) return &relationship;
  }
  return nullptr;
}

/// The relationship id of a <sheet> element: its attribute with the local name "id" in a
/// namespace (normally "r:id").
std::string sheet_relationship_id(const pugi::xml_node& sheet) {
  for (const pugi::xml_attribute& attribute : sheet.attributes()) {
    const std::string_view name = attribute.name();
    const std::size_t colon = name.find(':');
    // Any prefix is accepted, since a file may bind the namespace to a name other than "r". An
    // attribute without a colon, such as sheetId, is passed over.
    if (colon != std::string_view::npos && name.substr(colon + 1) == "id") return attribute.value();
  }
  return "";
}

/// The workbook view's active tab, 0 when missing or not a whole number.
std::size_t active_tab(const pugi::xml_node& workbook) {
  // A missing bookViews or workbookView yields a null node, whose attribute reads as empty text
  // and so ends as tab 0.
  const pugi::xml_node view = child_named(child_named(workbook, "bookViews"), "workbookView");
  const std::string_view text = view.attribute("activeTab").value();
  std::size_t tab = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), tab);
  // The end check rejects text that is only partly a number: "1.5" parses as 1 but stops at the
  // dot. A minus sign is an error for this unsigned type.
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return tab;
}

}  // namespace

// The view points into the node's own name, so it holds only while the document lives and the node
// is not renamed.
std::string_view local_name(const pugi::xml_node& node) {
  const std::string_view name = node.name();
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Looks at direct children only and returns the first match, or a null node. A null parent is fine
// too, which is why calls can be nested.
pugi::xml_node child_named(const pugi::xml_node& parent, std::string_view name) {
  for (const pugi::xml_node& node : parent.children()) {
    if (node.type() == pugi::node_element && local_name(node) == name) return node;
  }
  return {};
}

// A new element needs the prefix of its neighbours to land in the same namespace: next to "x:row",
// the name "c" becomes "x:c".
std::string prefixed_like(const pugi::xml_node& sibling_of, std::string_view name) {
  const std::string_view full = sibling_of.name();
  const std::size_t colon = full.find(':');
  if (colon == std::string_view::npos) return std::string(name);
  return std::string(full.substr(0, colon + 1)) + std::string(name);
}

void parse_part(pugi::xml_document& document, const std::string& data, std::string_view part,
                std::string_view label) {
  // The two extra flags matter for parts that are written back: the XML declaration stays in the
  // tree, and text made of spaces alone, which the default mode drops, is kept. load_buffer works
  // on its own copy, so data need not outlive the document.
  const pugi::xml_parse_result result = document.load_buffer(
      data.data(), data.size(),
      pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata, pugi::encoding_utf8);
  if (!result || !document.document_element()) {
    broken(label, std::string(part) + "：" + result.description());
  }
}

std::string serialise_part(const pugi::xml_document& document) {
  // pugixml hands over its output in chunks, so write has to append.
  struct Collect : pugi::xml_writer {
    std::string out;
    void write(const void* data, std::size_t size) override {
      out.append(static_cast<const char*>(data), size);
    }
  } writer;
  document.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
  // The string is a member of a local, not a local itself, so without the explicit move it would
  // be copied.
  return std::move(writer.out);
}

// Throws when the workbook, its sheets or the active worksheet cannot be found. Names for styles
// and calc_chain are set only when a relationship exists, and they are not checked against the
// parts as the sheet is.
PackageLayout resolve_layout(const PackageParts& parts, std::string_view label) {
  PackageLayout layout;
  const std::vector<Relationship> package = read_relationships(parts, "_rels/.rels", label);
  const Relationship* office = by_type(package, kOfficeDocument);
  // Without a usable package relationship the customary workbook name is tried, and the lookup
  // below still has to find it.
  layout.workbook = office != nullptr ? resolve_target("", office->target) : "xl/workbook.xml";
  const PackagePart* workbook_part = find_part(parts, layout.workbook);
  if (workbook_part == nullptr) broken(label, "缺少 " + layout.workbook);

  pugi::xml_document workbook;
  parse_part(workbook, workbook_part->data, layout.workbook, label);
  std::vector<pugi::xml_node> sheets;
  for (const pugi::xml_node& node : child_named(workbook.document_element(), "sheets").children()) {
    if (node.type() == pugi::node_element && local_name(node) == "sheet") sheets.push_back(node);
  }
  if (sheets.empty()) broken(label, "没有工作表");
  std::size_t tab = active_tab(workbook.document_element());
  // With two sheets, tab 2 falls back to the first sheet instead of failing.
  if (tab >= sheets.size()) tab = 0;
  const std::string id = sheet_relationship_id(sheets[tab]);

  layout.workbook_rels = rels_of(layout.workbook);
  const std::vector<Relationship> relationships =
      read_relationships(parts, layout.workbook_rels, label);
  const std::string base = folder_of(layout.workbook);
  for (const Relationship& relationship : relationships) {
    // The type is checked as well as the id, so an active tab that is a chart sheet is not taken
    // for a worksheet and ends in the error below.
    if (relationship.id == id && !relationship.external &&
        ends_with(relationship.type, kWorksheet)) {
      layout.sheet = resolve_target(base, relationship.target);
    }
  }
  if (layout.sheet.empty() || find_part(parts, layout.sheet) == nullptr) {
    broken(label, "找不到活动工作表");
  }
  if (const Relationship* styles = by_type(relationships, kStyles)) {
    layout.styles = resolve_target(base, styles->target);
  }
  if (const Relationship* chain = by_type(relationships, kCalcChain)) {
    layout.calc_chain = resolve_target(base, chain->target);
  }
  return layout;
}

// "AB12" gives column 1 * 26 + 2 = 28 and row 12. Lower-case letters, "$", a missing row, trailing
// text and rows below 1 all return a default CellPosition, never a half-filled one.
CellPosition parse_cell_reference(std::string_view reference) {
  CellPosition position;
  std::size_t at = 0;
  while (at < reference.size() && reference[at] >= 'A' && reference[at] <= 'Z') {
    // Tested before each multiplication, this keeps the column from overflowing an int. It does
    // not cap the result: "ZZZZ1" still returns column 475254.
    if (position.column > 100000) return {};
    position.column = position.column * 26 + (reference[at] - 'A' + 1);
    ++at;
  }
  if (at == 0 || at == reference.size()) return {};
  int row = 0;
  const auto [end, error] =
      std::from_chars(reference.data() + at, reference.data() + reference.size(), row);
  if (error != std::errc() || end != reference.data() + reference.size() || row <= 0) return {};
  position.row = row;
  return position;
}

std::string cell_reference(int column, int row) {
  std::string letters;
  // Column letters have no zero digit, hence the n - 1 in both places. Column 28 gives 27 % 26 =
  // 1, "B", then n = 1 gives "A", so "AB"; column 26 gives "Z" and stops. A column below 1
  // produces no letters, just the row number.
  for (int n = column; n > 0; n = (n - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  }
  return letters + std::to_string(row);
}

}  // namespace velmar::titles
