#pragma once

#include <string>
#include <vector>

#include "tk/variable.h"
#include "tk/widget.h"

namespace velmar {

/// A borderless single-line entry on a rounded field drawn on a canvas; the corners
/// outside the field show the colour of the card it stands on (the parent's background
/// at construction). The field is drawn anew at every <Configure> of the canvas and at
/// every set_palette; the text lives only in the bound text variable.
class RoundedEntry : public tk::Canvas {
 public:
  /// `parent` must have a `-background` option (the toolkit's error otherwise).
  RoundedEntry(tk::Widget& parent, const tk::Variable& textvariable, int height = 36,
               int radius = 7);

  /// New colours: `parent_bg` outside the field, `fill` for the field and the entry,
  /// `border` for the field's outline, `text` and `insert` for the entry's text and
  /// insertion cursor; redraws. The text and its variable stay.
  void set_palette(const std::string& parent_bg, const std::string& fill, const std::string& border,
                   const std::string& text, const std::string& insert);

  tk::Entry& entry() { return entry_; }
  /// The id of the canvas window item that holds the entry.
  int window() const { return window_; }
  int radius() const { return radius_; }
  const std::string& parent_bg() const { return parent_bg_; }
  const std::string& fill() const { return fill_; }
  const std::string& border() const { return border_; }

 private:
  RoundedEntry(tk::Widget& parent, const tk::Variable& textvariable, int height, int radius,
               const std::string& parent_bg);

  /// Scrolls the entry to the end of its text when `view` (its "first last" fractions)
  /// hides the end and the entry does not have the keyboard focus.
  void show_end_unless_typing(const std::vector<std::string>& view);

  /// Draws the field at the canvas's current size and resizes the entry.
  void redraw();

  int radius_;
  std::string parent_bg_;
  std::string fill_ = "#1d1d1d";
  std::string border_ = "#4a4a4a";
  tk::Entry entry_;
  int window_;
  /// Whether the entry has the keyboard focus (its view then follows the cursor).
  bool typing_ = false;
};

}  // namespace velmar
