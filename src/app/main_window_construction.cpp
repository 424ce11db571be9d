#include "app/product_image_app.h"

// The main window's own construction steps. Each runs at its place in the
// application object's construction.

#include <filesystem>

#include "app/main_window_builtin_prompts.h"
#include "app/main_window_start_values.h"
#include "base/atomic_file.h"
#include "records/builtin_services.h"
#include "records/settings_file.h"

namespace velmar {

namespace {

// Whether the settings file holds valid JSON that is not a record (load_settings then
// gives an empty record without saying why).
bool settings_file_is_not_a_record() {
  try {
    const std::filesystem::path file = _settings_file();
    std::error_code missing;
    if (!std::filesystem::exists(file, missing)) return false;
    return !parse_json(read_file_bytes(file)).is_object();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

void ProductImageApp::_init_app_state() {
  const std::shared_ptr<const BuiltinServices> services = builtin_services();
  TITLE_OPENAI_API_KEY = services->title_openai_api_key;
  TITLE_VOLCENGINE_API_KEY = services->title_volcengine_api_key;

  prepare_builtin_entry_prompt = [this](std::string_view value, std::string_view framework) {
    return prepare_entry_prompt(one_click_values(*this), value, framework);
  };
  get_builtin_single_prompt = [this](std::string_view framework) {
    return builtin_single_prompt(one_click_values(*this), framework);
  };

  if (!settings.is_object()) settings = Json::object();
  if (settings.empty() && settings_file_is_not_a_record())
    note_unusable_settings_file(_startup_notes);

  api_keys_by_provider = normalize_provider_api_keys(settings);
  base_urls_by_provider = start_base_urls(settings);
  _current_api_key_provider = start_key_provider(settings);
  const Json* models =
      settings.contains("custom_model_options") ? &settings["custom_model_options"] : nullptr;
  custom_model_options = normalize_custom_models(models != nullptr ? *models : Json::object());

  current_run_log_file.reset();
  worker.reset();
  stop_flag = false;
  pause_flag = false;
  generation_stop_event.reset();
  active_generation_run_id = 0;
  background_waiting_count = 0;
  current_batch_job_file.reset();

  prompt_values = start_prompt_values(settings, _startup_notes);
  mode_prompt_buffers = start_mode_prompt_buffers(settings);
  preview_photo_refs.clear();
}

void ProductImageApp::_build_main_controls(int row_offset) {
  _build_header(row_offset);
  _build_materials_panel();
  _build_generation_parameters();
  _build_prompt_source_panel();
  _build_video_settings_page();
  _build_result_preview_area();
  _draw_mode_switch();
  _apply_work_mode_ui();
  // The workspace's finishing step (home page, fonts of the text views, refresh timer)
  // runs here once the workspace is built.
  _flush_startup_notes();
}

void ProductImageApp::_load_settings_to_ui() {
  // The window variables are restored from `settings` once the settings model is
  // built; until then they keep their start values. What follows keeps the controls
  // consistent with those values: the prompt box shows the buffer of the work mode (a
  // later mode change stores the box's text under that mode, so it must not start
  // empty while its buffer holds text).
  if (text_prompt_text && work_mode_var) _load_mode_prompt(work_mode_var->get());
  _update_linked_image_size();
  _update_image_background_controls();
  _draw_mode_switch();
  _apply_work_mode_ui();
}

void ProductImageApp::_arm_main_timers() {
  // The queue pump (150 ms) and the visible update check (500 ms) are armed here once
  // the previews-and-logs and update subsystems provide them.
}

}  // namespace velmar
