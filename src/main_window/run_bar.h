#pragma once

#include <optional>

#include "batch_mode/host.h"
#include "main_window/action_button.h"
#include "main_window/main_window_variables.h"
#include "tk/widget.h"

namespace velmar {

/// The run bar in row 2 of the editor page: the progress bar, the background-waiting
/// count and the start, resume, pause and stop buttons (the result query button is made
/// but not placed). The settings are saved on demand only by the task page's "保存设置".
/// The start button's text follows the work mode.
class RunBar {
 public:
  RunBar(tk::Widget& editor, const MainWindowVariables& vars);

  tk::TtkFrame& run_bar() { return run_bar_; }
  tk::Progressbar& progress() { return progress_; }
  tk::TtkLabel& background_waiting_label() { return background_waiting_label_; }
  ActionButton& start_btn() { return start_btn_; }
  ActionButton& resume_btn() { return resume_btn_; }
  ActionButton& batch_query_btn() { return batch_query_btn_; }
  ActionButton& pause_btn() { return pause_btn_; }
  ActionButton& stop_btn() { return stop_btn_; }

  /// The progress bar's maximum, then its value.
  void set_progress_maximum(double maximum) { progress_.configure({{"-maximum", maximum}}); }
  void set_progress_value(double value) { progress_.configure({{"-value", value}}); }
  /// The progress bar: its maximum when given, then its value.
  void show_progress(std::optional<double> maximum, double value);
  /// The bar of a run that has started: start (and resume, with `without_resume`) disabled,
  /// pause reading "暂停" and stop enabled.
  void show_running(bool without_resume);
  /// The bar after a stop or the end of the newest run: start (and resume, with
  /// `with_resume`) enabled, pause disabled reading "暂停", stop disabled.
  void show_stopped(bool with_resume);
  /// The pause button of a running image or text run: "继续" while the run is paused,
  /// "暂停" otherwise; the button states stay as they are.
  void show_paused(bool paused);
  /// The bar of a video run that has started (a video run has no pause): start and pause
  /// disabled, pause reading "暂停", stop enabled, and the progress at 0 of the run's four
  /// steps. The resume button keeps its state.
  void show_video_running();
  /// The bar after the end of the newest video run, or a video start that failed once the
  /// run had the slot: start enabled, stop disabled; pause and resume keep their states.
  void show_video_stopped();
  /// Gives the button the half-price mode names (start, result query or stop) `state`; a
  /// button without an action stays disabled, a destroyed one is skipped.
  void set_button_state(batch::BatchButton button, batch::ButtonState state);

 private:
  tk::TtkFrame run_bar_;
  tk::Progressbar progress_;
  tk::TtkLabel background_waiting_label_;
  ActionButton start_btn_;
  ActionButton resume_btn_;
  ActionButton batch_query_btn_;
  ActionButton pause_btn_;
  ActionButton stop_btn_;
};

/// The update status bar at the bottom of the root window, not placed until an update
/// has something to say: its text and a progress bar.
class UpdateStatusBar {
 public:
  UpdateStatusBar(tk::Widget& root, const MainWindowVariables& vars);

  tk::Frame& update_status_frame() { return update_status_frame_; }
  tk::Label& update_status_label() { return update_status_label_; }
  tk::Progressbar& update_progress() { return update_progress_; }

 private:
  tk::Frame update_status_frame_;
  tk::Label update_status_label_;
  tk::Progressbar update_progress_;
};

}  // namespace velmar
