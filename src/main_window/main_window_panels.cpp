/*
 * Builds the window's panels inside one another and connects their buttons to the application's
 * actions. The editor supplies the areas for materials, parameters and results; the prompt source
 * sits in a row of the parameters, and the video panel in frames of both. Buttons start without
 * actions and come to life through `set_actions`.
 */
#include "main_window/main_window_panels.h"

namespace velmar {

// Panels take frames from panels built before them, so the class must declare its members in an
// order that has each parent ready first.
MainWindowPanels::MainWindowPanels(tk::Widget& root, int row_offset,
                                   const std::optional<tk::PhotoImage>& icon,
                                   const MainWindowVariables& vars,
                                   const MainWindowPanelEvents& events)
    : header_(root, row_offset, icon),
      editor_(root),
      materials_(editor_.settings(), vars, events.materials),
      parameters_(editor_.settings(), vars, events.parameters),
      prompt_source_(parameters_.params_row_frame(), vars, events.prompt_source),
      video_(prompt_source_.prompt_log_frame(), parameters_.image_params_frame(), vars),
      results_(editor_.results()),
      run_bar_(editor_, vars),
      update_status_(root, vars) {
  // Only the workspace's row (below the header) stretches.
  for (int row = row_offset + 1; row <= row_offset + 4; ++row)
    root.grid_rowconfigure(row, {{"-weight", 0}});
  // Has to follow the loop, which also resets this row to 0. With `row_offset` 0, rows 1 to 4 are
  // cleared and row 1 then gets the weight.
  root.grid_rowconfigure(row_offset + 1, {{"-weight", 1}});
  editor_.grid({{"-row", row_offset + 1}, {"-column", 0}, {"-sticky", "nsew"}});
  // The callback keeps `this`, so the panels must stay at their address while it can be called.
  parameters_.keep_columns_whole(prompt_source_.prompt_log_frame(), editor_,
                                 [this](int width) { editor_.set_settings_least_width(width); });
}

void MainWindowPanels::set_actions(const MainWindowActions& a) {
  const std::pair<ActionButton*, const std::function<void()>*> pairs[] = {
      {&materials_.input_dir_btn(), &a.choose_input_dir},
      {&materials_.output_dir_btn(), &a.choose_output_dir},
      {&materials_.open_output_btn(), &a.open_output_dir},
      {&materials_.reference_dir_btn(), &a.choose_reference_dir},
      {&materials_.collector_quick_btn(), &a.open_page_image_collector},
      {&prompt_source_.view_products_btn(), &a.preview_groups},
      {&prompt_source_.preview_group_btn(), &a.open_group_preview},
      {&prompt_source_.manual_prompt_btn(), &a.edit_prompt_dialog},
      {&run_bar_.start_btn(), &a.start_generation},
      {&run_bar_.resume_btn(), &a.confirm_resume_generation},
      {&run_bar_.pause_btn(), &a.toggle_pause_generation},
      {&run_bar_.stop_btn(), &a.stop_generation},
      {&run_bar_.batch_query_btn(), &a.query_batch_result_now},
  };
  // `set_action` takes its function by value, so each button keeps its own copy and `a` may end
  // after the call. An empty entry leaves its button disabled.
  for (const auto& [button, action] : pairs) button->set_action(*action);
}

}  // namespace velmar
