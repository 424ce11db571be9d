#include "app/window_chrome.h"

#include <algorithm>
#include <charconv>

#include "app/product_image_app.h"
#include "base/startup_trace.h"
#include "platform/x11_window.h"
// Tk last: its macros (None, Bool, Status) must not reach other headers.
#include <tk.h>

namespace velmar {

std::string format_geometry(const Geometry& g) {
  return std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x) +
         "+" + std::to_string(g.y);
}

namespace {
bool read_int(std::string_view& text, int& out) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  auto [next, error] = std::from_chars(begin, end, out);
  if (error != std::errc() || next == begin) return false;
  text.remove_prefix(static_cast<std::size_t>(next - begin));
  return true;
}

/// "+N", "-N" or "+-N" at the front of `text`.
bool read_offset(std::string_view& text, int& out) {
  if (text.empty() || (text[0] != '+' && text[0] != '-')) return false;
  const bool minus = text[0] == '-';
  text.remove_prefix(1);
  if (!read_int(text, out)) return false;
  if (minus) out = -out;
  return true;
}
}  // namespace

std::optional<Geometry> parse_geometry(std::string_view text) {
  Geometry g;
  if (!read_int(text, g.width) || text.empty() || text[0] != 'x') return std::nullopt;
  text.remove_prefix(1);
  if (!read_int(text, g.height) || !read_offset(text, g.x) || !read_offset(text, g.y) ||
      !text.empty()) {
    return std::nullopt;
  }
  return g;
}

std::string resize_edge_at(int x, int y, int w, int h) {
  std::string edge;
  if (y <= RESIZE_EDGE_BAND) {
    edge += 'n';
  } else if (y >= h - RESIZE_EDGE_BAND) {
    edge += 's';
  }
  if (x <= RESIZE_EDGE_BAND) {
    edge += 'w';
  } else if (x >= w - RESIZE_EDGE_BAND) {
    edge += 'e';
  }
  return edge;
}

Geometry resized_geometry(std::string_view edge, const std::array<int, 6>& start, int x_root,
                          int y_root) {
  const auto [sx, sy, x, y, w, h] = start;
  const int dx = x_root - sx;
  const int dy = y_root - sy;
  Geometry g{w, h, x, y};
  if (edge.find('e') != std::string_view::npos) g.width = std::max(RESIZE_MIN_WIDTH, w + dx);
  if (edge.find('s') != std::string_view::npos) g.height = std::max(RESIZE_MIN_HEIGHT, h + dy);
  if (edge.find('w') != std::string_view::npos) {
    g.width = std::max(RESIZE_MIN_WIDTH, w - dx);
    g.x = x + (w - g.width);
  }
  if (edge.find('n') != std::string_view::npos) {
    g.height = std::max(RESIZE_MIN_HEIGHT, h - dy);
    g.y = y + (h - g.height);
  }
  return g;
}

Geometry maximized_geometry(const std::optional<platform::WorkArea>& area, int screen_width,
                            int screen_height) {
  if (area && area->width > 0 && area->height > 0)
    return {area->width, area->height, area->x, area->y};
  return {screen_width, screen_height, 0, 0};
}

Geometry start_geometry(int screen_width, int screen_height) {
  Geometry g;
  g.width = std::min(screen_width - 80, 1600);
  g.height = std::min(screen_height - 100, 1000);
  // Floor division, as the position may come out negative on a tiny screen.
  auto floor_half = [](int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
  g.x = std::max(0, floor_half(screen_width - g.width));
  g.y = std::max(0, floor_half(screen_height - g.height));
  return g;
}

std::string resize_cursor_for(std::string_view edge) {
  if (edge == "n" || edge == "s") return "sb_v_double_arrow";
  if (edge == "e" || edge == "w") return "sb_h_double_arrow";
  if (edge == "nw") return "top_left_corner";
  if (edge == "se") return "bottom_right_corner";
  if (edge == "ne") return "top_right_corner";
  if (edge == "sw") return "bottom_left_corner";
  return {};
}

// ---- the application object's window operations ----

platform::NativeWindow ProductImageApp::frame_window() {
  if (frame_window_ != 0) return frame_window_;
  Tk_Window main = Tk_MainWindow(interp().raw());
  if (main == nullptr) return 0;
  // Tk wraps each toplevel in a window of its own, which is what the window manager
  // manages; before the wrapper exists the parent is the screen's root (0 here).
  frame_window_ =
      platform::parent_window(Tk_Display(main), static_cast<platform::NativeWindow>(winfo_id()));
  return frame_window_;
}

void ProductImageApp::_titlebar_drag_start(const tk::Event& event) {
  if (_window_maximized) return;
  _title_drag_offset = std::make_pair(event.x_root - winfo_x(), event.y_root - winfo_y());
}

void ProductImageApp::_titlebar_drag_move(const tk::Event& event) {
  if (_window_maximized || !_title_drag_offset) return;
  const auto [ox, oy] = *_title_drag_offset;
  geometry("+" + std::to_string(event.x_root - ox) + "+" + std::to_string(event.y_root - oy));
}

std::string ProductImageApp::_resize_edge_at(int x_root, int y_root) {
  if (_window_maximized) return {};
  return resize_edge_at(x_root - winfo_rootx(), y_root - winfo_rooty(), winfo_width(),
                        winfo_height());
}

void ProductImageApp::_update_resize_cursor(const tk::Event& event) {
  const std::string edge = _resize_edge_at(event.x_root, event.y_root);
  if (!edge.empty()) {
    configure({{"-cursor", resize_cursor_for(edge)}});
  } else if (_resize_edge.empty()) {
    configure({{"-cursor", ""}});
  }
}

void ProductImageApp::_begin_window_resize(const tk::Event& event) {
  const std::string edge = _resize_edge_at(event.x_root, event.y_root);
  if (edge.empty()) return;
  _resize_edge = edge;
  _resize_start = std::array<int, 6>{event.x_root, event.y_root,  winfo_x(),
                                     winfo_y(),    winfo_width(), winfo_height()};
}

void ProductImageApp::_perform_window_resize(const tk::Event& event) {
  if (_resize_edge.empty() || !_resize_start) return;
  geometry(
      format_geometry(resized_geometry(_resize_edge, *_resize_start, event.x_root, event.y_root)));
}

void ProductImageApp::_end_window_resize(const tk::Event&) {
  _resize_edge.clear();
  _resize_start.reset();
}

void ProductImageApp::_toggle_window_maximize() {
  if (_window_maximized) {
    if (_restore_geometry) geometry(*_restore_geometry);
    _window_maximized = false;
    _paint_titlebar_button("max", false);
    return;
  }
  _restore_geometry = geometry();
  Geometry target{};
  try {
    target =
        maximized_geometry(window_system_->work_area(), winfo_screenwidth(), winfo_screenheight());
  } catch (const std::exception&) {
    // The window system may fail in any way: the screen's size serves.
    target = maximized_geometry(std::nullopt, winfo_screenwidth(), winfo_screenheight());
  }
  geometry(format_geometry(target));
  _window_maximized = true;
  if (_custom_titlebar_enabled) _paint_titlebar_button("max", false);
}

void ProductImageApp::_minimize_custom_window() {
  bool done = false;
  try {
    if (platform::NativeWindow frame = frame_window(); frame != 0)
      done = window_system_->minimize(frame);
  } catch (const std::exception&) {
    // The window system may fail in any way: Tk's own iconify serves.
    done = false;
  }
  if (!done) iconify();
}

void ProductImageApp::_show_after_taskbar_registration() {
  try {
    deiconify();
    mark_startup_phase("shown");
    lift();
    // The focus is forced only on a mapped window. Tk answers `focus -force` on a window not
    // yet mapped with a handler that sets the focus once the window shows; a window closed
    // right after it opened leaves that handler to reach the freed application. Our own
    // <Map> binding goes with the window instead.
    if (winfo_ismapped()) {
      focus_force();
      return;
    }
    _focus_at_map = true;
    if (_focus_at_map_bound) return;
    _focus_at_map_bound = true;
    bind(
        "<Map>",
        [this](const tk::Event& event) {
          if (event.widget != path() || !_focus_at_map) return;
          _focus_at_map = false;
          try {
            focus_force();
          } catch (const tk::TclError&) {
            // A window that cannot take the focus keeps the one it has.
          }
        },
        tk::BindMode::add);
  } catch (const tk::TclError&) {
    // Without the binding the window simply does not take the focus.
  }
}

void ProductImageApp::_schedule_taskbar_registration() {
  if (_taskbar_style_applied || _taskbar_style_busy) return;
  after_idle([this] { _ensure_taskbar_window(); });
}

void ProductImageApp::_ensure_taskbar_window() {
  if (_taskbar_style_applied || _taskbar_style_busy) return;
  _taskbar_style_busy = true;
  try {
    mark_startup_phase("first_request");
    interp().update_idletasks();
    mark_startup_phase("first_layout");
    const platform::NativeWindow frame = frame_window();
    // The window stays managed (and so on the taskbar) with the frame's decorations off;
    // window managers take the changed hint on a mapped window without a new map, so the
    // window is not hidden and shown again here.
    if (frame != 0 && window_system_->remove_decorations(frame)) {
      mark_startup_phase("decorations");
      _taskbar_style_applied = true;
      // The hint is on the server now (the request waits for its answer), so the window
      // manager reads it at the window's first map: shown at the next idle moment.
      after_idle([this] { _show_after_taskbar_registration(); });
    }
  } catch (const std::exception&) {
    // The window system may fail in any way: the frame keeps its decorations.
  }
  _taskbar_style_busy = false;
}

void ProductImageApp::_maximize_on_startup() {
  if (!_window_maximized) _toggle_window_maximize();
}

void ProductImageApp::_apply_windows_window_style() {
  try {
    interp().update_idletasks();
    // The dark native frame has no counterpart where the window system cannot compose
    // one; the whole operation then ends before anything is set.
    if (!window_system_->composition_available()) return;
    if (_app_icon_photo) iconphoto(true, {&*_app_icon_photo});
  } catch (const std::exception&) {
    // The window system may fail in any way: the frame keeps its default style.
  }
}

}  // namespace velmar
