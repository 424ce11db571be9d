/*
 * Builds the main window's panels and connects their buttons to the application's operations. The
 * constructor uses frames owned by some panels as parents for others, places the editor in the
 * stretching row and ties its least width to the parameter columns. set_actions then works on the
 * finished panels.
 */
#include "app/main_window_panels.h"

namespace velmar {

// Members are built in the order the class declares them, not the order listed here: parameters
// must come before prompt_source, and both before video, which takes a frame from each.
MainWindowPanels::MainWindowPanels(tk::Widget& root, int row_offset,
                                   const std::optional<tk::PhotoImage>& icon,
                                   const MainWindowVariables& vars,
                                   const MainWindowPanelEvents& events)
    : header(root, row_offset, icon),
      editor(root),
      materials(editor.settings(), vars, events.materials),
      parameters(editor.settings(), vars, events.parameters),
      prompt_source(parameters.params_row_frame, vars, events.prompt_source),
      video(prompt_source.prompt_log_frame, parameters.image_params_frame, vars),
      results(editor.results()),
      run_bar(editor, vars),
      update_status(root, vars) {
  // Only the workspace's row (below the header) stretches.
  for (int row = row_offset + 1; row <= row_offset + 4; ++row)
    root.grid_rowconfigure(row, {{"-weight", 0}});
  // With a row_offset of 0, rows 1 to 4 were just set to weight 0 and row 1 now gets 1.
  root.grid_rowconfigure(row_offset + 1, {{"-weight", 1}});
  editor.grid({{"-row", row_offset + 1}, {"-column", 0}, {"-sticky", "nsew"}});
  // The callback holds this object's address, so the panels must not move while it is in use.
  parameters.keep_columns_whole(prompt_source.prompt_log_frame,
                                [this](int width) { editor.set_settings_least_width(width); });
}

void MainWindowPanels::set_actions(const MainWindowActions& a) {
  const std::pair<ActionButton*, const std::function<void()>*> pairs[] = {
      {&materials.input_dir_btn, &a.choose_input_dir},
      {&materials.output_dir_btn, &a.choose_output_dir},
      {&materials.open_output_btn, &a.open_output_dir},
      {&materials.reference_dir_btn, &a.choose_reference_dir},
      {&materials.collector_quick_btn, &a.open_page_image_collector},
      {&prompt_source.view_products_btn, &a.preview_groups},
      {&prompt_source.preview_group_btn, &a.open_group_preview},
      {&prompt_source.manual_prompt_btn, &a.edit_prompt_dialog},
      {&run_bar.start_btn, &a.start_generation},
      {&run_bar.resume_btn, &a.confirm_resume_generation},
      {&run_bar.pause_btn, &a.toggle_pause_generation},
      {&run_bar.stop_btn, &a.stop_generation},
      {&run_bar.batch_query_btn, &a.query_batch_result_now},
  };
  for (const auto& [button, action] : pairs) button->set_action(*action);
}

}  // namespace velmar
