#pragma once

#include "app/action_button.h"
#include "app/main_window_variables.h"
#include "tk/widget.h"

namespace velmar {

/// The run bar in row 2 of the editor page: the progress bar, the background-waiting
/// count and the start, resume, pause and stop buttons (the result query button is made
/// but not placed). The settings are saved on demand only by the task page's "保存设置".
/// The start button's text follows the work mode.
struct RunBar {
  RunBar(tk::Widget& editor, const MainWindowVariables& vars);

  tk::TtkFrame run_bar;
  tk::Progressbar progress;
  tk::TtkLabel background_waiting_label;
  ActionButton start_btn;
  ActionButton resume_btn;
  ActionButton batch_query_btn;
  ActionButton pause_btn;
  ActionButton stop_btn;
};

/// The update status bar at the bottom of the root window, not placed until an update
/// has something to say: its text and a progress bar.
struct UpdateStatusBar {
  UpdateStatusBar(tk::Widget& root, const MainWindowVariables& vars);

  tk::Frame update_status_frame;
  tk::Label update_status_label;
  tk::Progressbar update_progress;
};

}  // namespace velmar
