// Mutated default catalogs (values of other kinds, keys and items removed, deep nesting,
// damaged bytes) through every reader of the catalog: nothing crashes and nothing but the
// documented error escapes.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "catalog/application.h"
#include "catalog/choice.h"
#include "catalog/default_catalog.h"
#include "catalog/migrations.h"
#include "catalog/test_support.h"
#include "catalog/workspace_catalog.h"

namespace velmar::catalog {
namespace {

/// Changes a catalog document at random places, reproducibly for a seed.
class Mutator {
 public:
  explicit Mutator(unsigned seed) : random_(seed) {}

  /// `document` with 1 to 6 mutations; nesting added stays within `max_nesting` levels.
  Json mutate(Json document, int max_nesting) {
    const int count = 1 + pick(6);
    // Each pass walks the tree again, since the change before it may have destroyed values that
    // older pointers lead to.
    for (int i = 0; i < count; ++i) mutate_once(document, max_nesting);
    return document;
  }

  /// Damaged bytes: cut short or with one byte changed.
  std::string damage(std::string bytes) {
    if (bytes.empty()) return bytes;
    if (pick(2) == 0) {
      // The new length is 0 to size - 1, so a cut drops at least one byte and may leave none.
      bytes.resize(static_cast<std::size_t>(pick(static_cast<int>(bytes.size()))));
    } else {
      bytes[static_cast<std::size_t>(pick(static_cast<int>(bytes.size())))] =
          static_cast<char>(pick(256));
    }
    return bytes;
  }

  // A number from 0 to n - 1; n must be at least 1, or the distribution gets an upper bound below
  // its lower one.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

 private:
  /// Every value of the tree, parents before children.
  static std::vector<Json*> nodes(Json& root) {
    std::vector<Json*> all{&root};
    // Indexed, because push_back may move the vector's storage while the loop runs. The items it
    // appends are visited later in the same loop, which covers the whole tree without recursion.
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i]->is_structured()) {
        for (Json& child : *all[i]) all.push_back(&child);
      }
    }
    return all;
  }

  Json other_value() {
    switch (pick(10)) {
      case 0:
        return nullptr;
      case 1:
        return pick(2) == 0;
      case 2:
        return pick(5) - 2;
      case 3:
        return 2.5;
      case 4:
        return "文本";
      case 5:
        return "";
      case 6:
        return Json::array();
      case 7:
        return Json::object();
      case 8:
        return Json::array({1, "a", nullptr});
      default:
        return Json{{"name", pick(3)}, {"id", Json::array()}};
    }
  }

  // Wraps a text from the inside out, each level a list or a record at random: two levels may give
  // [{"name": "底"}]. The loop builds even thousands of levels without recursion.
  Json nested(int levels) {
    Json value = "底";
    for (int i = 0; i < levels; ++i) {
      value = pick(2) == 0 ? Json::array({std::move(value)}) : Json{{"name", std::move(value)}};
    }
    return value;
  }

  void mutate_once(Json& document, int max_nesting) {
    std::vector<Json*> all = nodes(document);
    // Prefer the upper levels now and then, where one change reaches much.
    Json& target = *all[static_cast<std::size_t>(
        pick(pick(4) == 0 ? std::min<int>(40, all.size()) : static_cast<int>(all.size())))];
    // The four kinds are equally likely. Removal needs a filled list or record and repetition a
    // filled list; on another target the document stays as it is, so a mutated document can equal
    // its source.
    switch (pick(4)) {
      case 0:
        target = other_value();
        break;
      case 1:
        if (target.is_object() && !target.empty()) {
          auto member = target.begin();
          std::advance(member, pick(static_cast<int>(target.size())));
          target.erase(member.key());
        } else if (target.is_array() && !target.empty()) {
          target.erase(static_cast<std::size_t>(pick(static_cast<int>(target.size()))));
        }
        break;
      case 2:
        // The bound is for this one value; a later mutation may nest again inside it.
        target = nested(1 + pick(max_nesting));
        break;
      default:
        // Repeating an item can confront the readers with duplicate names and ids.
        if (target.is_array() && !target.empty()) target.push_back(target[0]);
        break;
    }
  }

  std::mt19937 random_;
};

TEST(CatalogFuzz, MutatedDocumentsNeverCrashTheApplicationOrTheMigrations) {
  const EntryCatalog original = build_default_entry_catalog(builtin_entry_tables(), fixed_tables());
  Mutator mutator(20240601);
  int shape_errors = 0;
  for (int round = 0; round < 300; ++round) {
    // The generator runs on from round to round, so a failing round can be repeated only together
    // with those before it.
    SCOPED_TRACE(round);
    EntryCatalog document = mutator.mutate(original, 60);
    // About half the rounds use the whole template, so the migrations get past reading it; the
    // others hand them a mutated one.
    const EntryCatalog template_catalog =
        mutator.pick(2) == 0 ? original : mutator.mutate(original, 60);
    int writes = 0;
    const MigrationIo io{.read_template = [&] { return template_catalog; },
                         .write_back =
                             [&](const EntryCatalog& written) {
                               // Turning the document into text is part of the trial, but an
                               // exception from it is caught in run_catalog_migrations. The count
                               // is taken first, so the call still shows.
                               ++writes;
                               (void)catalog_document_text(written);
                             }};
    EXPECT_NO_THROW(run_catalog_migrations(document, io));
    EXPECT_LE(writes, 1);

    // Built anew, since an application that stops halfway may leave changes in the tables.
    EntryTables tables = builtin_entry_tables();
    CatalogMaps maps;
    try {
      apply_catalog_document(document, tables, maps);
    } catch (const CatalogShapeError&) {
      ++shape_errors;  // the one error the application stops at
    }
    EXPECT_NO_THROW(build_default_entry_catalog(tables, fixed_tables()));
  }
  EXPECT_GT(shape_errors, 0) << "the mutations reach values of the wrong kind";
}

TEST(CatalogFuzz, DamagedCatalogFilesNeverEscapeTheSetUpOrTheReload) {
  const EntryCatalog original = build_default_entry_catalog(builtin_entry_tables(), fixed_tables());
  Mutator mutator(7);
  CatalogFolders folders;
  CatalogFolders::put_document(folders.bundle_catalog(), mutator.mutate(original, 5));
  WorkspaceCatalog catalog(folders.setup());
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    // Every third round, from round 0, allows nesting of 3000 levels instead of 50. Rounds 1, 5, 9
    // and so on then have their bytes damaged.
    std::string bytes = catalog_document_text(mutator.mutate(original, round % 3 == 0 ? 3000 : 50));
    if (round % 4 == 1) bytes = mutator.damage(bytes);
    CatalogFolders::put(folders.user_catalog(), bytes);
    // In rounds 2, 7, 12 and so on the module folder's file is replaced too and stays so until the
    // next such round.
    if (round % 5 == 2) CatalogFolders::put(folders.bundle_catalog(), mutator.damage(bytes));
    EXPECT_NO_THROW(_catalog_version(folders.user_catalog()));
    EXPECT_NO_THROW(catalog._reload_entry_catalog_if_changed(true));
    EXPECT_NO_THROW(catalog._asset_path("entry_cards/collect.png"));
    EXPECT_NO_THROW(catalog.build_default_entry_catalog());
    if (round % 10 == 0) {
      EXPECT_NO_THROW(WorkspaceCatalog{folders.setup()});
    }
  }
}

}  // namespace
}  // namespace velmar::catalog
