#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tk/event.h"
#include "tk/interp.h"
#include "tk/timer.h"
#include "tk/value.h"

namespace velmar::tk {

class PhotoImage;

/// A handle on one Tk widget by its path name. An owning handle (the default for a
/// widget it creates) destroys the Tk widget when it ends; either side may go first.
/// Callbacks made through a widget (bindings, commands) are freed when the Tk widget is
/// destroyed, and its timers are cancelled then and when the handle ends. Derive page
/// and window classes from Frame, Toplevel or Root; handles are neither copied
/// nor moved, so callbacks may capture `this`.
class Widget : public TimerOwner {
 public:
  /// A handle on an existing widget that never destroys it.
  static std::unique_ptr<Widget> reference(Interp& interp, const std::string& path);

  ~Widget() override;

  const std::string& path() const { return path_; }
  /// Whether the Tk widget still exists.
  bool alive() const;
  bool owns() const { return owning_; }
  /// Leaves the Tk widget alive when this handle ends.
  void detach() { owning_ = false; }

  /// Runs the widget command: path, then `words`.
  Result call(std::initializer_list<Value> words);
  Result call(std::vector<Value> words, const Options& options);

  Widget& configure(const Options& options);
  Result cget(const std::string& option);

  // Geometry managers.
  Widget& pack(const Options& options = {});
  Widget& grid(const Options& options = {});
  Widget& place(const Options& options = {});
  void pack_forget();
  /// Takes the widget out of its grid and keeps its grid options for a later grid().
  void grid_remove();
  void grid_forget();
  void place_forget();
  void grid_columnconfigure(int index, const Options& options);
  void grid_rowconfigure(int index, const Options& options);
  void grid_propagate(bool on);
  void pack_propagate(bool on);

  // Window information.
  int winfo_width();
  int winfo_height();
  int winfo_reqwidth();
  int winfo_reqheight();
  int winfo_x();
  int winfo_y();
  int winfo_rootx();
  int winfo_rooty();
  int winfo_screenwidth();
  int winfo_screenheight();
  int winfo_pointerx();
  int winfo_pointery();
  bool winfo_ismapped();
  bool winfo_viewable();
  bool winfo_exists();
  /// The platform window id.
  std::int64_t winfo_id();
  std::string winfo_class();
  std::string winfo_toplevel();
  std::vector<std::string> winfo_children();

  void destroy();
  void focus_set();
  void focus_force();
  void lift();
  void lower();

  // Event bindings. `handler` takes (const Event&) or nothing and returns void or
  // EventResult (EventResult::stop ends the event like Tk's "break").
  template <typename F>
  void bind(const std::string& sequence, F&& handler, BindMode mode = BindMode::replace) {
    bind_handler(path_, sequence, event_handler(std::forward<F>(handler)), mode);
  }
  /// Binds on a binding tag (a widget class such as "TCombobox", or any tag); the
  /// callback is owned by this widget and removed from the tag when it goes.
  template <typename F>
  void bind_class(const std::string& tag, const std::string& sequence, F&& handler,
                  BindMode mode = BindMode::replace) {
    bind_handler(tag, sequence, event_handler(std::forward<F>(handler)), mode);
  }
  template <typename F>
  void bind_all(const std::string& sequence, F&& handler, BindMode mode = BindMode::replace) {
    bind_handler("all", sequence, event_handler(std::forward<F>(handler)), mode);
  }
  /// Removes this widget's own binding of `sequence`.
  void unbind(const std::string& sequence);
  std::vector<std::string> bindtags();
  void bindtags(const std::vector<std::string>& tags);
  /// Generates an event (processed at once), e.g. event_generate("<<Changed>>").
  void event_generate(const std::string& sequence, const Options& options = {});
  /// Defines the virtual event `virtual_event` as the given physical sequences.
  void event_add(const std::string& virtual_event, const std::vector<std::string>& sequences);

  /// A Tcl command running `fn`, freed with this widget; use as a -command value.
  std::string command(std::function<void()> fn);
  /// The same with the command's arguments (e.g. a scroll command's "moveto 0.5").
  std::string command_with_args(CommandFn fn);

  /// Creates a child widget W(*this, args...) owned by this handle (for widgets that
  /// no other code touches).
  template <typename W, typename... A>
  W& child(A&&... args) {
    auto made = std::make_unique<W>(*this, std::forward<A>(args)...);
    W& ref = *made;
    children_.push_back(std::move(made));
    return ref;
  }

  /// The same for the common case of options only: child<Label>({{"-text", "x"}}).
  template <typename W>
  W& child(const Options& options) {
    return child<W, const Options&>(options);
  }

  /// A fresh path name for a child of this widget, e.g. ".frame3.label7". The widgets made
  /// through this binding give their number back once they are gone, so that a later child
  /// of the same kind takes the same name again.
  std::string child_path(std::string_view kind);

  /// Internal: binds `handler` on `tag` and records the callback under this widget.
  void bind_handler(const std::string& tag, const std::string& sequence, EventHandler handler,
                    BindMode mode);
  /// Internal: a binding script calling a new event command owned by this widget; the
  /// command is recorded under `key` (replaced when `replace`).
  std::string event_script(const std::string& key, EventHandler handler, bool replace);

 protected:
  /// Creates a new widget `create_command` (e.g. "label", "ttk::combobox") under `parent`.
  Widget(Widget& parent, std::string_view create_command, const Options& options);
  /// Attaches to the existing widget `path`.
  Widget(Interp& interp, std::string path, bool owning);

 private:
  void attach();
  int winfo_int(const char* what);
  /// The number of a new child of `kind`: the smallest given back, else the next unused.
  int take_child_number(const std::string& kind);
  /// The path of this widget's child of `kind` numbered `number`.
  std::string child_path_of(std::string_view kind, int number) const;

  std::string path_;
  bool owning_;
  std::shared_ptr<detail::WidgetLife> life_;
  std::vector<std::unique_ptr<Widget>> children_;
};

/// A widget made by any Tk creation command not covered by a class below.
class GenericWidget : public Widget {
 public:
  GenericWidget(Widget& parent, std::string_view create_command, const Options& options = {})
      : Widget(parent, create_command, options) {}
};

/// Window-manager operations shared by the root window and toplevel windows.
class TopWindow : public Widget {
 public:
  void title(const std::string& text);
  std::string title();
  /// Sets the geometry text "WxH+X+Y" (or "+X+Y", "WxH").
  void geometry(const std::string& spec);
  std::string geometry();
  void minsize(int width, int height);
  void maxsize(int width, int height);
  void resizable(bool width, bool height);
  /// Borderless mode: no window-manager frame.
  void overrideredirect(bool on);
  bool overrideredirect();
  /// wm attributes, e.g. {{"-topmost", true}, {"-alpha", 0.9}}.
  void attributes(const Options& options);
  Result attribute(const std::string& name);
  void iconphoto(bool for_later_windows, const std::vector<const PhotoImage*>& images);
  /// "normal", "iconic", "withdrawn", "zoomed" (where supported).
  std::string state();
  void state(const std::string& new_state);
  void withdraw();
  void deiconify();
  void iconify();
  void transient(const Widget& master);
  /// Runs `fn` for a window-manager protocol such as "WM_DELETE_WINDOW".
  void protocol(const std::string& name, std::function<void()> fn);
  /// Any other wm subcommand: wm <sub> path args...
  Result wm(const std::string& subcommand, std::vector<Value> args = {});

 protected:
  using Widget::Widget;
};

/// The root window "." of an interpreter; derive the application's main window from
/// it. It destroys "." when it ends, which ends the event loop.
class Root : public TopWindow {
 public:
  explicit Root(Interp& interp);
};

/// A toplevel window (also a borderless one after overrideredirect(true)).
class Toplevel : public TopWindow {
 public:
  explicit Toplevel(Widget& parent, const Options& options = {});
};

/// A toplevel window without a window-manager frame (override-redirect from the start).
class BorderlessWindow : public Toplevel {
 public:
  explicit BorderlessWindow(Widget& parent, const Options& options = {});
};

/// Shared text operations of entry-like widgets.
class EntryBase : public Widget {
 public:
  std::string get();
  void insert(const Value& index, const std::string& text);
  void erase(const Value& first, const Value& last = "end");
  /// Replaces the whole text.
  void set_text(const std::string& text);

 protected:
  using Widget::Widget;
};

/// The classic frame container.
class Frame : public Widget {
 public:
  explicit Frame(Widget& parent, const Options& options = {});
};
/// The classic label.
class Label : public Widget {
 public:
  explicit Label(Widget& parent, const Options& options = {});
};
/// The classic push button.
class Button : public Widget {
 public:
  explicit Button(Widget& parent, const Options& options = {});
  void invoke();
};
/// The classic check button.
class Checkbutton : public Widget {
 public:
  explicit Checkbutton(Widget& parent, const Options& options = {});
  void invoke();
  void select();
  void deselect();
};
/// The classic one-line entry.
class Entry : public EntryBase {
 public:
  explicit Entry(Widget& parent, const Options& options = {});
};
/// The classic spin box.
class Spinbox : public EntryBase {
 public:
  explicit Spinbox(Widget& parent, const Options& options = {});
};
/// The classic scroll bar.
class Scrollbar : public Widget {
 public:
  explicit Scrollbar(Widget& parent, const Options& options = {});
};

/// The multi-line text widget.
class Text : public Widget {
 public:
  explicit Text(Widget& parent, const Options& options = {});
  void insert(const Value& index, const std::string& text,
              const std::vector<std::string>& tags = {});
  std::string get(const Value& first = "1.0", const Value& last = "end-1c");
  void erase(const Value& first, const Value& last = "end");
  void see(const Value& index);
};

/// The drawing canvas; items are addressed by id or tag.
class Canvas : public Widget {
 public:
  explicit Canvas(Widget& parent, const Options& options = {});
  /// Creates an item ("polygon", "text", "window", "image", "rectangle", "line", "oval").
  int create(const std::string& type, const std::vector<double>& coords,
             const Options& options = {});
  void delete_items(const Value& tag_or_id);
  void itemconfigure(const Value& tag_or_id, const Options& options);
  Result itemcget(const Value& tag_or_id, const std::string& option);
  void coords(const Value& tag_or_id, const std::vector<double>& coords);
  std::vector<double> coords(const Value& tag_or_id);
  void move(const Value& tag_or_id, double dx, double dy);
  /// Bounding box x1, y1, x2, y2 of the items; empty when none.
  std::vector<int> bbox(const Value& tag_or_id);
  std::vector<int> find_withtag(const Value& tag_or_id);
  /// Binds an event on canvas items.
  template <typename F>
  void tag_bind(const Value& tag_or_id, const std::string& sequence, F&& handler,
                BindMode mode = BindMode::replace) {
    tag_bind_handler(tag_or_id, sequence, event_handler(std::forward<F>(handler)), mode);
  }
  void tag_bind_handler(const Value& tag_or_id, const std::string& sequence, EventHandler handler,
                        BindMode mode);
};

// Themed (ttk) widgets.

/// The themed frame.
class TtkFrame : public Widget {
 public:
  explicit TtkFrame(Widget& parent, const Options& options = {});
};
/// The themed label.
class TtkLabel : public Widget {
 public:
  explicit TtkLabel(Widget& parent, const Options& options = {});
};
/// The themed push button.
class TtkButton : public Widget {
 public:
  explicit TtkButton(Widget& parent, const Options& options = {});
  void invoke();
};
/// The themed check button.
class TtkCheckbutton : public Widget {
 public:
  explicit TtkCheckbutton(Widget& parent, const Options& options = {});
  void invoke();
};
/// The themed entry.
class TtkEntry : public EntryBase {
 public:
  explicit TtkEntry(Widget& parent, const Options& options = {});
};
/// The themed spin box.
class TtkSpinbox : public EntryBase {
 public:
  explicit TtkSpinbox(Widget& parent, const Options& options = {});
  void set(const Value& value);
};
/// The themed combo box.
class Combobox : public EntryBase {
 public:
  explicit Combobox(Widget& parent, const Options& options = {});
  /// Index of the current value in -values, or -1.
  int current();
  void current(int index);
  void set(const std::string& value);
};
/// The themed progress bar.
class Progressbar : public Widget {
 public:
  explicit Progressbar(Widget& parent, const Options& options = {});
};
/// The themed scroll bar.
class TtkScrollbar : public Widget {
 public:
  explicit TtkScrollbar(Widget& parent, const Options& options = {});
};
/// The themed label frame.
class Labelframe : public Widget {
 public:
  explicit Labelframe(Widget& parent, const Options& options = {});
};
/// The themed separator line.
class Separator : public Widget {
 public:
  explicit Separator(Widget& parent, const Options& options = {});
};
/// The themed tree / table view.
class Treeview : public Widget {
 public:
  explicit Treeview(Widget& parent, const Options& options = {});
  /// Inserts an item under `parent_item` ("" for the top) at `index`; returns its id.
  std::string insert(const std::string& parent_item, const Value& index,
                     const Options& options = {});
  void delete_items(const std::vector<std::string>& items);
  std::vector<std::string> children(const std::string& item = "");
  void item(const std::string& item, const Options& options);
  Result item(const std::string& item, const std::string& option);
  std::vector<std::string> selection();
  void selection_set(const std::vector<std::string>& items);
  void heading(const std::string& column, const Options& options);
  void column(const std::string& column, const Options& options);
};

}  // namespace velmar::tk
