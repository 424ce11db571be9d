#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/main_window_controls.h"
#include "app/theme_palette.h"
#include "base/json.h"
#include "platform/window_system.h"
#include "tk/event.h"
#include "tk/interp.h"
#include "tk/photo.h"
#include "tk/variable.h"
#include "tk/widget.h"

namespace velmar {

/// What the application object takes from its surroundings. Defaults are the real ones.
struct AppEnvironment {
  /// The desktop's window system; null: the X11 window system of Tk's display.
  std::shared_ptr<platform::WindowSystem> window_system;
};

/// A child window showing one text (`_show_text_window`).
class TextWindow : public tk::Toplevel {
 public:
  explicit TextWindow(tk::Widget& parent) : tk::Toplevel(parent) {}
  std::unique_ptr<tk::Text> text;
};

/// The application object: the borderless root window of the program with its own
/// title bar, its light and dark looks and everything built into it.
///
/// The class is spread over several files, one per concern; each section below names
/// the files that define its members. The construction (product_image_app.cpp) runs the
/// steps in a fixed order and calls the main window's own steps (`_init_app_state`,
/// `_build_main_controls`, `_load_settings_to_ui`, `_arm_main_timers`, defined in
/// main_controls.cpp) at their places.
class ProductImageApp : public tk::Root, public MainWindowControls {
 public:
  /// Builds the whole window on `interp`'s root window "."; the window shows when the
  /// event loop runs.
  explicit ProductImageApp(tk::Interp& interp, AppEnvironment environment = {});
  ~ProductImageApp() override;

  // ======================================================================
  // Settings and the theme: theme_application.cpp, theme_styles.cpp,
  // theme_rounded_elements.cpp, theme_switches.cpp
  // ======================================================================

  /// The settings record loaded at start ("ui_theme" follows the theme switch).
  Json settings = Json::object();
  /// The current look, "dark" or "light".
  std::string ui_theme = "dark";

  /// A new palette for `mode` (empty: the current `ui_theme`); exactly "light" gives the
  /// light palette, anything else the dark one.
  Palette _theme_palette(std::string_view mode = {}) const;
  /// Switches the whole window to `mode` ("light" in any case, else dark); with `save`
  /// the choice is written into "settings.json".
  void _apply_color_theme(std::string_view mode, bool save = true);
  /// Click on the header's theme switch: x below 56 picks dark, else light (saved).
  void _select_theme_mode(const tk::Event& event);
  void _toggle_color_theme();

  /// The base styles of every themed widget, on the "clam" theme (once, at start).
  void _configure_professional_theme();
  /// Builds the rounded button elements (first call) and points the button layouts at
  /// the current look's elements.
  void _install_rounded_button_styles();
  /// The same for the entry, combo-box and spin-box fields.
  void _install_rounded_field_styles();

  /// Redraws the header's work-mode switch `mode_switch` (when it exists).
  void _draw_mode_switch();
  /// Redraws the header's theme switch `theme_switch` (when it exists).
  void _draw_theme_switch();
  /// One smoothed 12-point polygon with rounded corners; returns the item id. `options`
  /// must not hold -smooth or -splinesteps (velmar::Error).
  static int _canvas_round_rect(tk::Canvas& canvas, double x1, double y1, double x2, double y2,
                                double radius, const tk::Options& options = {});

  /// Rounded images behind the button and field elements, kept while the window lives:
  /// variant → (normal, active, disabled) and mode → (normal, disabled).
  std::optional<std::map<std::string, std::vector<tk::PhotoImage>>> _rounded_button_images;
  std::optional<std::map<std::string, std::vector<tk::PhotoImage>>> _rounded_field_images;

  // ======================================================================
  // Child windows: child_windows.cpp
  // ======================================================================

  /// Recolours every open child toplevel of the main window from `palette` (none or empty: the
  /// current one), widget class by widget class.
  void _apply_theme_to_child_windows(const std::optional<Palette>& palette = std::nullopt);
  /// Title, size, minimum size, owner, background and icon of a new child window, and a
  /// repaint of all child windows once the event loop is idle. Returns the palette.
  Palette _prepare_child_window(tk::Toplevel& win, const std::string& title,
                                const std::string& geometry, std::pair<int, int> minsize);
  /// A themed child window showing `content` (read-only unless `readonly` is false).
  /// The window is owned by the application object until it is closed.
  TextWindow& _show_text_window(const std::string& title, const std::string& content,
                                bool readonly = true);

  // ======================================================================
  // Title bar: titlebar.cpp
  // ======================================================================

  std::unique_ptr<tk::Frame> custom_titlebar;
  std::optional<tk::PhotoImage> titlebar_icon_photo;
  std::unique_ptr<tk::Label> titlebar_icon;
  std::unique_ptr<tk::Label> titlebar_text;
  std::unique_ptr<tk::Canvas> titlebar_min_btn;
  std::unique_ptr<tk::Canvas> titlebar_max_btn;
  std::unique_ptr<tk::Canvas> titlebar_close_btn;

  void _build_custom_titlebar();
  /// `kind` is "min", "max" or "close".
  void _paint_titlebar_button(std::string_view kind, bool hover = false);
  void _paint_all_titlebar_buttons();
  void _update_custom_titlebar_colors();

  // ======================================================================
  // Borderless window: window_chrome.cpp
  // ======================================================================

  bool _custom_titlebar_enabled = true;
  bool _window_maximized = false;
  std::optional<std::string> _restore_geometry;
  std::optional<std::pair<int, int>> _title_drag_offset;
  std::string _resize_edge;
  /// Pointer x, y on the screen, window x, y, width, height at the press.
  std::optional<std::array<int, 6>> _resize_start;
  bool _taskbar_style_applied = false;
  bool _taskbar_style_busy = false;

  void _titlebar_drag_start(const tk::Event& event);
  void _titlebar_drag_move(const tk::Event& event);
  std::string _resize_edge_at(int x_root, int y_root);
  void _update_resize_cursor(const tk::Event& event);
  void _begin_window_resize(const tk::Event& event);
  void _perform_window_resize(const tk::Event& event);
  void _end_window_resize(const tk::Event& event);
  void _toggle_window_maximize();
  void _minimize_custom_window();
  void _show_after_taskbar_registration();
  void _schedule_taskbar_registration();
  void _ensure_taskbar_window();
  void _maximize_on_startup();
  /// The dark native frame; guarded by the window system (unavailable on X11).
  void _apply_windows_window_style();

  /// The desktop's window system used by the chrome.
  platform::WindowSystem& window_system() { return *window_system_; }

  // ======================================================================
  // Mouse wheel over combo boxes and spin boxes: mouse_wheel_controls.cpp
  // ======================================================================

  void _install_mousewheel_controls();

  // ======================================================================
  // Main controls: main_controls.cpp (and the main window's further files)
  //
  // The widgets below are built by `_build_main_controls`; each may be missing (null),
  // and the theme application skips what is missing. Add further members of the main
  // window below this line.
  // ======================================================================

  std::unique_ptr<tk::Frame> header_bar;
  std::unique_ptr<tk::Frame> header_brand;
  std::unique_ptr<tk::Frame> header_brand_inner;
  std::unique_ptr<tk::Label> header_icon_label;
  std::unique_ptr<tk::Label> header_brand_label;
  std::unique_ptr<tk::Canvas> mode_switch;
  std::unique_ptr<tk::Canvas> theme_switch;
  std::unique_ptr<tk::StringVar> work_mode_var;
  bool header_home_active = true;
  bool header_other_active = false;
  std::unique_ptr<tk::Canvas> main_preview_canvas;
  std::unique_ptr<tk::Text> text_prompt_text;
  std::unique_ptr<tk::Text> log_text;
  std::unique_ptr<tk::Text> video_log_text;
  /// The inner frame of `prompt_editor_panel` (owned by the panel).
  tk::Frame* prompt_editor = nullptr;
  /// The page image collector's log view once that page has been opened (a handle that
  /// may be a non-owning reference).
  std::unique_ptr<tk::Widget> collector_log_box;

  /// How each rounded panel of the main window (`prompt_editor_panel`, `log_panel`,
  /// `video_log_panel`) takes a palette, run by every theme application after the text
  /// views, e.g. `[panel](const Palette& p) { panel->set_palette(p.panel, p.field, p.border); }`.
  std::vector<std::function<void(const Palette&)>> _rounded_panel_theme_hooks;
  /// The workspace's own restyling (`VisualWorkspace::apply_theme`), run by every theme
  /// application after the main window's widgets; its errors reach the caller.
  std::function<void()> _workspace_theme_hook;

  /// Construction steps of the main window, at their places in the constructor.
  void _init_app_state();
  void _build_ui();
  void _build_main_controls(int row_offset);
  void _load_settings_to_ui();
  void _arm_main_timers();

 private:
  std::shared_ptr<platform::WindowSystem> window_system_;
  /// The X window the window manager manages for the root window (0 until known).
  platform::NativeWindow frame_window_ = 0;
  std::vector<std::unique_ptr<tk::Toplevel>> child_windows_;
  /// The program icon ("app_icon.png" beside the program), when it could be read.
  std::optional<tk::PhotoImage> _app_icon_photo;

  platform::NativeWindow frame_window();
  void drop_closed_child_windows();
};

}  // namespace velmar
