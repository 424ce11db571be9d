#pragma once

// The workspace's editor page: the page that hosts the main window's settings in a
// scrolled left column and its results in the right column. Event-loop thread only.

#include <string>

#include "tk/event.h"
#include "tk/widget.h"

namespace velmar {

/// The editor page frame. Its column 0 (weight 3) holds the settings column: a canvas
/// showing the frame `settings` through a window item at (0, 0), with a vertical scroll
/// bar beside it that is shown only while the settings are taller than the canvas; its
/// column 1 (weight 2, at least 260 pixels) holds the frame `results`. Row 1 stretches;
/// rows 0 and 2 are free for a bar above and a bar below. The settings always span the
/// canvas's width, and the settings column is kept between 540 and 900 pixels wide (60 %
/// of the page), wider when the settings need it as long as the results column keeps its
/// 260 pixels. The wheel (buttons 4 and 5 too) over the settings scrolls them, except over
/// a text box whose own view can still move that way; over a widget given the settings'
/// wheel by `bind_settings_wheel` (a combo or spin box among them) it never reaches the
/// widget's class, so no box steps while the user scrolls.
class EditorPage : public tk::TtkFrame {
 public:
  explicit EditorPage(tk::Widget& parent);

  /// The frame into which the main window puts its settings controls (column 0 weight 1).
  tk::TtkFrame& settings() { return settings_; }
  /// The frame into which the main window puts its results (column 0, row 0 weight 1).
  tk::TtkFrame& results() { return results_; }
  /// The canvas that scrolls the settings.
  tk::Canvas& canvas() { return canvas_; }
  tk::TtkScrollbar& settings_vscroll() { return settings_vscroll_; }
  /// The id of the canvas window item that shows `settings`.
  int settings_window() const { return settings_window_; }

  /// Shows the settings from their top: the window item back at the origin, the view at
  /// the top and the scroll region brought up to date once the geometry has settled.
  void scroll_to_top();
  /// The scroll region (0, 0, canvas width, the larger of the settings' requested height
  /// and the canvas height); the scroll bar is shown while the settings are more than 3
  /// pixels taller than the canvas, otherwise the view goes to the top and the bar is
  /// taken out of the grid with its options kept.
  void update_scroll_region();
  /// Gives every widget now under the canvas (the settings' opened lists and menus, windows
  /// of their own, excepted) the settings' wheel, after the widget's own bindings and ahead
  /// of its class's: the wheel over a combo or spin box scrolls the settings and never
  /// steps the box; at either end of the scroll, or while the settings fit, it does nothing
  /// there. Widgets given it before are left as they are. Call it once the settings are
  /// built: over a widget made later the settings scroll through an application-wide
  /// binding, which a box's class stepping runs before.
  void bind_settings_wheel();
  /// The background of the settings canvas (the theme's root colour).
  void set_canvas_background(const std::string& colour);

  /// The least width of the settings column on a page `page_width` pixels wide:
  /// 60 % of it, truncated, held between 540 and 900.
  static int settings_column_minsize(int page_width);
  /// The settings need at least `width` pixels to show their widest part whole: the
  /// settings column is never narrower than that (with its scroll bar) either, unless the
  /// results column would then lose its least width.
  void set_settings_least_width(int width);
  /// The least width of the settings column on a page `page_width` pixels wide whose
  /// settings need `settings_width` pixels (with the scroll bar): the larger of
  /// `settings_column_minsize` and `settings_width`, the latter given only as far as the
  /// results column keeps `RESULTS_LEAST_WIDTH`.
  static int settings_column_least(int page_width, int settings_width);
  /// The results column's least width.
  static constexpr int RESULTS_LEAST_WIDTH = 260;

 private:
  void settings_size(const tk::Event& event);
  /// The wheel anywhere in the application: scrolls the settings when over them.
  tk::EventResult settings_wheel(const tk::Event& event);
  /// Whether `path` is the canvas or lies below it.
  bool inside_settings(const std::string& path) const;
  /// Whether the widget `path` carries `wheel_tag_`.
  bool carries_wheel_tag(const std::string& path);
  /// Sets the settings column's least width for the page's last known width.
  void apply_settings_column_minsize();

  tk::TtkFrame holder_;
  tk::Canvas canvas_;
  tk::TtkScrollbar settings_vscroll_;
  tk::TtkFrame settings_;
  int settings_window_;
  tk::TtkFrame results_;
  /// The binding tag of the settings' wheel (unique to this page).
  std::string wheel_tag_;
  int page_width_ = 0;
  int settings_least_width_ = 0;
};

}  // namespace velmar
