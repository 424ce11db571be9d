#pragma once

// The default entry catalog document: the complete, editable catalog that corresponds to
// the entry tables, from which a catalog editor starts. Nothing in the program writes it.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/document.h"
#include "catalog/tables.h"

namespace velmar::catalog {

/// The generic style names of a category that GENERIC_TERTIARY_STYLES does not list.
inline constexpr std::array<std::string_view, 5> DEFAULT_GENERIC_STYLE_NAMES = {
    "经典风格", "简约风格", "写实风格", "创意风格", "高级风格"};

/// A new document {"version": 1, "home", "categories"} built from `tables` and `fixed`:
/// one home entry per METHODS row (image "entry_cards/<key>.png", its category id or ""),
/// one category per IMG2IMG_METHODS row (image "img2img_thumbs/<key>.png") whose playbooks
/// are the custom playbook (one custom style) and then the table's playbooks: the iron-art
/// playbook of "图案裂变" with IRON_ART_STYLES, every other one with a custom style and one
/// generated style per generic style name. Playbook images come from PLAYBOOK_ART_OVERRIDES
/// (by name, in any category), else the category image. No flags, "prompts" or
/// "reference_enabled". Reads only its arguments.
EntryCatalog build_default_entry_catalog(const EntryTables& tables, const FixedTables& fixed);

/// Every picture a card of `document` shows (home entries, categories, playbooks, styles),
/// each once, in the order first met, without the styles' reference pictures: a style image
/// other than its category's image is the picture a run sends as the style's reference, so
/// it is never a card picture, even where a playbook card names it too. Items or images that
/// are missing are skipped.
std::vector<std::string> card_picture_paths(const EntryCatalog& document);

}  // namespace velmar::catalog
