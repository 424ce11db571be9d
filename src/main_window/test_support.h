#pragma once

// A main window built without the application, for the tests of its own rules.

#include <functional>
#include <optional>
#include <string>

#include "main_window/main_window.h"
#include "tk/test_interp.h"

namespace velmar::testing {

/// A no-op for every button action of the main window.
inline MainWindowActions no_op_actions() {
  MainWindowActions a;
  for (std::function<void()>* slot :
       {&a.choose_input_dir, &a.choose_output_dir, &a.open_output_dir, &a.choose_reference_dir,
        &a.open_page_image_collector, &a.preview_groups, &a.open_group_preview,
        &a.edit_prompt_dialog, &a.start_generation, &a.confirm_resume_generation,
        &a.toggle_pause_generation, &a.stop_generation, &a.query_batch_result_now}) {
    *slot = [] {};
  }
  return a;
}

/// A main window on a frame of the test interpreter's root, without the application; its
/// rules are given the inputs of `look`.
struct MainWindowOnItsOwn {
  tk::Interp& interp = tk::testing::shared_interp();
  tk::Frame root{interp.root()};
  MainWindow window{interp, VideoStartValues{}, {}, root, 0, std::nullopt, MainWindowPanelEvents{}};
  /// The dark look's prompt box colours, no manual prompts, no run.
  MainWindowRuleInputs look{.editor_colors = {.editable = "#1f1f1f",
                                              .locked = "#383838",
                                              .text = "#e6e6e6",
                                              .cursor = "#ffffff"},
                            .theme = "dark"};

  /// Provides every button action with a no-op and fits the screen to the work mode
  /// again, so that the states the window's rules give become visible.
  void provide_all_actions() {
    window.panels().set_actions(no_op_actions());
    window.apply_work_mode_ui(look);
  }

  std::string state(tk::Widget* widget) const { return widget->cget("-state").str(); }
  std::string format_box_state() {
    return window.panels().parameters().image_format_box().cget("-state").str();
  }
};

}  // namespace velmar::testing
