#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tk/value.h"
#include "tk/variable.h"
#include "tk/widget.h"
#include "visual_workspace/rounded_panel.h"

namespace velmar {

class ProductImageApp;

/// A two-sided padding value ("-padx"/"-pady" {before after}).
tk::Value pad_pair(int before, int after);

/// The texts `items` as a Tcl list, for a combobox's "-values".
tk::Value values_of(const std::vector<std::string>& items);

/// The same for any range of text-like items.
template <typename Items>
tk::Value values_of(const Items& items) {
  tk::Value::List list;
  for (const auto& item : items) list.emplace_back(std::string(item));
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

/// A read-only combo box under `parent` choosing `var` among `values`, with `extra`
/// options after those.
std::unique_ptr<tk::Combobox> make_choice_box(tk::Widget& parent, const tk::StringVar& var,
                                              tk::Value values, tk::Options extra = {});

/// A rounded panel in the field colours under `parent` (`height` pixels high, insets 4),
/// repainted with every palette the app switches to.
std::unique_ptr<RoundedPanel> make_field_panel(ProductImageApp& app, tk::Widget& parent,
                                               int height);

/// A flat text field in the field colours filling `inner` (which gives it all its
/// room), without border or focus ring (the rounded panel around it is the frame), with
/// `options` (size, wrap, state...) before the colours.
std::unique_ptr<tk::Text> make_field_text(tk::Frame& inner, tk::Options options);

/// A vertical scrollbar beside `text` (column 1 of its frame), wired both ways.
std::unique_ptr<tk::TtkScrollbar> attach_text_scrollbar(tk::Frame& inner, tk::Text& text);

}  // namespace velmar
