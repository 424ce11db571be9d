// The workspace's entry catalog as it is read from a catalog file: the parse, the
// one-time migrations (with the built-in catalog or the same bytes as the module folder's
// template), the application onto the entry tables and maps, the write-back, and the
// lookup of every card image the catalog names. Only the documented errors escape; a
// written-back catalog reads back the same; no image name leads out of its root folders.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

#include "base/errors.h"
#include "catalog/application.h"
#include "catalog/default_catalog.h"
#include "catalog/document.h"
#include "catalog/folders.h"
#include "catalog/migrations.h"
#include "catalog/tables.h"
#include "fuzz_support.h"

namespace velmar::catalog {
namespace {

namespace fs = std::filesystem;
using fuzz::broken_promise;
using fuzz::expect;

/// Three asset roots, the second holding one real card image.
const std::array<fs::path, 3>& asset_roots() {
  static const std::array<fs::path, 3> roots = [] {
    std::array<fs::path, 3> made{fuzz::scratch_dir() / "bundle", fuzz::scratch_dir() / "user",
                                 fuzz::scratch_dir() / "module"};
    for (const fs::path& root : made) fuzz::reset_folder(root);
    fuzz::reset_folder(made[1] / "entry_cards");
    std::error_code error;
    fs::create_symlink("/etc", made[1] / "entry_cards" / "elsewhere", error);
    return made;
  }();
  return roots;
}

/// Whether `path` lies inside one of the asset roots.
bool inside_a_root(const fs::path& path) {
  std::error_code error;
  const fs::path resolved = fs::weakly_canonical(path, error);
  if (error) return false;
  for (const fs::path& root : asset_roots()) {
    const fs::path base = fs::weakly_canonical(root, error);
    const auto [end, at] =
        std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end());
    if (end == base.end()) return true;
  }
  return false;
}

void look_up(const std::string& image) {
  fs::path found;
  try {
    found = _asset_path(asset_roots(), image);
  } catch (const Error&) {
    return;  // an existence test that failed for another reason than absence
  }
  expect(found == REFUSED_ASSET_PATH || inside_a_root(found),
         "a card image name leads out of its roots: " + image);
}

/// Every card image the applied catalog names, looked up.
void look_up_images(const CatalogMaps& maps) {
  for (const auto& [key, image] : maps.CATALOG_HOME_IMAGES.snapshot()) look_up(image);
  for (const auto& [key, image] : maps.CATALOG_CATEGORY_IMAGES.snapshot()) look_up(image);
  for (const auto& [key, image] : maps.CATALOG_PLAYBOOK_IMAGES.snapshot()) look_up(image);
  for (const auto& [key, styles] : maps.CATALOG_STYLE_DEFINITIONS.snapshot()) {
    for (const StyleDefinition& style : styles) {
      if (style.image) look_up(*style.image);
    }
  }
}

}  // namespace
}  // namespace velmar::catalog

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmar;
  using namespace velmar::catalog;
  static const EntryCatalog builtin =
      build_default_entry_catalog(builtin_entry_tables(), fixed_tables());
  EntryCatalog document;
  try {
    document = parse_catalog_text(fuzz::input_text(data, size));
  } catch (const Error&) {
    return 0;
  }
  // Odd lengths: the same bytes stand for the module folder's catalog too.
  const EntryCatalog template_catalog = size % 2 == 1 ? document : builtin;
  int writes = 0;
  const MigrationIo io{.read_template = [&] { return template_catalog; },
                       .write_back =
                           [&](const EntryCatalog& written) {
                             ++writes;
                             (void)catalog_document_text(written);
                           }};
  try {
    (void)run_catalog_migrations(document, io);
  } catch (const std::exception& e) {
    broken_promise(std::string("the migrations raised: ") + e.what());
  }
  expect(writes <= 1, "the catalog was written back more than once");

  try {
    const std::string text = catalog_document_text(document);
    expect(parse_catalog_text(text) == document, "a written-back catalog reads back different");
  } catch (const Error& e) {
    broken_promise(std::string("a migrated catalog cannot be written back: ") + e.what());
  }

  EntryTables tables = builtin_entry_tables();
  CatalogMaps maps;
  try {
    apply_catalog_document(document, tables, maps);
  } catch (const CatalogShapeError&) {
    // The one error the application stops at; what was applied before stays.
  }
  (void)build_default_entry_catalog(tables, fixed_tables());
  look_up_images(maps);
  return 0;
}
