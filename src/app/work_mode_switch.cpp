#include "app/product_image_app.h"
#include "app/theme_switches.h"
#include "main_window/work_mode.h"
#include "run_options/labels.h"
#include "tk/dialogs.h"

namespace velmar {

void ProductImageApp::_select_work_mode(const tk::Event& event) {
  _select_segment(mode_switch_segment_at(event.x));
}

void ProductImageApp::_select_work_mode_named(std::string_view segment) {
  for (std::size_t i = 0; i < MODE_SWITCH_LABELS.size(); ++i) {
    if (MODE_SWITCH_LABELS[i] == segment) {
      _select_segment(static_cast<int>(i));
      return;
    }
  }
}

bool ProductImageApp::_switch_work_mode(const std::string& mode) {
  if (main_window_->vars().work_mode_var.get() == mode) return true;
  if (worker.alive()) return false;
  main_window_->switch_work_mode(mode);
  _draw_mode_switch();
  main_window_->apply_work_mode_ui(main_window_rule_inputs());
  return true;
}

void ProductImageApp::_select_segment(int segment) {
  if (segment == 0 || segment == 5) {
    HeaderHighlight& lit = main_window_->header_highlight();
    lit = {.home = segment == 0, .other = segment == 5};
    if (workspace_) workspace_->show_home();
    // Showing the home page sets the home flag; "其他" keeps its own highlight.
    lit = {.home = segment == 0, .other = segment == 5};
    _draw_mode_switch();
    return;
  }
  const std::string& chosen = WORK_MODES[static_cast<std::size_t>(segment - 1)];
  if (worker.alive()) {
    if (chosen != main_window_->vars().work_mode_var.get()) {
      tk::dialogs().message_box(this, tk::MessageKind::info, "任务运行中",
                                "请先停止当前任务，再切换生成模式。");
      return;
    }
    // The running mode's own segment leads to the page of the live run, changing nothing.
    main_window_->header_highlight() = {.home = false, .other = false};
    if (workspace_) workspace_->show_current_task();
    _draw_mode_switch();
    return;
  }
  main_window_->header_highlight() = {.home = false, .other = false};
  // "图生图" keeps its own prompt text like the other modes, so that leaving it later
  // never files another mode's text under it.
  main_window_->switch_work_mode(chosen);
  if (workspace_) {
    if (chosen == label(WorkMode::image_to_image)) {
      workspace_->show_img2img_home();
    } else {
      workspace_->show_editor();
    }
  }
  _draw_mode_switch();
  main_window_->apply_work_mode_ui(main_window_rule_inputs());
}

}  // namespace velmar
