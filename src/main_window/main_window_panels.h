#pragma once

// The main window's controls, panel by panel, owned in one place: `MainWindowPanels`
// holds the panels parents first, so they are destroyed children first.

#include <functional>

#include "main_window/header_bar.h"
#include "main_window/materials_panel.h"
#include "main_window/parameters_panel.h"
#include "main_window/prompt_source_panel.h"
#include "main_window/result_preview_area.h"
#include "main_window/run_bar.h"
#include "main_window/video_settings_page.h"
#include "visual_workspace/editor_page.h"

namespace velmar {

/// The actions behind the main window's buttons that other parts of the program provide
/// (folder choosers, dialogs, the runs). A button whose action is empty stays disabled,
/// whatever state the window's code asks for.
struct MainWindowActions {
  std::function<void()> choose_input_dir;
  std::function<void()> choose_output_dir;
  std::function<void()> open_output_dir;
  std::function<void()> choose_reference_dir;
  std::function<void()> open_page_image_collector;
  std::function<void()> preview_groups;
  std::function<void()> open_group_preview;
  std::function<void()> edit_prompt_dialog;
  std::function<void()> start_generation;
  std::function<void()> confirm_resume_generation;
  std::function<void()> toggle_pause_generation;
  std::function<void()> stop_generation;
  std::function<void()> query_batch_result_now;
};

/// What the panels report to the window.
struct MainWindowPanelEvents {
  MaterialsPanel::Events materials;
  ParametersPanel::Events parameters;
  PromptSourcePanel::Events prompt_source;
};

/// Every panel of the main window, in the order they are built. The header takes root
/// row `row_offset`, the editor page the row below; the update status bar is made
/// without a place.
class MainWindowPanels {
 public:
  MainWindowPanels(tk::Widget& root, int row_offset, const std::optional<tk::PhotoImage>& icon,
                   const MainWindowVariables& vars, const MainWindowPanelEvents& events);

  /// Hands each action to its button.
  void set_actions(const MainWindowActions& actions);

  HeaderBar& header() { return header_; }
  /// The workspace's editor page, in the workspace row of the root window until the
  /// workspace holds it; the run bar lies in its row 2.
  EditorPage& editor() { return editor_; }
  MaterialsPanel& materials() { return materials_; }
  ParametersPanel& parameters() { return parameters_; }
  PromptSourcePanel& prompt_source() { return prompt_source_; }
  VideoSettingsPage& video() { return video_; }
  ResultPreviewArea& results() { return results_; }
  RunBar& run_bar() { return run_bar_; }
  UpdateStatusBar& update_status() { return update_status_; }

 private:
  HeaderBar header_;
  EditorPage editor_;
  MaterialsPanel materials_;
  ParametersPanel parameters_;
  PromptSourcePanel prompt_source_;
  VideoSettingsPage video_;
  ResultPreviewArea results_;
  RunBar run_bar_;
  UpdateStatusBar update_status_;
};

}  // namespace velmar
