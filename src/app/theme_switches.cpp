/*
 * Draws the header's two segmented switches on canvases and maps flags and click positions to
 * segment indexes. Both drawing methods clear their canvas and rebuild it from the current
 * palette, so they are called again after a change of mode, highlight or theme. In the mode switch
 * a single index from mode_switch_active_index places the highlight and picks the white label.
 */
#include "app/theme_switches.h"

#include <algorithm>
#include <cmath>

#include "app/product_image_app.h"
#include "records/builtin_services.h"
#include "rounded_widgets/rounded_shape.h"

namespace velmar {

// The loop covers the outer labels too, so a `work_mode` equal to one of them gives 0 or 5 with
// both flags false. A text that matches nothing, the empty one included, gives the first work
// mode.
int mode_switch_active_index(bool home_active, bool other_active, std::string_view work_mode) {
  if (other_active) return 5;
  if (home_active) return 0;
  for (std::size_t i = 0; i < MODE_SWITCH_LABELS.size(); ++i) {
    if (MODE_SWITCH_LABELS[i] == work_mode) return static_cast<int>(i);
  }
  return 1;
}

int mode_switch_segment_at(int x) {
  const int segment = static_cast<int>(std::floor(static_cast<double>(x) / MODE_SEGMENT_WIDTH));
  // 560 / 92 floors to 6 and -5 / 92 to -1; the clamp turns them into 5 and 0, valid indexes of
  // MODE_SWITCH_LABELS.
  return std::clamp(segment, 0, 5);
}

int ProductImageApp::_canvas_round_rect(tk::Canvas& canvas, double x1, double y1, double x2,
                                        double y2, double radius, const tk::Options& options) {
  return create_rounded(canvas, x1, y1, x2, y2, radius, options);
}

void ProductImageApp::_draw_mode_switch() {
  if (!main_window_) return;
  tk::Canvas& canvas = main_window_->panels().header().mode_switch();
  canvas.delete_items("all");
  const std::string mode = main_window_->vars().work_mode_var.get();
  const Palette p = _theme_palette();
  _canvas_round_rect(canvas, 2, 2, 560, 36, 8, {{"-fill", p.field}, {"-outline", p.border}});
  const int active = mode_switch_active_index(main_window_->header_highlight().home,
                                              main_window_->header_highlight().other, mode);
  const double left = 4 + MODE_SEGMENT_WIDTH * active;
  // A highlight is 90 wide: index 2 runs from 188 to 278. The last one would end at 554 and is
  // stretched to 558, two short of the track's edge.
  const double right = active == 5 ? 558 : 94 + MODE_SEGMENT_WIDTH * active;
  _canvas_round_rect(
      canvas, left, 4, right, 34, 7,
      {{"-fill", std::string(UI_ACCENT_ACTIVE)}, {"-outline", std::string(UI_ACCENT)}});
  const tk::Value font = tk::Value::list({"Microsoft YaHei UI", 10, "bold"});
  // Labels are created last so that they lie above the track and the highlight.
  for (int i = 0; i < 6; ++i) {
    canvas.create("text", {49.0 + MODE_SEGMENT_WIDTH * i, 19.0},
                  {{"-text", MODE_SWITCH_LABELS[static_cast<std::size_t>(i)]},
                   {"-anchor", "center"},
                   {"-font", font},
                   {"-fill", i == active ? std::string("white") : p.muted}});
  }
}

void ProductImageApp::_draw_theme_switch() {
  if (!main_window_) return;
  tk::Canvas& canvas = main_window_->panels().header().theme_switch();
  canvas.delete_items("all");
  const Palette p = _theme_palette();
  _canvas_round_rect(canvas, 2, 3, 110, 28, 7, {{"-fill", p.field}, {"-outline", p.border}});
  // Any theme name other than "dark" selects the light half.
  const bool dark = ui_theme == "dark";
  if (dark) {
    _canvas_round_rect(canvas, 4, 5, 55, 26, 6, {{"-fill", "#3f3f3f"}, {"-outline", p.border}});
  } else {
    _canvas_round_rect(canvas, 56, 5, 108, 26, 6, {{"-fill", "#d9d9d9"}, {"-outline", p.border}});
  }
  const tk::Value font = tk::Value::list({"Microsoft YaHei UI", 9, "bold"});
  canvas.create("text", {29, 16},
                {{"-text", "深色"},
                 {"-anchor", "center"},
                 {"-font", font},
                 {"-fill", dark ? std::string("#ffffff") : p.muted}});
  canvas.create("text", {82, 16},
                {{"-text", "浅色"},
                 {"-anchor", "center"},
                 {"-font", font},
                 {"-fill", dark ? p.muted : std::string("#222222")}});
}

}  // namespace velmar
