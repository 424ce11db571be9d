/*
 * Lays out the scrolled settings beside the results and keeps them fitted through three
 * `<Configure>` bindings: the page's sets the least width of column 0, the canvas's sets the width
 * of the settings, and the settings' own renews the scroll region. Wheel events arrive through the
 * settings' tag or an application-wide binding; both lead to `settings_wheel`, which either
 * scrolls the canvas and stops the event or lets it proceed.
 */
#include "visual_workspace/editor_page.h"

#include <algorithm>
#include <vector>

#include "tk/mouse_wheel.h"
#include "visual_workspace/scroll_region.h"
#include "visual_workspace/task_page.h"

namespace velmar {

EditorPage::EditorPage(tk::Widget& parent)
    : tk::TtkFrame(parent),
      holder_(static_cast<tk::Widget&>(*this)),
      canvas_(holder_, {{"-highlightthickness", 0}, {"-background", "#292929"}}),
      settings_vscroll_(holder_, {{"-orient", "vertical"}}),
      settings_(canvas_),
      settings_window_(
          canvas_.create("window", {0, 0}, {{"-window", settings_.path()}, {"-anchor", "nw"}})),
      results_(static_cast<tk::Widget&>(*this)),
      wheel_tag_("SettingsWheel" + canvas_.path()) {
  // The 620 holds until the first `<Configure>` brings the page's width.
  grid_columnconfigure(0, {{"-weight", 3}, {"-minsize", 620}});
  grid_columnconfigure(1, {{"-weight", 2}, {"-minsize", RESULTS_LEAST_WIDTH}});
  grid_rowconfigure(1, {{"-weight", 1}});
  bind("<Configure>", [this](const tk::Event& event) {
    page_width_ = event.width;
    apply_settings_column_minsize();
  });

  holder_.grid({{"-row", 1}, {"-column", 0}, {"-sticky", "nsew"}});
  holder_.grid_columnconfigure(0, {{"-weight", 1}});
  holder_.grid_rowconfigure(0, {{"-weight", 1}});
  canvas_.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
  settings_vscroll_.grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ns"}});
  settings_vscroll_.configure({{"-command", canvas_.path() + " yview"}});
  canvas_.configure({{"-yscrollcommand", settings_vscroll_.path() + " set"}});
  settings_.grid_columnconfigure(0, {{"-weight", 1}});
  settings_.bind("<Configure>", [this] { update_scroll_region(); });
  canvas_.bind("<Configure>", [this](const tk::Event& event) { settings_size(event); });
  // The settings' own wheel: on their widgets through `wheel_tag_` (given by
  // `bind_settings_wheel`), and for the whole application for a widget made since, which
  // has no such tag. Both bindings go with the canvas.
  for (const char* wheel : {"<MouseWheel>", "<Button-4>", "<Button-5>"}) {
    canvas_.bind_class(wheel_tag_, wheel,
                       [this](const tk::Event& event) { return settings_wheel(event); });
    canvas_.bind_all(
        wheel,
        [this](const tk::Event& event) {
          // The tag may have let a text box scroll itself, perhaps to its end. Judged again here,
          // the same turn of the wheel would move the settings as well.
          if (inside_settings(event.widget) && carries_wheel_tag(event.widget))
            return tk::EventResult::proceed;  // its own tag has dealt with it
          return settings_wheel(event);
        },
        tk::BindMode::add);
  }

  results_.grid({{"-row", 1}, {"-column", 1}, {"-sticky", "nsew"}});
  results_.grid_columnconfigure(0, {{"-weight", 1}});
  results_.grid_rowconfigure(0, {{"-weight", 1}});
}

// A page of 800 gives 480, raised to 540; 1200 gives 720; 2000 gives 1200, cut to 900.
int EditorPage::settings_column_minsize(int page_width) {
  return std::min(900, std::max(540, static_cast<int>(0.6 * page_width)));
}

void EditorPage::set_settings_least_width(int width) {
  if (width == settings_least_width_) return;
  settings_least_width_ = width;
  // Before the first `<Configure>` the page width is 0; the new width is then just kept for that
  // event.
  if (page_width_ > 0) apply_settings_column_minsize();
}

// On a page of 1000 the room is 740 and the usual least 600: settings of 700 get 700, settings of
// 800 get 740. On a page of 700 the room is 440, and the least of 540 wins.
int EditorPage::settings_column_least(int page_width, int settings_width) {
  const int room = page_width - RESULTS_LEAST_WIDTH;
  return std::max(settings_column_minsize(page_width), std::min(settings_width, room));
}

void EditorPage::apply_settings_column_minsize() {
  // Counts the scroll bar even while it is hidden, so its appearing does not make the settings too
  // narrow. A least width of 0 means none was set.
  const int whole =
      settings_least_width_ > 0 ? settings_least_width_ + settings_vscroll_.winfo_reqwidth() : 0;
  grid_columnconfigure(0, {{"-minsize", settings_column_least(page_width_, whole)}});
}

void EditorPage::scroll_to_top() {
  canvas_.coords(settings_window_, {0, 0});
  canvas_.call({"yview", "moveto", 0.0});
  after_idle([this] { update_scroll_region(); });
}

void EditorPage::settings_size(const tk::Event& event) {
  canvas_.coords(settings_window_, {0, 0});
  // At least 1, since a width of 0 makes a canvas window item take its window's requested width
  // instead.
  canvas_.itemconfigure(settings_window_, {{"-width", std::max(1, event.width)}});
  after_idle([this] { update_scroll_region(); });
}

void EditorPage::update_scroll_region() {
  canvas_.coords(settings_window_, {0, 0});
  fit_scroll_region(canvas_, settings_vscroll_, canvas_.winfo_width(), settings_.winfo_reqheight());
}

void EditorPage::bind_settings_wheel() {
  tk::put_tag_ahead_of_class(interp(), canvas_.path(), wheel_tag_);
}

bool EditorPage::inside_settings(const std::string& path) const {
  const std::string& canvas = canvas_.path();
  // The dot keeps siblings out: for a canvas ".e.c", ".e.c.f" is inside and ".e.c2" is not.
  return path == canvas ||
         (path.size() > canvas.size() && path.starts_with(canvas) && path[canvas.size()] == '.');
}

bool EditorPage::carries_wheel_tag(const std::string& path) {
  return tk::carries_tag(interp(), path, wheel_tag_);
}

tk::EventResult EditorPage::settings_wheel(const tk::Event& event) {
  const std::string& over = event.widget;
  const std::string& canvas = canvas_.path();
  // The application-wide binding also fires for other widgets and while this page is not shown.
  if (!inside_settings(over) || !canvas_.winfo_ismapped()) return tk::EventResult::proceed;
  tk::Interp& in = interp();
  // An opened list of a box lives in a window of its own; its wheel is its own.
  if (in.call({"winfo", "toplevel", over}).str() != in.call({"winfo", "toplevel", canvas}).str())
    return tk::EventResult::proceed;
  if (in.call({"winfo", "class", over}).str() == "Text") {
    // The first and last visible fractions: "0.0 0.4" can still move down, but not up.
    const std::vector<std::string> view = in.call({over, "yview"}).as_strings();
    if (view.size() == 2 && text_keeps_wheel(std::stod(view[0]), std::stod(view[1]),
                                             wheel_goes_down(event.button, event.delta)))
      return tk::EventResult::proceed;
  }
  const int units = task_wheel_units(event.button, event.delta);
  if (units != 0) canvas_.call({"yview", "scroll", units, "units"});
  // Stops even when nothing moved, so that a tagged box does not step at the end of the scroll.
  return tk::EventResult::stop;
}

void EditorPage::set_canvas_background(const std::string& colour) {
  canvas_.configure({{"-background", colour}});
}

}  // namespace velmar
