#pragma once

// Small helpers that build the main window's controls in one way.

#include <string>
#include <vector>

#include "tk/value.h"
#include "tk/variable.h"
#include "tk/widget.h"

namespace velmar {

/// A two-sided padding value ("-padx"/"-pady" {before after}).
tk::Value pad_pair(int before, int after);

/// The texts of any range of text-like items as a Tcl list, for a combobox's "-values".
template <typename Items>
tk::Value values_of(const Items& items) {
  tk::Value::List list;
  for (const auto& item : items) list.emplace_back(std::string(item));
  return tk::Value::list(std::move(list));
}

/// The first texts of a range of pairs (label, value) as a Tcl list.
template <typename Pairs>
tk::Value labels_of(const Pairs& pairs) {
  tk::Value::List list;
  for (const auto& pair : pairs) list.emplace_back(std::string(pair.first));
  return tk::Value::list(std::move(list));
}

/// A two-column form in `parent`: captions in column 0, controls in column 1, both
/// with 8 pixels at the sides and `pady` above and below.
struct FormGrid {
  tk::Widget& parent;
  int pady;

  /// Places the caption `text` in `row`.
  void caption(int row, const char* text) const;
  /// The grid options of the control cell of `row`.
  tk::Options cell(int row, const char* sticky) const;
};

/// The options of a read-only combo box choosing `var` among `values`, with `extra`
/// options after those.
tk::Options choice_box(const tk::StringVar& var, tk::Value values, tk::Options extra = {});

/// The options of a spin box of whole numbers from `low` to `high` bound to `var`.
tk::Options number_box(const tk::IntVar& var, int low, int high, int width);

/// The inset of the rounded field panels around the text views.
inline constexpr int FIELD_PANEL_INSET = 4;

/// The options of a flat text field in the field colours, without border or focus ring
/// (the rounded panel around it is the frame): `options` (size, wrap, state...) first.
tk::Options field_text(tk::Options options);

/// Lets `text` fill `inner` (row 0, column 0, which get all the room) with the vertical
/// scroll bar `bar` beside it in column 1, the two wired both ways.
void fill_with_scrolled_text(tk::Frame& inner, tk::Text& text, tk::TtkScrollbar& bar);

}  // namespace velmar
