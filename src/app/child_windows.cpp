/*
 * Builds the application's child windows and keeps their colours in step with the theme.
 * _show_text_window creates and owns a window, and _prepare_child_window gives it the shared look
 * and queues a repaint for when the event loop is idle. That repaint goes through
 * _apply_theme_to_child_windows, which hands each Toplevel directly under the main window to the
 * recursive repaint_widget_tree.
 */
#include "app/child_windows.h"

#include <algorithm>

#include "app/product_image_app.h"
#include "records/settings_file.h"

namespace velmar {

void repaint_widget_tree(tk::Interp& interp, const std::string& path, const Palette& p,
                         const std::string& ui_theme) {
  // The colouring and the descent have separate try blocks, so a widget that rejects an option
  // still has its children visited.
  try {
    const std::string cls = interp.call({"winfo", "class", path}).str();
    tk::Options options;
    if (cls == "Text" || cls == "Listbox" || cls == "Entry" || cls == "Spinbox") {
      options = {{"-background", p.field},
                 {"-foreground", p.text},
                 {"-insertbackground", insert_color_for(ui_theme)},
                 {"-selectbackground", p.select},
                 {"-selectforeground", std::string(SELECT_TEXT_COLOR)}};
    } else if (cls == "Canvas" || cls == "Frame" || cls == "Labelframe" || cls == "Toplevel") {
      options = {{"-background", p.panel}};
    } else if (cls == "Label") {
      options = {{"-background", p.panel}, {"-foreground", p.text}};
    }
    // Themed classes such as TFrame match no branch and leave the options empty; configure without
    // options would only query the widget.
    if (!options.empty()) interp.call({path, "configure"}, options);
  } catch (const tk::TclError&) {
  }
  try {
    for (const std::string& child : interp.call({"winfo", "children", path}).as_strings()) {
      repaint_widget_tree(interp, child, p, ui_theme);
    }
  } catch (const tk::TclError&) {
  }
}

void ProductImageApp::_apply_theme_to_child_windows(const std::optional<Palette>& palette) {
  // No palette, or an empty one, means the palette of the current look.
  const Palette p = palette && *palette != Palette{} ? *palette : _theme_palette();
  tk::Interp& in = interp();
  try {
    for (const std::string& child : in.call({"winfo", "children", path()}).as_strings()) {
      // Only direct Toplevel children start a walk, which leaves the main window's own widgets
      // alone. A Toplevel nested in another one is reached by the recursion.
      if (in.call({"winfo", "class", child}).str() == "Toplevel")
        repaint_widget_tree(in, child, p, ui_theme);
    }
  } catch (const tk::TclError&) {
  }
}

Palette ProductImageApp::_prepare_child_window(tk::Toplevel& win, const std::string& title,
                                               const std::string& geometry,
                                               std::pair<int, int> minsize) {
  const Palette p = _theme_palette();
  win.title(title);
  win.geometry(geometry);
  win.minsize(minsize.first, minsize.second);
  win.transient(*this);
  win.configure({{"-background", p.panel}});
  try {
    if (_app_icon_photo) win.iconphoto(false, {&*_app_icon_photo});
  } catch (const tk::TclError&) {
    // A window without the program icon works the same.
  }
  // Runs after the caller has filled the window, so widgets added later in the same handler are
  // coloured too. The palette is looked up again at that time, which picks up a theme change made
  // in between.
  win.after_idle([this] { _apply_theme_to_child_windows(_theme_palette()); });
  return p;
}

TextWindow& ProductImageApp::_show_text_window(const std::string& title, const std::string& content,
                                               bool readonly) {
  // Closed windows are released here, before a new one is added, so a reference returned earlier
  // may dangle once its window has been closed.
  drop_closed_child_windows();
  auto owned = std::make_unique<TextWindow>(*this);
  // Taken before the move below; moving the unique_ptr leaves the window at the same address.
  TextWindow& win = *owned;
  child_windows_.push_back(std::move(owned));
  const Palette p = _prepare_child_window(win, title, "760x560", {600, 420});
  win.text = std::make_unique<tk::Text>(
      win, tk::Options{{"-wrap", "word"},
                       {"-background", p.field},
                       {"-foreground", p.text},
                       {"-insertbackground", insert_color_for(ui_theme)},
                       {"-selectbackground", p.select},
                       {"-selectforeground", std::string(SELECT_TEXT_COLOR)},
                       {"-relief", "flat"},
                       {"-borderwidth", 0}});
  win.text->pack({{"-fill", "both"}, {"-expand", true}, {"-padx", 10}, {"-pady", 10}});
  win.text->insert("1.0", content);
  // Must follow the insert, because a disabled Tk text widget ignores insertions.
  if (readonly) win.text->configure({{"-state", "disabled"}});
  return win;
}

void ProductImageApp::drop_closed_child_windows() {
  std::erase_if(child_windows_, [](const std::unique_ptr<tk::Toplevel>& w) { return !w->alive(); });
}

}  // namespace velmar
