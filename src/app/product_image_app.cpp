#include "app/product_image_app.h"

#include "app/font_warmup.h"
#include "app/main_window_log_pump.h"
#include "app/manage_models_dialog.h"
#include "app/run_events_post.h"
#include "app/theme_styles.h"
#include "app/titlebar.h"
#include "app/window_chrome.h"
#include "base/startup_trace.h"
#include "page_hosts/batch_mode_host.h"
#include "page_hosts/title_writer_host.h"
#include "platform/x11_window.h"
#include "prompts/options.h"
#include "records/builtin_services.h"
#include "records/settings_file.h"
#include "settings/provider_state.h"
#include "title_writer/title_writer_page.h"
#include "tk/dialog_texts.h"
#include "tk/input_methods.h"
#include "tk/style.h"
// Tk last: its Xlib macros must not reach other headers.
#include <tk.h>

namespace velmar {

namespace {

std::shared_ptr<platform::WindowSystem> default_window_system(tk::Interp& interp) {
  Tk_Window main = Tk_MainWindow(interp.raw());
  return std::make_shared<platform::X11WindowSystem>(Tk_Display(main));
}

/// The stored theme as text; values that are no text cannot name a theme.
std::string stored_theme(const Json& settings) {
  if (!settings.is_object()) return {};
  auto found = settings.find("ui_theme");
  if (found == settings.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

}  // namespace

ProductImageApp::ProductImageApp(tk::Interp& interp, AppEnvironment environment)
    : tk::Root(interp),
      art_style_options(ART_STYLE_OPTIONS),
      artist_style_options(ARTIST_STYLE_OPTIONS),
      pattern_layout_options(PATTERN_LAYOUT_OPTIONS),
      ornament_pattern_options(ORNAMENT_PATTERN_OPTIONS),
      thumbnail_decoder_(std::move(environment.thumbnail_decoder)),
      window_system_(environment.window_system ? std::move(environment.window_system)
                                               : default_window_system(interp)),
      shell_open_(std::move(environment.shell_open)) {
  // The title bar's first text waits for the font configuration no more once it is loaded
  // beside the settings, the styles and the window icon.
  FontConfigurationWarmup font_configuration;
  // Every error escaping a window callback (commands, bindings, timers, traces and the
  // interpreter's background errors) reaches the guard from here on.
  callback_error_route_.emplace(
      interp, [this](std::exception_ptr error) { report_callback_exception(error); });
  log_pump_ = std::make_unique<MainWindowLogPump>(*this);

  settings = load_settings();
  // Keys left in clear by an older release leave the file now, not at the next save.
  if (const std::string line = rewrite_settings_without_clear_keys(settings); !line.empty())
    log(line);
  ui_theme = theme_from_setting(stored_theme(settings));
  mark_startup_phase("settings");

  // The toolkit makes an input context at each window's first event, hundreds of them while
  // the window is built and laid out, most for windows that never take text. Input methods
  // are switched on at the window's first map, before anything can be typed: each window then
  // gets its context at its next event, an entry at the latest when it takes the focus.
  tk::set_input_methods(interp, false);
  _configure_professional_theme();
  mark_startup_phase("styles");
  tk::use_chinese_dialogs(interp);
  title(std::string(APP_TITLE));

  // X11 takes the window icon as an image; it serves every later window too.
  try {
    _app_icon_photo = load_icon_photo(interp, _runtime_app_dir() / "app_icon.png", 64);
    if (_app_icon_photo) iconphoto(true, {&*_app_icon_photo});
  } catch (const tk::TclError&) {
    // The window goes without the program icon.
  }
  mark_startup_phase("window_icon");

  const Geometry start = start_geometry(winfo_screenwidth(), winfo_screenheight());
  geometry(format_geometry(start));
  minsize(WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT);

  if (_custom_titlebar_enabled) {
    // Borderless while managed: the window stays withdrawn until the window manager has
    // been asked for no decorations on the toolkit's wrapper window (which the toolkit
    // makes at the first map, also of a withdrawn window), and is shown after that, so
    // the window manager never frames it. It keeps its taskbar entry, focus and
    // minimising (override-redirect would lose all three). Where the request cannot be
    // made, the window is shown with its frame after the last attempt. The first request
    // goes as soon as the event loop runs (its layout pass makes the wrapper window; an idle
    // callback would come before the toolkit's own and find none yet).
    withdraw();
    after(0, [this] { _ensure_taskbar_window(); });
    after(500, [this] {
      _ensure_taskbar_window();
      if (!_taskbar_style_applied) _show_after_taskbar_registration();
    });
  }
  // Every widget of the window carries the root's binding tag: only the root's own map
  // switches input methods on and asks for the registration.
  bind(
      "<Map>",
      [this](const tk::Event& event) {
        if (event.widget != path()) return;
        mark_startup_phase("first_map");
        tk::set_input_methods(this->interp(), true);
        if (_custom_titlebar_enabled) _schedule_taskbar_registration();
      },
      tk::BindMode::add);

  _init_app_state();
  font_configuration.wait();
  _build_ui();
  _apply_color_theme(ui_theme, false);
  mark_startup_phase("theme");
  _install_mousewheel_controls();
  _load_settings_to_ui();
  _wire_run_controls();
  mark_startup_phase("settings_to_ui");
  // Right after the first no-decorations request, in the same pass of the event loop, so that
  // the window is maximised before it is first shown.
  after(0, [this] { _maximize_on_startup(); });
  _arm_main_timers();
}

ProductImageApp::~ProductImageApp() {
  shut_down_runs();
  callback_error_route_.reset();
  log_pump_.reset();
  cancel_timers();
  // The controls before the variables they show.
  title_writer_.reset();
  workspace_.reset();
  main_window_.reset();
}

void ProductImageApp::_configure_professional_theme() {
  tk::Interp& in = interp();
  configure({{"-background", std::string(UI_BG)}});
  try {
    tk::theme_use(in, "clam");
  } catch (const tk::TclError&) {
  }
  _install_rounded_button_styles();
  _install_rounded_field_styles();
  configure_professional_styles(in);
}

void ProductImageApp::_build_ui() {
  grid_columnconfigure(0, {{"-weight", 1}});
  const int row_offset = _custom_titlebar_enabled ? 1 : 0;
  if (_custom_titlebar_enabled) _build_custom_titlebar();
  mark_startup_phase("titlebar");
  _build_main_controls(row_offset);
  mark_startup_phase("main_controls");
  _build_workspace(row_offset);
}

AppRunState ProductImageApp::_workspace_run_state() {
  AppRunState state{.worker_alive = worker.alive(),
                    .stop_requested = run_control->stopping(),
                    .pause_flag = run_control->pause_flag(),
                    .background_waiting_count = background_waiting_count,
                    .unfinished_at_end = run_control->unfinished_at_end(),
                    .run_end = mirror_run_end(run_control->run_end()),
                    .at_service_at_end = run_control->at_service_at_end(),
                    .end_resumable = run_control->run_end_resumable()};
  state.run_id = run_control->active_generation_run_id();
  tk::Progressbar& bar = main_window_->panels().run_bar().progress();
  try {
    state.progress_maximum = std::stod(bar.cget("-maximum").str());
    state.progress_value = std::stod(bar.cget("-value").str());
  } catch (const std::exception&) {
    // An unreadable bar (Tk's error, or stod's for a text that is no number) leaves the
    // task page's bar as it is.
  }
  return state;
}

void ProductImageApp::_build_workspace(int row_offset) {
  // A program folder that cannot be located leaves the built-in entry tables in force.
  try {
    catalog_ = std::make_unique<catalog::WorkspaceCatalog>(catalog::process_catalog_setup());
  } catch (const std::exception& error) {
    _startup_notes.push_back(std::string("入口目录无法设置，使用内置入口：") + error.what());
  }
  mark_startup_phase("catalog");
  WorkspaceHost host{
      .root = *this,
      .editor = main_window_->panels().editor(),
      .header_home_active = main_window_->header_highlight().home,
      .header_other_active = main_window_->header_highlight().other,
      .run = {.start_generation = [this](bool resume) { start_generation(resume); },
              .confirm_resume_generation = [this] { confirm_resume_generation(); },
              .toggle_pause_generation = [this] { toggle_pause_generation(); },
              .stop_generation = [this] { stop_generation(); },
              .save_current_settings = [this] { save_current_settings(); },
              .apply_task_run = [this](const TaskRunWrites& writes) { _apply_task_run(writes); },
              .run_state = [this] { return _workspace_run_state(); },
              .open_run_log_file = [this] { open_run_log_file(); },
              .log_line = [this](const std::string& line) { log(line); }},
      .main_window = {
          .draw_mode_switch = [this] { _draw_mode_switch(); },
          .switch_work_mode = [this](const std::string& mode) { _switch_work_mode(mode); },
          .select_work_mode =
              [this](std::string_view segment) { _select_work_mode_named(segment); },
          .set_prompt_source =
              [this](const std::string& source, const std::optional<std::string>& builtin_mode) {
                main_window_->vars().prompt_source_mode_var.set(source);
                if (builtin_mode)
                  main_window_->vars().builtin_generation_mode_var.set(*builtin_mode);
                main_window_->update_prompt_source_ui(main_window_rule_inputs());
              },
          .ui_theme = [this] { return ui_theme; },
          .output_dir_text = [this] { return main_window_->vars().output_dir_var.get(); },
          .update_linked_image_size = [this] { main_window_->update_linked_image_size(); },
          .task_page_bindings = _task_page_bindings(),
          .prepare_builtin_entry_prompt =
              [this](std::string_view value, std::string_view framework) {
                return prepare_builtin_entry_prompt ? prepare_builtin_entry_prompt(value, framework)
                                                    : std::string(value);
              },
          .get_builtin_single_prompt =
              [this](std::string_view framework) {
                return get_builtin_single_prompt ? get_builtin_single_prompt(framework)
                                                 : std::string();
              },
          .text_views = [this] { return main_window_->text_views(); }},
      .catalog_view = {.asset_path =
                           [this](std::string_view name) {
                             return catalog_ ? catalog_->_asset_path(name)
                                             : std::filesystem::path();
                           },
                       .entry_tables =
                           [this] {
                             return catalog_ ? catalog_->tables()
                                             : catalog::builtin_entry_tables_snapshot();
                           },
                       .catalog_maps = [this]() -> const catalog::CatalogMaps* {
                         return catalog_ ? &catalog_->maps() : nullptr;
                       }},
      .files = {.main_preview_paths =
                    [this] {
                      return main_window_->preview_grid() ? main_window_->preview_grid()->paths()
                                                          : std::vector<std::filesystem::path>{};
                    },
                .main_preview_revision =
                    [this] {
                      return main_window_->preview_grid() ? main_window_->preview_grid()->revision()
                                                          : 0;
                    },
                .thumbnails = thumbnail_worker_,
                .ui = ui_queue.poster(),
                .open_media_preview =
                    [this](const std::filesystem::path& path) { _open_media_preview(path); },
                .open_media_as_shown =
                    [this](const std::filesystem::path& path,
                           const std::vector<std::filesystem::path>& shown) {
                      open_media_preview_window(path, &shown);
                    },
                .open_folder = shell_open_},
  };
  if (catalog_) {
    host.catalog_view.reload_entry_catalog = [this] {
      catalog_->_reload_entry_catalog_if_changed();
    };
    host.catalog_view.saved_prompts_file = [this] { return catalog_->places().SAVED_PROMPTS_FILE; };
  }
  workspace_ = std::make_unique<VisualWorkspace>(std::move(host), row_offset);
  mark_startup_phase("workspace_shell");
  // "网站图片采集" beside the input folder shows the workspace's page image collector.
  main_window_->panels().materials().collector_quick_btn().set_action(
      [this] { workspace_->open_page_image_collector(); });
  _build_title_writer();
  workspace_->finish();
  _workspace_theme_hook = [this] {
    const Palette palette = _theme_palette();
    workspace_->apply_theme(ui_theme == "light", palette.root, palette.panel);
  };
  _flush_startup_notes();
}

}  // namespace velmar
