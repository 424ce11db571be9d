/*
 * Builds the run controls and the update status bar, and switches the run controls between their
 * states. The `show_*` button methods each fit one moment of a run, and later state changes go
 * through `give_state`, which tolerates a destroyed button. The bar does not remember which kind
 * of run is active, so callers choose the matching method: the video stop, for instance, leaves
 * pause and resume alone. Labels bound to variables change without a call here.
 */
#include "main_window/run_bar.h"

#include <string>

#include "main_window/main_window_widgets.h"
#include "records/builtin_services.h"
#include "runs/run_control.h"

namespace velmar {

RunBar::RunBar(tk::Widget& editor, const MainWindowVariables& v)
    : run_bar_(editor),
      progress_(run_bar_, {{"-mode", "determinate"}}),
      background_waiting_label_(run_bar_, {{"-textvariable", v.background_waiting_var.name()},
                                           {"-foreground", std::string(UI_ACCENT)}}),
      start_btn_(run_bar_, {{"-text", "开始批量生成"}, {"-style", "Accent.TButton"}}),
      resume_btn_(run_bar_, {{"-text", "继续未完成"}}),
      batch_query_btn_(run_bar_, {{"-text", "查询结果"}, {"-state", "disabled"}}),
      pause_btn_(run_bar_, {{"-text", "暂停"}, {"-state", "disabled"}}),
      stop_btn_(run_bar_, {{"-text", "停止"}, {"-state", "disabled"}}) {
  run_bar_.grid({{"-row", 2},
                 {"-column", 0},
                 {"-columnspan", 2},
                 {"-sticky", "ew"},
                 {"-padx", 12},
                 {"-pady", pad_pair(4, 12)}});
  // The progress bar's column takes the spare width, so the buttons keep their size at the right.
  run_bar_.grid_columnconfigure(0, {{"-weight", 1}});
  progress_.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "ew"}, {"-padx", pad_pair(0, 10)}});
  background_waiting_label_.grid({{"-row", 0}, {"-column", 1}, {"-padx", pad_pair(0, 8)}});
  start_btn_.grid({{"-row", 0}, {"-column", 2}, {"-padx", 4}});
  resume_btn_.grid({{"-row", 0}, {"-column", 3}, {"-padx", 4}});
  pause_btn_.grid({{"-row", 0}, {"-column", 4}, {"-padx", 4}});
  stop_btn_.grid({{"-row", 0}, {"-column", 5}, {"-padx", 4}});
}

// Lays out the label and progress bar inside the frame but does not place the frame itself, so the
// bar stays hidden until other code places it.
UpdateStatusBar::UpdateStatusBar(tk::Widget& root, const MainWindowVariables& v)
    : update_status_frame_(root, {{"-background", std::string(UI_PANEL)},
                                  {"-bd", 0},
                                  {"-highlightthickness", 1},
                                  {"-highlightbackground", "#3c4654"},
                                  {"-padx", 12},
                                  {"-pady", 7}}),
      update_status_label_(update_status_frame_, {{"-textvariable", v.update_status_var.name()},
                                                  {"-foreground", std::string(UI_ACCENT)},
                                                  {"-background", std::string(UI_PANEL)},
                                                  {"-anchor", "w"}}),
      update_progress_(update_status_frame_, {{"-mode", "determinate"}, {"-maximum", 100}}) {
  update_status_frame_.grid_columnconfigure(1, {{"-weight", 1}});
  update_status_label_.grid(
      {{"-row", 0}, {"-column", 0}, {"-sticky", "w"}, {"-padx", pad_pair(0, 10)}});
  update_progress_.grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ew"}});
}

namespace {

/// Gives `button` `state`; a destroyed button has no state to show.
void give_state(ActionButton& button, const std::string& state) {
  // Catches `tk::TclError` alone, so any other exception still reaches the caller.
  try {
    button.set_state(state);
  } catch (const tk::TclError&) {
  }
}

}  // namespace

void RunBar::show_progress(std::optional<double> maximum, double value) {
  // Without a maximum the value is measured against the one set earlier.
  if (maximum) set_progress_maximum(*maximum);
  set_progress_value(value);
}

void RunBar::show_running(bool without_resume) {
  give_state(start_btn_, "disabled");
  if (without_resume) give_state(resume_btn_, "disabled");
  give_state(pause_btn_, "normal");
  // An earlier run may have left the button reading "继续", so the text is put back.
  pause_btn_.configure({{"-text", std::string(runs::PAUSE_TEXT)}});
  give_state(stop_btn_, "normal");
}

void RunBar::show_stopped(bool with_resume) {
  give_state(start_btn_, "normal");
  if (with_resume) give_state(resume_btn_, "normal");
  give_state(pause_btn_, "disabled");
  // A run stopped while paused would otherwise leave "继续" on the disabled button.
  pause_btn_.configure({{"-text", std::string(runs::PAUSE_TEXT)}});
  give_state(stop_btn_, "disabled");
}

void RunBar::show_paused(bool paused) {
  pause_btn_.configure({{"-text", std::string(paused ? runs::CONTINUE_TEXT : runs::PAUSE_TEXT)}});
}

void RunBar::show_video_running() {
  give_state(start_btn_, "disabled");
  give_state(pause_btn_, "disabled");
  pause_btn_.configure({{"-text", std::string(runs::PAUSE_TEXT)}});
  give_state(stop_btn_, "normal");
  // Mode, maximum and value are set together, replacing the scale of an earlier run: a value of 2
  // now means half.
  progress_.configure({{"-mode", "determinate"}, {"-maximum", 4}, {"-value", 0}});
}

void RunBar::show_video_stopped() {
  // Pause was already disabled by `show_video_running`, so it needs no change here.
  give_state(start_btn_, "normal");
  give_state(stop_btn_, "disabled");
}

void RunBar::set_button_state(batch::BatchButton button, batch::ButtonState state) {
  // Any button other than start and query falls to stop, so a new enum value would drive the stop
  // button until it gets its own case.
  ActionButton& target = button == batch::BatchButton::start   ? start_btn_
                         : button == batch::BatchButton::query ? batch_query_btn_
                                                               : stop_btn_;
  give_state(target, state == batch::ButtonState::normal ? "normal" : "disabled");
}

}  // namespace velmar
