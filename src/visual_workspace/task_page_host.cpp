// The workspace's side of the task page: building it from the workspace's host, filling
// it for an opened playbook, showing it.

#include "base/startup_trace.h"
#include "catalog/folders.h"
#include "visual_workspace/visual_workspace.h"

namespace velmar {

void VisualWorkspace::_build_img2img_task() {
  if (task_page) return;
  TaskPageHost host{app_.root};
  host.bindings = app_.main_window.task_page_bindings;
  host.reload_catalog = app_.catalog_view.reload_entry_catalog;
  host.entry_tables = app_.catalog_view.entry_tables
                          ? app_.catalog_view.entry_tables
                          : std::function<catalog::EntryTablesSnapshot()>(
                                [] { return catalog::builtin_entry_tables_snapshot(); });
  static const catalog::CatalogMaps no_maps;
  const catalog::CatalogMaps* maps =
      app_.catalog_view.catalog_maps ? app_.catalog_view.catalog_maps() : nullptr;
  host.maps = maps != nullptr ? maps : &no_maps;
  host.asset_path =
      app_.catalog_view.asset_path
          ? app_.catalog_view.asset_path
          : AssetResolver([](std::string_view) { return catalog::REFUSED_ASSET_PATH; });
  host.saved_prompts_file = app_.catalog_view.saved_prompts_file;
  host.light_theme = [this] { return light_theme(); };
  host.show_category = [this] { show_img2img_category(); };
  host.start_generation = [this](bool resume) {
    if (app_.run.start_generation) app_.run.start_generation(resume);
    note_task_page_run();
  };
  host.confirm_resume_generation = [this] {
    // A page opened while a run went on left the work mode as it was: the image run it
    // continues takes the mode through the switch first, which a live run still refuses.
    if (app_.main_window.switch_work_mode) app_.main_window.switch_work_mode("图生图");
    if (app_.run.confirm_resume_generation) app_.run.confirm_resume_generation();
    note_task_page_run();
  };
  host.toggle_pause_generation = app_.run.toggle_pause_generation;
  host.stop_generation = app_.run.stop_generation;
  host.save_current_settings = app_.run.save_current_settings;
  host.run_busy = [this] { return app_.run.run_state && app_.run.run_state().worker_alive; };
  host.apply_task_run = [this](const TaskRunWrites& writes) {
    last_task_view = "img2img_task";
    if (app_.run.apply_task_run) app_.run.apply_task_run(writes);
  };
  host.prepare_builtin_entry_prompt = app_.main_window.prepare_builtin_entry_prompt;
  host.builtin_single_prompt = app_.main_window.get_builtin_single_prompt;
  host.log_line = app_.run.log_line;
  host.update_linked_image_size = app_.main_window.update_linked_image_size;
  host.main_preview_paths = app_.files.main_preview_paths;
  host.main_preview_revision = app_.files.main_preview_revision;
  host.open_media_preview = app_.files.open_media_preview;
  host.thumbnails = app_.files.thumbnails;
  host.ui = app_.files.ui;
  host.open_folder = app_.files.open_folder;
  task_page = std::make_unique<TaskPage>(page(kImg2imgTask), std::move(host));
  // A page built after the workspace was restyled takes the colours the others show.
  if (theme_applied_) task_page->apply_theme(light_);
  mark_startup_phase("task_page");
  if (!selected_style_name)
    selected_style_name = [this] { return task_page->_selected_style_name(); };
  if (!scroll_task_canvas)
    scroll_task_canvas = [this](const tk::Event& event) {
      return task_page->_scroll_task_canvas(event);
    };
  if (!task_run_bar)
    task_run_bar = TaskRunBarSink{[this] { return task_page->task_status_var.get(); },
                                  [this](const RunMirrorView& view) {
                                    task_page->write_run_bar(view);
                                    task_page->_render_task_preview();
                                  }};
}

void VisualWorkspace::_populate_img2img_task(const std::string& category_key, int playbook_index) {
  if (!task_page) _build_img2img_task();
  task_page_ready = task_page->populate(category_key, playbook_index, current_playbook_name);
  if (!task_page_ready) {
    show_img2img_home();
    return;
  }
  current_img2img_category = task_page->current_img2img_category;
  current_playbook_index = playbook_index;
}

void VisualWorkspace::show_img2img_task() {
  if (!task_page || !task_page_ready) return;
  show(kImg2imgTask);
  task_page->task_canvas().call({"yview", "moveto", 0.0});
  // The page was hidden from the mirror: it shows the run as it stands now, not at the
  // mirror's next pass.
  mirror_task_run_bar();
}

}  // namespace velmar
