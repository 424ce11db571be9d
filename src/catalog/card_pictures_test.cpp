// The card pictures of a catalog: which paths a card shows, and that the build ships a file
// for every one of the built-in catalog while never shipping a style's reference picture.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalog/default_catalog.h"

#ifndef VELMAR_UI_ASSETS_DIR
#error "VELMAR_UI_ASSETS_DIR names the build's ui_assets folder (empty in a sanitizer build)"
#endif

namespace velmar::catalog {
namespace {

namespace fs = std::filesystem;

// The picture "c.png" stands on the category, a style and a playbook, yet is expected once. The
// reference picture must be missing even where a playbook uses it as its own image, and the home
// entry without an image adds nothing.
TEST(CardPictures, EveryCardPathOnceAndNoStyleReference) {
  const EntryCatalog document = parse_catalog_text(R"({
    "version": 1,
    "home": [{"id": "a", "image": "entry_cards/a.png"}, {"id": "b"}],
    "categories": [{
      "id": "c", "image": "img2img_thumbs/c.png",
      "playbooks": [
        {"name": "own", "image": "img2img_thumbs/other.png",
         "styles": [{"name": "s1", "image": "img2img_thumbs/c.png"},
                    {"name": "s2", "image": "tertiary/iron_art/x/reference.png"}]},
        {"name": "art", "image": "tertiary/iron_art/x/reference.png", "styles": []},
        {"name": "plain", "image": "img2img_thumbs/c.png"}]}]
  })");
  // The comparison is ordered, so it also fixes the sequence: home pictures first, then the
  // category's, then the playbook's.
  EXPECT_EQ(card_picture_paths(document),
            (std::vector<std::string>{"entry_cards/a.png", "img2img_thumbs/c.png",
                                      "img2img_thumbs/other.png"}));
}

TEST(CardPictures, TheBuildShipsEveryCardPictureOfTheBuiltInCatalogAndNoStyleReference) {
  const EntryCatalog document = build_default_entry_catalog(builtin_entry_tables(), fixed_tables());
  const fs::path shipped = VELMAR_UI_ASSETS_DIR;
  // Skips before any check, since without the folder each card picture would be reported as
  // missing.
  if (shipped.empty()) GTEST_SKIP() << "a sanitizer build makes no ui_assets folder";
  const std::vector<std::string> cards = card_picture_paths(document);
  EXPECT_EQ(cards.size(), 6u + 16u) << "six home cards and one picture per category";
  for (const std::string& path : cards) {
    EXPECT_TRUE(fs::is_regular_file(shipped / path)) << path;
  }

  // Counted so that the absence check below cannot pass merely because no style was examined.
  int references = 0;
  for (const Json& category : document["categories"]) {
    for (const Json& playbook : category["playbooks"]) {
      for (const Json& style : playbook["styles"]) {
        const std::string image = style["image"].get<std::string>();
        // A style that reuses its category's picture names a card picture, which has to be
        // shipped; only a differing path counts as a reference.
        if (image == category["image"]) continue;
        ++references;
        EXPECT_FALSE(fs::exists(shipped / image)) << "a run would send it as the reference: "
                                                  << image;
      }
    }
  }
  EXPECT_EQ(references, 5) << "the iron-art styles name their own pictures";
}

}  // namespace
}  // namespace velmar::catalog
