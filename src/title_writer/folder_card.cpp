/*
 * Assembles a folder card inside a rounded panel and wires its two buttons. The card keeps no path
 * of its own: the entry is tied to the caller's variable, so typed text and a folder set by the
 * browse callback meet there, and the open button reads it from there.
 */
#include "title_writer/folder_card.h"

namespace velmar {

namespace {

// Built as a Tcl list so that the family name, which contains blanks, stays one element.
tk::Value font(int size, bool bold = false) {
  if (bold) return tk::Value::list({"Microsoft YaHei UI", size, "bold"});
  return tk::Value::list({"Microsoft YaHei UI", size});
}

}  // namespace

// Members are initialised in the order the class declares them; the button frame has to precede
// the two buttons, which are created inside it.
FolderCard::FolderCard(tk::Widget& parent, int column, const std::string& title,
                       const std::string& hint, tk::StringVar& variable,
                       std::function<void()> browse, std::function<void(const std::string&)> open)
    : RoundedPanel(parent, 190, "#292929", "#414141", 12, 8),
      title_label_(inner(), {{"-text", "▰  " + title},
                             {"-background", "#292929"},
                             {"-foreground", "#d96f3f"},
                             {"-font", font(11, true)}}),
      hint_label_(inner(), {{"-text", hint},
                            {"-background", "#292929"},
                            {"-foreground", "#929292"},
                            {"-font", font(9)}}),
      entry_(inner(), {{"-textvariable", variable.name()}}),
      buttons_(inner(), {{"-background", "#292929"}}),
      browse_(buttons_, {{"-text", "浏览"}, {"-style", "Accent.TButton"}}),
      open_(buttons_, {{"-text", "打开文件夹"}, {"-style", "Accent.TButton"}}) {
  grid({{"-row", 0},
        {"-column", column},
        {"-sticky", "nsew"},
        {"-padx", column == 0 ? tk::Value::list({0, 6}) : tk::Value::list({6, 0})}});
  // Gives the spare width to the only column, which lets the path field stretch with the card.
  inner().grid_columnconfigure(0, {{"-weight", 1}});
  title_label_.grid({{"-row", 0},
                     {"-column", 0},
                     {"-sticky", "w"},
                     {"-padx", 14},
                     {"-pady", tk::Value::list({12, 3})}});
  hint_label_.grid({{"-row", 1}, {"-column", 0}, {"-sticky", "w"}, {"-padx", 14}});
  entry_.grid({{"-row", 2},
               {"-column", 0},
               {"-sticky", "ew"},
               {"-padx", 2},
               {"-pady", tk::Value::list({10, 8})}});
  buttons_.grid({{"-row", 3},
                 {"-column", 0},
                 {"-sticky", "w"},
                 {"-padx", 2},
                 {"-pady", tk::Value::list({0, 2})}});
  browse_.configure({{"-command", browse_.command(std::move(browse))}});
  browse_.pack({{"-side", "left"}});
  // The variable is captured by reference and must outlive the button. Its text is passed on as it
  // stands, outer blanks included, so trimming and checking are left to the callback.
  open_.configure(
      {{"-command", open_.command([&variable, open = std::move(open)] { open(variable.get()); })}});
  open_.pack({{"-side", "left"}, {"-padx", 8}});
}

}  // namespace velmar
