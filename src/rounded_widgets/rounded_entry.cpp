/*
 * Places a flat text entry in a canvas window item and draws a rounded field behind it.
 * Construction draws nothing: the <Configure> binding or a palette change leads to redraw, which
 * replaces the field and fits the entry to the canvas. The entry's scroll callback and the focus
 * flag together decide when the view jumps to the end of the text.
 */
#include "rounded_widgets/rounded_entry.h"

#include <algorithm>
#include <cstdlib>

#include "rounded_widgets/rounded_shape.h"

namespace velmar {

namespace {

// Tk reports a 1 by 1 canvas until it has been laid out, so redraw raises the size to these
// floors. With the margins they leave the entry 40 - 20 = 20 by 28 - 8 = 20 pixels.
constexpr int kMinWidth = 40;
constexpr int kMinHeight = 28;
constexpr int kMarginX = 10;
constexpr int kMarginY = 4;
constexpr const char* kTag = "field";

}  // namespace

RoundedEntry::RoundedEntry(tk::Widget& parent, const tk::Variable& textvariable, int height,
                           int radius)
    : RoundedEntry(parent, textvariable, height, radius, parent.cget("-background").str()) {}

// Members are initialised in declaration order: fill_ has its default before entry_ reads it, and
// entry_ exists before window_ asks for its path.
RoundedEntry::RoundedEntry(tk::Widget& parent, const tk::Variable& textvariable, int height,
                           int radius, const std::string& parent_bg)
    : tk::Canvas(parent, {{"-height", height},
                          {"-background", parent_bg},
                          {"-highlightthickness", 0},
                          {"-bd", 0}}),
      radius_(radius),
      parent_bg_(parent_bg),
      entry_(*this, {{"-textvariable", textvariable.name()},
                     {"-relief", "flat"},
                     {"-bd", 0},
                     {"-highlightthickness", 0},
                     {"-background", fill_},
                     {"-foreground", "#f4f6f8"},
                     {"-insertbackground", "#ffffff"},
                     {"-font", tk::Value::list({"Microsoft YaHei UI", 10})}}),
      window_(
          create("window", {kMarginX, kMarginY}, {{"-window", entry_.path()}, {"-anchor", "nw"}})) {
  bind("<Configure>", [this] { redraw(); });
  // A path longer than the field shows its end (the folder's name) while the user is not
  // typing in it; the entry reports every change of its view here.
  entry_.configure({{"-xscrollcommand", entry_.command_with_args([this](const auto& args) {
                       show_end_unless_typing(args);
                       return tk::Value();
                     })}});
  entry_.bind(
      "<FocusIn>", [this] { typing_ = true; }, tk::BindMode::add);
  entry_.bind(
      "<FocusOut>",
      [this] {
        typing_ = false;
        entry_.call({"xview", "moveto", 1.0});
      },
      tk::BindMode::add);
}

void RoundedEntry::show_end_unless_typing(const std::vector<std::string>& view) {
  // A last fraction of 1.0 means the end is in view. {"0.0", "0.6"} scrolls on, {"0.4", "1.0"}
  // returns, which also stops the callback that the scroll itself sets off from scrolling again.
  if (typing_ || view.size() < 2 || std::strtod(view[1].c_str(), nullptr) >= 1.0) return;
  entry_.call({"xview", "moveto", 1.0});
}

void RoundedEntry::set_palette(const std::string& parent_bg, const std::string& fill,
                               const std::string& border, const std::string& text,
                               const std::string& insert) {
  parent_bg_ = parent_bg;
  fill_ = fill;
  border_ = border;
  configure({{"-background", parent_bg_}});
  entry_.configure({{"-background", fill_}, {"-foreground", text}, {"-insertbackground", insert}});
  redraw();
}

void RoundedEntry::redraw() {
  const int w = std::max(kMinWidth, winfo_width());
  const int h = std::max(kMinHeight, winfo_height());
  // Deleting by tag spares the window item, so window_ stays valid across redraws.
  delete_items(kTag);
  create_rounded(*this, 1, 1, w - 1, h - 1, radius_,
                 {{"-fill", fill_}, {"-outline", border_}, {"-width", 1}, {"-tags", kTag}});
  // A new canvas item goes to the top of the stacking order, so the field has to be put below the
  // window item each time.
  call({"lower", kTag});
  itemconfigure(window_, {{"-width", std::max(1, w - 2 * kMarginX)},
                          {"-height", std::max(1, h - 2 * kMarginY)}});
}

}  // namespace velmar
