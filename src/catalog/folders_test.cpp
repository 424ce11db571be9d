/*
 * Checks, on real files and links, where the catalog's files lie and which path an image name ends
 * up as. The folders of a CatalogFolders go through catalog_places, the result and a catalog file
 * go to _asset_roots, and the ordered roots go to _asset_path. The tests create the image folders
 * they need themselves, so a root that does not exist yet is a state they rely on. Results are
 * compared as paths, so the spelling counts.
 */
#include "catalog/folders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/test_support.h"

namespace velmar::catalog {
namespace fs = std::filesystem;
namespace {

class EntryFolders : public ::testing::Test {
 protected:
  EntryFolders()
      : places_(
            catalog_places(folders_.bundle(), folders_.client(), folders_.setup().environment)) {}

  // The three expected roots are spelled from the folders, not read from places_, so they check
  // catalog_places independently. That function resolves links, so equality needs folders_ to give
  // resolved paths.
  fs::path user_root() const { return folders_.entry_cache() / "ui_assets"; }
  fs::path program_root() const { return folders_.client() / "ui_assets"; }
  fs::path module_root() const { return folders_.bundle() / "ui_assets"; }

  // Declared before places_, because members are initialised in declaration order and the
  // constructor reads folders_ to build places_.
  CatalogFolders folders_;
  CatalogPlaces places_;
};

TEST_F(EntryFolders, PlacesLieInTheProgramFolderAndTheEntryCache) {
  EXPECT_EQ(places_.EXTERNAL_CATALOG_FILE, folders_.client_catalog());
  EXPECT_EQ(places_.PERSISTENT_ENTRY_ROOT, folders_.entry_cache());
  EXPECT_EQ(places_.PERSISTENT_CATALOG_FILE, folders_.user_catalog());
  EXPECT_EQ(places_.PERSISTENT_ASSETS, user_root());
  EXPECT_EQ(places_.SAVED_PROMPTS_FILE, folders_.entry_cache() / "saved_custom_prompts.json");
  EXPECT_EQ(places_.bundle_catalog_file(), folders_.bundle_catalog());
  EXPECT_EQ(_persistent_entry_root({}, "/opt/v"), fs::path("/opt/v/user_data/客户端入口缓存"))
      << "without any per-user root the program folder holds the cache";
}

TEST_F(EntryFolders, RootOrderFollowsTheCatalogInUse) {
  using Roots = std::array<fs::path, 3>;
  EXPECT_EQ(_asset_roots(places_, folders_.user_catalog()),
            (Roots{user_root(), program_root(), module_root()}));
  EXPECT_EQ(_asset_roots(places_, folders_.client_catalog()),
            (Roots{program_root(), module_root(), user_root()}));
  // The module catalog matches neither comparison in _asset_roots and takes its last branch. This
  // needs separate bundle and client folders; were they one, the comparison with the program
  // catalog would match.
  EXPECT_EQ(_asset_roots(places_, folders_.bundle_catalog()),
            (Roots{module_root(), program_root(), user_root()}));
  EXPECT_EQ(_asset_roots(places_, folders_.client() / "sub" / ".." / "entry_catalog.json"),
            (Roots{program_root(), module_root(), user_root()}))
      << "compared with relative parts resolved";
  EXPECT_EQ(_asset_roots(places_, folders_.client() / "ENTRY_CATALOG.JSON"),
            (Roots{module_root(), program_root(), user_root()}))
      << "compared case-sensitively";
}

TEST(EntryImages, AreFoundInRootOrder) {
  struct Case {
    const char* name;
    std::vector<int> present;  // 0 per-user, 1 program, 2 module root
    int catalog;               // the catalog in use, same numbering
    std::string relative;
    int expected;  // the root of the result
    std::string found;
  };
  // In the third row the program catalog gives the order program, module, per-user, so root 1 wins
  // although root 0 has the image too. In the last row root 1 lacks "cards", and root 2 has it as
  // the parent folder of its image.
  const Case cases[] = {
      {"per-user catalog, only the program root has it", {1}, 0, "cards/a.png", 1, "cards/a.png"},
      {"per-user catalog, both have it", {0, 1}, 0, "cards/a.png", 0, "cards/a.png"},
      {"program catalog, per-user and program have it", {0, 1}, 1, "cards/a.png", 1, "cards/a.png"},
      {"module catalog, all have it", {0, 1, 2}, 2, "cards/a.png", 2, "cards/a.png"},
      {"a back-slashed name finds the same file", {1}, 0, "cards\\a.png", 1, "cards/a.png"},
      {"a folder counts as present", {2}, 1, "cards", 2, "cards"},
  };
  for (const Case& c : cases) {
    // New folders for each row, since files put for one row would otherwise be found in the next.
    CatalogFolders folders;
    const CatalogPlaces places =
        catalog_places(folders.bundle(), folders.client(), folders.setup().environment);
    // Indexed by the numbering of Case, which is not the search order; the catalogs below follow
    // the same numbering.
    const fs::path roots[] = {places.PERSISTENT_ASSETS, places.CLIENT_ROOT / "ui_assets",
                              places.BUNDLE_ROOT / "ui_assets"};
    const fs::path catalogs[] = {places.PERSISTENT_CATALOG_FILE, places.EXTERNAL_CATALOG_FILE,
                                 places.bundle_catalog_file()};
    for (int root : c.present) CatalogFolders::put(roots[root] / "cards" / "a.png", "png");
    EXPECT_EQ(_asset_path(_asset_roots(places, catalogs[c.catalog]), c.relative),
              roots[c.expected] / c.found)
        << c.name;
  }
}

TEST_F(EntryFolders, MissingAndEmptyNamesGiveTheFirstRoot) {
  const auto roots = _asset_roots(places_, folders_.user_catalog());
  const fs::path missing = _asset_path(roots, "img2img_thumbs/x.png");
  EXPECT_EQ(missing, user_root() / "img2img_thumbs/x.png");
  EXPECT_FALSE(fs::exists(missing));
  // The empty name gives the root itself; joining it would append a separator, and a path with one
  // compares unequal.
  EXPECT_EQ(_asset_path(roots, ""), user_root()) << "no root exists";
  fs::create_directories(program_root());
  EXPECT_EQ(_asset_path(roots, ""), program_root()) << "the first root that exists";
}

TEST_F(EntryFolders, NamesThatCouldLeaveTheirRootAreRefused) {
  CatalogFolders::put(folders_.root() / "outside" / "secret.png", "png");
  CatalogFolders::put(program_root() / "ok.png", "png");
  fs::create_directories(user_root());
  fs::create_symlink(folders_.root() / "outside", user_root() / "link");
  const auto roots = _asset_roots(places_, folders_.user_catalog());
  const std::string outside = (folders_.root() / "outside" / "secret.png").string();
  // The link name passes the check of the text and is stopped by lies_under. The last name gives
  // its length, 8 for six characters, NUL and "x", since a plain literal would end at the NUL and
  // become "ok.png", which exists.
  const std::string names[] = {
      outside,                     // absolute
      "C:/outside/secret.png",     // drive and root
      "c:secret.png",              // drive without root
      "\\\\server\\share\\a.png",  // network share
      "//server/share/a.png",
      "../../outside/secret.png",  // parent parts
      "entry_cards/../../../outside/secret.png",
      "..\\outside\\secret.png",
      "link/secret.png",            // a link out of the root
      std::string("ok.png\0x", 8),  // an embedded NUL
  };
  for (const std::string& name : names) {
    const fs::path result = _asset_path(roots, name);
    EXPECT_EQ(result, REFUSED_ASSET_PATH) << name;
    EXPECT_FALSE(fs::exists(result)) << name;
  }
  EXPECT_TRUE(is_confined_image_name("a/./b.png"));
  EXPECT_TRUE(is_confined_image_name("..png"));
  EXPECT_EQ(_asset_path(roots, "ok.png"), program_root() / "ok.png");
}

TEST_F(EntryFolders, ALinkOutOfOneRootDoesNotHideTheImageOfTheNext) {
  CatalogFolders::put(folders_.root() / "outside" / "a.png", "png");
  CatalogFolders::put(program_root() / "cards" / "a.png", "png");
  fs::create_directories(user_root());
  // The image exists through this link but resolves into "outside", so the first root is passed
  // over and the search goes on to the program root.
  fs::create_symlink(folders_.root() / "outside", user_root() / "cards");
  EXPECT_EQ(_asset_path(_asset_roots(places_, folders_.user_catalog()), "cards/a.png"),
            program_root() / "cards" / "a.png");
}

}  // namespace
}  // namespace velmar::catalog
