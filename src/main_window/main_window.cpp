/*
 * Joins the window's variables to its panels and applies rules that need both. The variables are
 * built first because the panels receive them, and a write to the summary variable flows back into
 * the prompt-source panel through a trace. The size and background rules read variables and then
 * write a variable or control states, so they must be called again after their inputs change.
 */
#include "main_window/main_window.h"

#include <string>
#include <utility>

#include "base/text.h"
#include "images/format.h"
#include "images/size_presets.h"
#include "main_window/action_button.h"
#include "main_window/widget_state.h"

namespace velmar {

MainWindow::MainWindow(tk::Interp& interp, const VideoStartValues& video,
                       std::map<std::string, std::string> mode_prompts, tk::Widget& root,
                       int row_offset, const std::optional<tk::PhotoImage>& icon,
                       const MainWindowPanelEvents& events)
    : interp_(interp),
      vars_(interp, video),
      panels_(root, row_offset, icon, vars_, events),
      mode_prompts_(std::move(mode_prompts)),
      image_video_template_enabled_(video.gpt_enabled) {
  // Whoever writes the summary (the prompt source, the text-prompt summary, a restore), the
  // line shows it in the lines its column holds.
  vars_.prompt_summary_var.trace_write(
      [this] { panels_.prompt_source().show_summary(vars_.prompt_summary_var.get()); });
}

MainWindow::~MainWindow() = default;

// `grid` must not be null, because the result is dereferenced at once.
MainPreviewGrid& MainWindow::hold_preview_grid(std::shared_ptr<MainPreviewGrid> grid) {
  preview_grid_ = std::move(grid);
  return *preview_grid_;
}

// The fallbacks go only into the calculation: with both boxes blank the size is that of "1:1 · 方"
// at "1K", while the ratio and level variables stay blank.
void MainWindow::update_linked_image_size() {
  std::string ratio = strip(vars_.image_ratio_var.get());
  if (ratio.empty()) ratio = "1:1 · 方";
  std::string level = strip(vars_.image_size_level_var.get());
  if (level.empty()) level = "1K";
  vars_.size_var.set(selected_image_pixel_size(ratio, level));
}

void MainWindow::update_image_background_controls() {
  tk::Combobox& format_box = panels_.parameters().image_format_box();
  if (normalize_image_background(vars_.image_background_var.get()) == "transparent") {
    // Case and outer blanks are ignored, so "PNG" is left as it is and the variable is not written
    // without need.
    if (to_lower(strip(vars_.format_var.get())) != "png") vars_.format_var.set("png");
    set_control_state(interp_, format_box, "disabled");
    if (task_format_box_ && task_format_box_->alive())
      set_control_state(interp_, *task_format_box_, "disabled");
    return;
  }
  // Only the lock is lifted: a format forced to "png" earlier stays chosen until someone picks
  // another.
  set_control_state(interp_, format_box, "readonly");
  if (task_format_box_ && task_format_box_->alive())
    set_control_state(interp_, *task_format_box_, "readonly");
}

void MainWindow::set_task_format_box(tk::Widget& box) {
  task_format_box_ = tk::Widget::reference(interp_, box.path());
}

void MainWindow::set_state(tk::Widget& widget, const std::string& state) {
  set_control_state(interp_, widget, state);
}

void MainWindow::set_panel_state(tk::Widget& parent, bool enabled) {
  tk::Interp& in = interp_;
  // The buttons are tested by path, through the toolkit, because the predicate gets a path and not
  // an `ActionButton`.
  set_tree_state(in, parent.path(), enabled,
                 [&in](const std::string& path) { return is_button_without_action(in, path); });
}

}  // namespace velmar
