#include "app/product_image_app.h"

// The main window's own construction steps. Each runs at its place in the
// application object's construction.

#include <malloc.h>

#include <filesystem>

#include "app/main_window_builtin_prompts.h"
#include "app/main_window_log_pump.h"
#include "base/atomic_file.h"
#include "main_window/main_window_header_icon.h"
#include "main_window/main_window_start_values.h"
#include "records/builtin_services.h"
#include "records/settings_file.h"
#include "settings/provider_state.h"

namespace velmar {

namespace {

/// How long after the construction the allocator gives back what the start-up freed: after
/// the first map and the first screen's pictures, before the update check's start.
constexpr int kStartupTrimDelayMs = 400;

// Whether the settings file holds valid JSON that is not a record (load_settings then
// gives an empty record without saying why).
bool settings_file_is_not_a_record() {
  try {
    const std::filesystem::path file = _settings_file();
    std::error_code missing;
    if (!std::filesystem::exists(file, missing)) return false;
    return !parse_json(read_file_bytes(file)).is_object();
  } catch (const std::exception&) {
    // A read or parse failure of any kind: the file is not valid JSON, so not this case.
    return false;
  }
}

}  // namespace

void ProductImageApp::_init_app_state() {
  const std::shared_ptr<const BuiltinServices> services = builtin_services();
  TITLE_OPENAI_API_KEY = services->title_openai_api_key;
  TITLE_VOLCENGINE_API_KEY = services->title_volcengine_api_key;

  prepare_builtin_entry_prompt = [this](std::string_view value, std::string_view framework) {
    return prepare_entry_prompt(one_click_values(main_window_->vars()), value, framework);
  };
  get_builtin_single_prompt = [this](std::string_view framework) {
    return builtin_single_prompt(one_click_values(main_window_->vars()), framework);
  };

  if (!settings.is_object()) settings = Json::object();
  if (settings.empty() && settings_file_is_not_a_record())
    note_unusable_settings_file(_startup_notes);

  provider_state = provider_state_from_settings(settings);

  background_waiting_count = 0;
  batch_job_memory = {};

  prompt_values = start_prompt_values(settings, _startup_notes);
  preview_photo_refs.clear();
}

void ProductImageApp::_build_main_controls(int row_offset) {
  const VideoStartValues video = start_video_values(settings, _startup_notes);

  // A damaged icon file must not stop the program: the brand then shows the name alone.
  try {
    top_logo_photo_ = load_header_icon(interp(), header_icon_file());
  } catch (const std::exception& error) {
    top_logo_photo_.reset();
    _startup_notes.push_back(std::string("页眉图标无法读取，已不显示图标：") + error.what());
  }

  MainWindowPanelEvents events;
  events.materials.prompt_text_changed = [this] {
    main_window_->update_text_prompt_summary(main_window_rule_inputs());
  };
  events.parameters.size_chosen = [this] { main_window_->update_linked_image_size(); };
  events.parameters.reference_mode_chosen = [this] {
    main_window_->update_prompt_source_ui(main_window_rule_inputs());
  };
  events.prompt_source.source_choice_made = [this] {
    main_window_->update_prompt_source_ui(main_window_rule_inputs());
  };
  main_window_ = std::make_unique<MainWindow>(interp(), video, start_mode_prompt_buffers(settings),
                                              *this, row_offset, top_logo_photo_, events);

  MainWindowPanels& p = main_window_->panels();
  p.header().mode_switch().bind("<Button-1>",
                                [this](const tk::Event& event) { _select_work_mode(event); });
  p.header().theme_switch().bind("<Button-1>",
                                 [this](const tk::Event& event) { _select_theme_mode(event); });
  main_window_->vars().image_background_var.trace_write(
      [this] { main_window_->update_image_background_controls(); });
  for (tk::Variable* var : std::initializer_list<tk::Variable*>{
           &main_window_->vars().video_model_var, &main_window_->vars().video_resolution_var,
           &main_window_->vars().video_duration_var, &main_window_->vars().video_gpt_enabled_var}) {
    // The window being ended (its pointer already cleared) has no controls to follow.
    var->trace_write([this] {
      if (main_window_) main_window_->update_video_controls(main_window_rule_inputs());
    });
  }
  main_window_->update_video_controls(main_window_rule_inputs());

  _bind_main_preview_area();
  _wire_material_actions();

  _draw_mode_switch();
  main_window_->apply_work_mode_ui(main_window_rule_inputs());
  // The workspace's finishing step (home page, fonts of the text views, refresh timer)
  // runs when the workspace is built (`_build_workspace`).
  _flush_startup_notes();
}

void ProductImageApp::_arm_main_timers() {
  log_pump_->start();
  // The start-up's freed memory (decoded pictures, layouts) goes back to the system once
  // the first screen stands.
  after(kStartupTrimDelayMs, [] { malloc_trim(0); });
  after(VISIBLE_UPDATE_START_DELAY_MS, [this] { _start_visible_update_check(); });
}

}  // namespace velmar
