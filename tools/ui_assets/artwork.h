#pragma once

// The pictures the program folder ships in "ui_assets": one card picture per home entry, one
// per image-to-image category (its category and playbook cards), the sidebar's slogan in
// both themes and the header icon. No file lies where a style's reference picture is read. Shapes are drawn from SVG (libvips'
// svgload through librsvg), texts with libvips' text operation (pango and fontconfig) in the
// CJK face. Every picture is RGBA with a transparent surround, so it sits on the page's own
// background in either theme.

#include <string>
#include <vector>

#include "catalog/tables.h"

namespace velmar::ui_assets {

/// The picture box of a home card (the card less 2 px at each edge): the card picture's size,
/// so that the card shows it unscaled.
inline constexpr int kCardWidth = 376;
inline constexpr int kCardHeight = 151;
/// The side of a category's square card picture: the box a playbook card fits its picture
/// into (a category card shows it smaller).
inline constexpr int kCategoryPictureSide = 262;
/// The box the sidebar fits its slogan into.
inline constexpr int kSloganWidth = 148;
inline constexpr int kSloganHeight = 170;
/// The header icon: square, as high as the box the header fits it into (36 x 30).
inline constexpr int kIconSize = 30;

/// One file of "ui_assets": its path relative to that folder and its PNG bytes.
struct AssetFile {
  std::string name;
  std::string png;
};

/// The card picture of a home entry: its title and subtitle on a face tinted by the entry's
/// key, with a drawing for the key. The outermost pixel ring is a frame that the light
/// theme's 1-px trim removes; the face reads on the dark and on the light page.
std::string entry_card_png(const catalog::EntryRow& entry);

/// The square card picture of an image-to-image category: a face tinted for the category's
/// key with a drawing for it, no text (the cards write the names beside or above it).
std::string category_card_png(const catalog::EntryRow& category);

/// The sidebar's slogan, drawn for the light sidebar when `light`, else for the dark one.
std::string sidebar_slogan_png(bool light);

/// The header's icon.
std::string header_icon_png();

/// Every file of "ui_assets": each card picture of the default catalog of `tables` and
/// `fixed` ("entry_cards/<key>.png" of a home entry, "img2img_thumbs/<key>.png" of a
/// category or of a free mock-up tool), the two slogans and the header icon. Throws
/// std::runtime_error for a card picture of another form or of a key no table has.
std::vector<AssetFile> ui_asset_files(const catalog::EntryTables& tables,
                                      const catalog::FixedTables& fixed);

/// Every text the pictures of `entries` write, for the check of the face.
std::vector<std::string> ui_asset_texts(const std::vector<catalog::EntryRow>& entries);

}  // namespace velmar::ui_assets
