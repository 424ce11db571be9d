#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/callback_error_route.h"
#include "app/main_preview_grid.h"
#include "app/run_seams.h"
#include "app/theme_palette.h"
#include "base/clock.h"
#include "base/json.h"
#include "batch_mode/job_files.h"
#include "catalog/workspace_catalog.h"
#include "images/thumbnail_worker.h"
#include "logs/callback_guard.h"
#include "logs/log_queue.h"
#include "logs/queue_pump.h"
#include "logs/run_log.h"
#include "logs/run_log_open.h"
#include "main_window/main_window.h"
#include "main_window/main_window_panels.h"
#include "main_window/main_window_variables.h"
#include "main_window/result_preview_area.h"
#include "page_hosts/page_hosts_app.h"
#include "platform/window_system.h"
#include "records/product_grouping.h"
#include "runs/run_control.h"
#include "runs/worker_slot.h"
#include "runtime/visible_update_check.h"
#include "settings/collect.h"
#include "settings/provider_state.h"
#include "settings/relay_models.h"
#include "settings/runtime_apply.h"
#include "settings/settings_record.h"
#include "tk/event.h"
#include "tk/interp.h"
#include "tk/photo.h"
#include "tk/ui_queue.h"
#include "tk/variable.h"
#include "tk/widget.h"
#include "visual_workspace/visual_workspace.h"

namespace velmar {

/// What the application object takes from its surroundings. Defaults are the real ones.
struct AppEnvironment {
  /// The desktop's window system; null: the X11 window system of Tk's display.
  std::shared_ptr<platform::WindowSystem> window_system;
  /// Opens a file in the desktop's program for it; empty: `platform::shell_open`.
  logs::ShellOpener shell_open;
  /// Decodes the result previews' thumbnails on the worker; null: libvips.
  std::shared_ptr<ThumbnailDecoder> thumbnail_decoder = {};
};

class MainWindowLogPump;
class AppBatchHost;
class ManageModelsDialog;
class MediaPreviewWindow;
class PromptEditorDialog;
class GroupPreviewWindow;
class AppTitleWriterHost;
class TitleWriterPage;
struct TitleWriterSettings;

/// A child window showing one text (`_show_text_window`).
class TextWindow : public tk::Toplevel {
 public:
  explicit TextWindow(tk::Widget& parent) : tk::Toplevel(parent) {}
  std::unique_ptr<tk::Text> text;
};

/// The application object: the borderless root window of the program with its own
/// title bar, its light and dark looks and the main window built into it.
///
/// The class is spread over several files, one per concern; each section below names
/// the files that define its members. The construction (product_image_app.cpp) runs the
/// steps in a fixed order and calls the main window's own steps (`_init_app_state`,
/// `_build_main_controls`, `_load_settings_to_ui`, `_arm_main_timers`, defined in
/// main_window_construction.cpp) at their places. The main window's variables, controls
/// and preview grid are owned by one `MainWindow` (`main_window()`), which runs the rules
/// that span panels; what those rules take from the application (the look, the manual
/// prompts, the run state) is handed to them at each call.
class ProductImageApp : public tk::Root, public PageHostsApp {
 public:
  /// Builds the whole window on `interp`'s root window "."; the window shows when the
  /// event loop runs.
  explicit ProductImageApp(tk::Interp& interp, AppEnvironment environment = {});
  ~ProductImageApp() override;

  // ======================================================================
  // Settings and the theme: theme_application.cpp, theme_styles.cpp,
  // theme_rounded_elements.cpp, theme_switches.cpp
  // ======================================================================

 private:
  /// The settings record loaded at start ("ui_theme" follows the theme switch).
  Json settings = Json::object();
  /// The current look, "dark" or "light".
  std::string ui_theme = "dark";

 public:
  /// Names the current look without restyling anything (the next drawing follows it).
  void set_theme_name(std::string mode) { ui_theme = std::move(mode); }

  /// A new palette for `mode` (empty: the current `ui_theme`); exactly "light" gives the
  /// light palette, anything else the dark one.
  Palette _theme_palette(std::string_view mode = {}) const;
  /// Switches the whole window to `mode` ("light" in any case, else dark); with `save`
  /// the choice is written into "settings.json".
  void _apply_color_theme(std::string_view mode, bool save = true);
  /// Click on the header's theme switch: x below 56 picks dark, else light (saved).
  void _select_theme_mode(const tk::Event& event);
  void _toggle_color_theme();

  /// The base styles of every themed widget, on the "clam" theme (once, at start).
  void _configure_professional_theme();
  /// Builds the rounded button elements (first call) and points the button layouts at
  /// the current look's elements.
  void _install_rounded_button_styles();
  /// The same for the entry, combo-box and spin-box fields.
  void _install_rounded_field_styles();

  /// Redraws the header's work-mode switch `mode_switch` (when it exists).
  void _draw_mode_switch();
  /// Redraws the header's theme switch `theme_switch` (when it exists).
  void _draw_theme_switch();
  /// One smoothed 12-point polygon with rounded corners; returns the item id. `options`
  /// must not hold -smooth or -splinesteps (velmar::Error).
  static int _canvas_round_rect(tk::Canvas& canvas, double x1, double y1, double x2, double y2,
                                double radius, const tk::Options& options = {});

 private:
  /// Rounded images behind the button and field elements, kept while the window lives:
  /// variant → (normal, active, disabled) and mode → (normal, disabled).
  std::optional<std::map<std::string, std::vector<tk::PhotoImage>>> _rounded_button_images;
  std::optional<std::map<std::string, std::vector<tk::PhotoImage>>> _rounded_field_images;

 public:
  /// The rounded images of the button elements by variant, once built.
  const std::optional<std::map<std::string, std::vector<tk::PhotoImage>>>& rounded_button_images()
      const {
    return _rounded_button_images;
  }
  /// The rounded images of the field elements by look, once built.
  const std::optional<std::map<std::string, std::vector<tk::PhotoImage>>>& rounded_field_images()
      const {
    return _rounded_field_images;
  }

  // ======================================================================
  // Child windows: child_windows.cpp
  // ======================================================================

  /// Recolours every open child toplevel of the main window from `palette` (none or empty: the
  /// current one), widget class by widget class.
  void _apply_theme_to_child_windows(const std::optional<Palette>& palette = std::nullopt);
  /// Title, size, minimum size, owner, background and icon of a new child window, and a
  /// repaint of all child windows once the event loop is idle. Returns the palette.
  Palette _prepare_child_window(tk::Toplevel& win, const std::string& title,
                                const std::string& geometry, std::pair<int, int> minsize);
  /// A themed child window showing `content` (read-only unless `readonly` is false).
  /// The window is owned by the application object until it is closed.
  TextWindow& _show_text_window(const std::string& title, const std::string& content,
                                bool readonly = true);

  // ======================================================================
  // Title bar: titlebar.cpp
  // ======================================================================

 private:
  std::unique_ptr<tk::Frame> custom_titlebar;
  std::optional<tk::PhotoImage> titlebar_icon_photo;
  std::unique_ptr<tk::Label> titlebar_icon;
  std::unique_ptr<tk::Label> titlebar_text;
  std::unique_ptr<tk::Canvas> titlebar_min_btn;
  std::unique_ptr<tk::Canvas> titlebar_max_btn;
  std::unique_ptr<tk::Canvas> titlebar_close_btn;

 public:
  /// The title bar's frame, icon label, title and its picture; null (none) before the bar
  /// is built.
  tk::Frame* titlebar_frame() { return custom_titlebar.get(); }
  tk::Label* titlebar_icon_label() { return titlebar_icon.get(); }
  tk::Label* titlebar_title() { return titlebar_text.get(); }
  const std::optional<tk::PhotoImage>& titlebar_icon_image() const { return titlebar_icon_photo; }
  /// The bar's button `kind` ("min", "max" or "close"; anything else: the close button);
  /// null before the bar is built.
  tk::Canvas* titlebar_button(std::string_view kind);
  /// Destroys the bar's buttons, as before the bar is built (painting then does nothing).
  void _drop_titlebar_buttons();

  void _build_custom_titlebar();
  /// `kind` is "min", "max" or "close".
  void _paint_titlebar_button(std::string_view kind, bool hover = false);
  void _paint_all_titlebar_buttons();
  void _update_custom_titlebar_colors();

  // ======================================================================
  // Borderless window: window_chrome.cpp
  // ======================================================================

 private:
  bool _custom_titlebar_enabled = true;
  bool _window_maximized = false;
  std::optional<std::string> _restore_geometry;
  std::optional<std::pair<int, int>> _title_drag_offset;
  std::string _resize_edge;
  /// Pointer x, y on the screen, window x, y, width, height at the press.
  std::optional<std::array<int, 6>> _resize_start;
  bool _taskbar_style_applied = false;
  bool _taskbar_style_busy = false;
  /// The shown window takes the focus at its next map (it was not mapped yet when shown).
  bool _focus_at_map = false;
  /// Whether the root's <Map> binding that gives that focus is in place.
  bool _focus_at_map_bound = false;

 public:
  /// The chrome's state, read back: maximised, the geometry to restore, the edge being
  /// resized ("" for none) and where that began, the title drag's offset, the native
  /// window style applied or being applied, and whether the next map takes the focus.
  bool window_maximized() const { return _window_maximized; }
  const std::optional<std::string>& restore_geometry() const { return _restore_geometry; }
  const std::string& resize_edge() const { return _resize_edge; }
  const std::optional<std::array<int, 6>>& resize_start() const { return _resize_start; }
  const std::optional<std::pair<int, int>>& title_drag_offset() const { return _title_drag_offset; }
  bool taskbar_style_applied() const { return _taskbar_style_applied; }
  bool taskbar_style_busy() const { return _taskbar_style_busy; }
  bool focus_at_map() const { return _focus_at_map; }
  /// Marks the native window style as applied (or not), as its registration does.
  void set_taskbar_style_applied(bool applied) { _taskbar_style_applied = applied; }

  void _titlebar_drag_start(const tk::Event& event);
  void _titlebar_drag_move(const tk::Event& event);
  std::string _resize_edge_at(int x_root, int y_root);
  void _update_resize_cursor(const tk::Event& event);
  void _begin_window_resize(const tk::Event& event);
  void _perform_window_resize(const tk::Event& event);
  void _end_window_resize(const tk::Event& event);
  void _toggle_window_maximize();
  void _minimize_custom_window();
  void _show_after_taskbar_registration();
  void _schedule_taskbar_registration();
  void _ensure_taskbar_window();
  void _maximize_on_startup();
  /// The dark native frame; guarded by the window system (unavailable on X11).
  void _apply_windows_window_style();

  /// The desktop's window system used by the chrome.
  platform::WindowSystem& window_system() { return *window_system_; }

  // ======================================================================
  // Mouse wheel over combo boxes and spin boxes: mouse_wheel_controls.cpp
  // ======================================================================

  void _install_mousewheel_controls();

  // ======================================================================
  // Services, prompts and run state restored at construction:
  // main_window_construction.cpp
  // ======================================================================

 private:
  std::string TITLE_OPENAI_API_KEY;
  std::string TITLE_VOLCENGINE_API_KEY;
  /// Completes an entry prompt with the window's product, size, language and framework.
  std::function<std::string(std::string_view value, std::string_view framework)>
      prepare_builtin_entry_prompt;
  /// One built-in "Amazon A+ 提示词" prompt for the window's one-click mode and style.
  std::function<std::string(std::string_view framework)> get_builtin_single_prompt;

  /// The per-provider keys (memory only), base URLs and personal model lists, and the
  /// provider whose key the key variable holds.
  ProviderState provider_state;

  /// The log queue (lines and background-waiting counter commands) and the UI queue
  /// (window calls), filled from any thread and emptied by the queue pump.
  logs::LogQueue log_queue;
  tk::UiQueue ui_queue;

  /// The run slot's flags, run id and stop event, shared with the runs' threads.
  std::shared_ptr<runs::RunControl> run_control = std::make_shared<runs::RunControl>();
  /// The worker slot (`worker`): the thread of the newest run or half-price job.
  runs::WorkerSlot worker;
  std::int64_t background_waiting_count = 0;
  /// The half-price job memory (`current_batch_job_file`).
  batch::BatchJobMemory batch_job_memory;

  /// The manual prompts, at least ten.
  std::vector<std::string> prompt_values;
  /// The names of the photos that the group preview window opened last shows (the
  /// windows own their photos; empty once that window is closed).
  std::vector<std::string> preview_photo_refs;
  /// Lines about settings values that could not be used at start (each logged once).
  std::vector<std::string> _startup_notes;

  /// The option tables of the art, artist, pattern layout and ornament choices.
  const std::vector<std::string>& art_style_options;
  const std::vector<std::string>& artist_style_options;
  const std::vector<std::string>& pattern_layout_options;
  const std::vector<std::string>& ornament_pattern_options;

 public:
  /// The title service keys the title writer page is given (`title_keys_now`).
  void set_title_keys(std::string openai_key, std::string volcengine_key) {
    TITLE_OPENAI_API_KEY = std::move(openai_key);
    TITLE_VOLCENGINE_API_KEY = std::move(volcengine_key);
  }
  /// The per-provider keys, base URLs and personal model lists.
  ProviderState& providers() { return provider_state; }
  /// The log queue the queue pump empties into the log view. Any thread.
  logs::LogQueue& window_log_queue() { return log_queue; }
  /// The run slot's flags, run id and stop event.
  const std::shared_ptr<runs::RunControl>& run_slot() const { return run_control; }
  /// Sets the background-waiting count the task page mirrors, leaving the run bar's
  /// label as it is (`_change_background_waiting` updates both).
  void set_background_waiting_count(std::int64_t count) { background_waiting_count = count; }
  /// The manual prompts.
  std::vector<std::string>& manual_prompts() { return prompt_values; }
  /// The photo names the last group preview window shows (empty once it is closed).
  const std::vector<std::string>& group_preview_photo_names() const { return preview_photo_refs; }
  /// The completer of entry prompts and the maker of one-click prompts (set at construction).
  const std::function<std::string(std::string_view value, std::string_view framework)>&
  entry_prompt_completer() const {
    return prepare_builtin_entry_prompt;
  }
  const std::function<std::string(std::string_view framework)>& single_prompt_maker() const {
    return get_builtin_single_prompt;
  }

  // ---- result previews (the preview grid fills them once it is built) ----

 private:
  /// What the result previews' thumbnails are decoded with, and the worker that decodes
  /// them (with its cache) off the event loop; it outlives the grid that uses it.
  std::shared_ptr<ThumbnailDecoder> thumbnail_decoder_;
  std::shared_ptr<ThumbnailWorker> thumbnail_worker_;

 public:
  // ======================================================================
  // Rolling preview grid: main_preview_grid.cpp; media preview: media_preview.cpp
  // ======================================================================

  /// The bytes of finished thumbnails kept for reuse.
  static constexpr std::size_t kThumbnailCacheBytes = 16u << 20;
  /// The grid's operations (`MainPreviewGrid`).
  void _add_main_preview(const std::filesystem::path& path);
  void _reflow_main_previews(std::optional<int> width = std::nullopt);
  void _update_main_preview_scroll();
  tk::EventResult _scroll_main_preview(const tk::Event& event);
  void _resize_main_preview(const tk::Event& event);
  void _clear_main_previews();
  void _open_large_preview(const std::filesystem::path& path);
  /// Makes the preview grid over the result area and binds it (once, with the main window).
  void _bind_main_preview_area();
  /// Opens the media preview on `path`, stepping through the cards of its kind; a
  /// failure shows "预览失败" over the main window.
  void _open_media_preview(const std::filesystem::path& path);
  /// The same, returning the new window (null when it could not be opened); given
  /// `shown` (a page's tiles in the order it shows them), it steps through those instead.
  MediaPreviewWindow* open_media_preview_window(
      const std::filesystem::path& path, const std::vector<std::filesystem::path>* shown = nullptr);

  // ======================================================================
  // Dialogs of the materials and prompt panels: prompt_editor_dialog.cpp,
  // folder_choosers.cpp, group_preview.cpp, cost_modes.cpp
  // ======================================================================

  /// Opens a new editor of the first ten manual prompts ("保存提示词" replaces
  /// `prompt_values` by the ten trimmed texts).
  PromptEditorDialog& edit_prompt_dialog();
  /// `prompt_values` becomes the four example prompts and six empty texts.
  void load_default_prompts();
  /// The folder choosers of the three folder rows; a cancelled choice changes nothing.
  void choose_input_dir();
  void choose_output_dir();
  void choose_reference_dir();
  /// Creates the output folder (stripped of blanks; nothing when empty) with its parents
  /// and opens it in the desktop's file manager; a folder that cannot be made throws.
  void open_output_dir();
  /// The product list of the input folder in a text window "产品列表".
  void preview_groups();
  /// Opens a group preview window with the first group shown (null after a warning).
  GroupPreviewWindow* open_group_preview();
  /// Applies the cost mode named by `cost_mode_var` (an unknown one changes nothing).
  void apply_cost_mode();
  /// The box "任务预估" with the images the current settings would make.
  void estimate_tasks_dialog();
  /// Gives the buttons of the folder rows and the prompt tools their actions.
  void _wire_material_actions();
  /// The groups of the input folder for the two group views, or none after a warning
  /// (`empty_text` when the folder holds no group).
  std::optional<std::vector<ProductGroup>> _product_groups_for_view(const std::string& empty_text);

 private:
  /// Counts the group preview windows opened, so that only the last one is mirrored.
  std::uint64_t group_preview_serial_ = 0;

 public:
 private:
  /// The page image collector's log view once that page has been opened (a handle that
  /// may be a non-owning reference; skipped once its widget is gone).
  std::unique_ptr<tk::Widget> collector_log_box;
  /// The workspace's own restyling (`VisualWorkspace::apply_theme`), run by every theme
  /// application after the main window's widgets; its errors reach the caller.
  std::function<void()> _workspace_theme_hook;

 public:
  /// The page image collector's log view, once shown (null before); restyled with the window.
  tk::Widget* collector_log_view() { return collector_log_box.get(); }
  void set_collector_log_box(std::unique_ptr<tk::Widget> box) {
    collector_log_box = std::move(box);
  }
  /// The workspace's own restyling, run by every theme application.
  void set_workspace_theme_hook(std::function<void()> hook) {
    _workspace_theme_hook = std::move(hook);
  }

  // ---- what the workspace's generation bridge sets before a run (read by the
  //      collection of the settings) ----

 private:
  std::string tertiary_style_reference_path;
  /// A list of prompt-job records.
  Json tertiary_prompt_jobs = Json::array();
  bool multi_style_selection_active = false;
  bool optional_reference_enabled = false;
  std::string active_prompt_rule_entry;
  std::string active_entry_category_key;
  bool custom_img2img_entry_active = false;
  std::string custom_prompt_common_rule;
  bool root_images_only = false;

 public:
  /// The style reference the task page set for the next run ("" for none).
  const std::string& task_style_reference() const { return tertiary_style_reference_path; }
  void set_task_style_reference(std::string path) {
    tertiary_style_reference_path = std::move(path);
  }

  /// The window variables and box value lists the workspace's task page is bound to.
  TaskPageBindings _task_page_bindings();
  /// Writes the task page bridge's values into these attributes and the window's
  /// variables and prompt box (task_bridge_apply.cpp).
  void _apply_task_run(const TaskRunWrites& writes);

  // ======================================================================
  // Settings: main_window_settings.cpp (collection and saving),
  // main_window_restore.cpp (the restore at construction),
  // main_window_providers.cpp (model options, the runtime configuration, the relay)
  // ======================================================================

  /// A new settings record collected from the window (the built-in relay forced into
  /// the provider variables, the prompt box stored for the work mode). Throws the
  /// toolkit's error when a whole-number box holds no whole number.
  Settings collect_settings() override;
  /// The task page's button "保存设置": collects, writes "settings.json" (keys blanked),
  /// makes the record the window's `settings`, then shows "已保存" (or "保存失败" with
  /// the reason) and logs the same. Never throws.
  void save_current_settings();
  /// Collects and writes the settings file, leaving `settings` as it is; errors reach
  /// the caller.
  void _save_models_only();
  /// Keeps `model_var` usable for `provider` (`refresh_model_options` of the settings).
  void refresh_model_options(std::string_view provider, bool keep_current = true);
  /// Applies a refreshed runtime configuration in its thirteen steps, the window's
  /// values included; the members of `seams` that are set replace the real credential
  /// installer, store and configuration. Never throws: a failure shows in
  /// `update_status_var`.
  RuntimeApplyReport _apply_runtime_configuration(RuntimeApplyTarget seams = {});
  /// Reads the relay's model list into `provider`'s personal models and shows the
  /// outcome in a message box of the main window. Blocks the event loop for up to two
  /// requests. An error of saving the settings reaches the caller.
  void fetch_relay_models(std::string_view provider, const RelayFetchOptions& options = {});
  /// Opens a new model management dialog for the current provider (owned by the
  /// application object until it is closed).
  ManageModelsDialog& manage_models_dialog();

  // ======================================================================
  // Window log, queue pump, run logs and the callback guard: main_window_log.cpp
  // ======================================================================

  /// Lines the log view keeps; older ones are removed as new ones arrive.
  static constexpr int LOG_VIEW_LINE_CAP = 5000;

  /// Puts the line "[%H:%M:%S] <msg>" (display-scrubbed, credentials redacted) into the
  /// log queue. Any thread.
  void log(std::string_view msg) const;
  /// One pass of the queue pump (window calls, then log items; a pass's lines go into
  /// the log view at once), armed again 150 ms later while the main window exists.
  logs::PumpPass _drain_log_queue();
  /// Whether the next pass of the pump is armed.
  bool log_pump_armed() const;
  /// The maker of the window's log lines (the pump logs failing calls through it).
  const logs::WindowLog& window_log() const { return window_log_; }
  /// The background-waiting count: plus `delta`, or `absolute` when given; never below
  /// 0; shown as "后台等待：<n>".
  void _change_background_waiting(std::int64_t delta = 0,
                                  std::optional<std::int64_t> absolute = std::nullopt);

  /// Begins a run log "运行日志_<stamp>.txt" for `mode` in the log folder and makes it
  /// current; a folder that cannot be created throws. Any thread.
  std::filesystem::path _new_run_log_file(std::string_view mode);
  /// Appends one entry to a run log; never throws. Any thread.
  void _write_run_log(const std::filesystem::path& log_path, std::string_view msg) noexcept;
  /// The run log begun last, by any thread; none before the first.
  std::optional<std::filesystem::path> current_run_log_file() const;
  /// The folder of the run logs.
  const std::filesystem::path& run_log_folder() const;
  /// Opens the current (else the newest, else a new) run log in the desktop's program;
  /// a failure shows "打开失败" / "无法打开运行日志：<reason>".
  void open_run_log_file();
  /// The guard of every window callback: a new run log "界面异常" with the report, the
  /// line "界面异常已拦截，软件继续运行：<text>", and the program goes on. An error while
  /// the guard runs is dropped.
  void report_callback_exception(const std::exception_ptr& error) noexcept;
  /// Whether the guard is handling an error.
  bool _callback_exception_active() const;

  // ======================================================================
  // The visible update check and its notice bar: update_status_bar.cpp
  // ======================================================================

 private:
  /// Whether the visible update check was started (it runs once).
  bool _visible_update_started = false;
  /// The in-app check the start runs; empty: `check_updates_in_app`.
  InAppUpdateCheck visible_update_check;
  /// The seams of the runtime-configuration apply that a runtime update runs.
  RuntimeApplyTarget update_apply_seams;
  /// The factor of the bar's hide and close delays (tests shorten them).
  double update_timer_scale = 1.0;
  /// The hide delay the last outcome chose, in unscaled milliseconds.
  std::optional<int> update_bar_hide_delay_ms;

 public:
  /// Whether the visible update check was started, and marking it started (it then does not
  /// start again).
  bool visible_update_started() const { return _visible_update_started; }
  void mark_visible_update_started() { _visible_update_started = true; }
  /// Replaces the in-app check the start runs.
  void set_visible_update_check(InAppUpdateCheck check) { visible_update_check = std::move(check); }
  /// The seams of the runtime-configuration apply that a runtime update runs.
  RuntimeApplyTarget& update_runtime_seams() { return update_apply_seams; }
  /// The factor of the bar's hide and close delays.
  void set_update_timer_scale(double scale) { update_timer_scale = scale; }
  /// The hide delay the last outcome chose (unscaled milliseconds), and forgetting it.
  const std::optional<int>& update_hide_delay_ms() const { return update_bar_hide_delay_ms; }
  void forget_update_hide_delay() { update_bar_hide_delay_ms.reset(); }

  /// Starts the check on the thread "visible-update-check" (once): shows the bar with
  /// "正在检查软件更新……" at 0; the reports and the outcome come back through the UI queue.
  void _start_visible_update_check();
  /// Places the bar at the bottom centre, 72 % of the window wide and 42 px high, raised.
  void _show_global_update_bar();
  /// Takes the bar out of the placement, its text and progress kept.
  void _hide_global_update_bar();
  /// Shows the bar with `message` and the progress `value` (whole part, held in 0..100).
  void _show_update_progress(double value, const std::string& message);
  /// Carries out `plan_visible_update_finish(result)`: texts, the runtime-configuration
  /// apply, the catalog reload, the log line, and the timer that hides the bar or closes
  /// the window.
  void _finish_visible_update_check(const UpdateCheckStatus& result);

  // ======================================================================
  // The main window's variables and controls
  // ======================================================================

  /// The main window: variables, panels and preview grid (built by `_build_main_controls`).
  MainWindow& main_window() { return *main_window_; }
  /// Whether the main window exists yet (and still).
  bool has_main_window() const { return main_window_ != nullptr; }

  // ---- operations (main_window_operations.cpp, work_mode_switch.cpp) ----

  /// What the main window's rules take from the application at this moment: the look's
  /// prompt box colours and name, the first video model, the manual prompts, the run state.
  MainWindowRuleInputs main_window_rule_inputs() const;

  /// Click on the header's mode switch at `event.x`.
  void _select_work_mode(const tk::Event& event);
  /// The same as a click on the segment labelled `segment` ("首页", a work mode or "其他");
  /// a label of no segment does nothing.
  void _select_work_mode_named(std::string_view segment);
  /// The mode half of the header's switch, for the pages that belong to a work mode: while
  /// a run's worker lives the mode stays as it is; otherwise the prompt text is kept under
  /// the mode left, `mode` becomes the work mode with its own text, the header is redrawn
  /// and the mode's screen applied. Shows no page and no message. Returns whether `mode`
  /// is the work mode afterwards.
  bool _switch_work_mode(const std::string& mode);
  /// The header's switch with its segment `segment` (0 to 5) chosen.
  void _select_segment(int segment);

  /// Whether a run is active: its worker alive and its stop event not set.
  bool _run_active() const;

  // ======================================================================
  // Runs: run_control_window.cpp (start, continue, pause, stop, text to image),
  // video_run_window.cpp (video start and log), page_hosts_wiring.cpp (half price)
  // ======================================================================

  /// The start button: un-pauses a paused run, or routes a fresh record by work mode
  /// (video, text to image, half price, image to image) after the start checks.
  void start_generation(bool resume = false);
  /// "继续未完成": asks whether to continue the latest batch; yes starts it, no closes it.
  /// Outside "图生图" it only says that it serves image-to-image batches.
  void confirm_resume_generation();
  /// The pause button of the newest run.
  void toggle_pause_generation();
  /// The stop button, whether or not a run is active; "继续未完成" is enabled only in
  /// "图生图".
  void stop_generation();
  /// The text-to-image run of the main window with a collected record.
  void _start_main_text_generation(Settings settings);
  /// The video run of the main window with a collected record.
  void _start_main_video_generation(const Settings& settings);
  /// One stamped line at the end of the video log view; errors are ignored.
  void _append_video_log(const std::string& message);
  /// A run saved `path`: the seams' observer, then the preview grid.
  void _show_saved_result(const std::filesystem::path& path);
  /// The half-price start command (`start_batch_job`).
  void start_batch_job();
  /// The half-price result query (`query_batch_result_now`).
  void query_batch_result_now();
  /// The query button follows the generation mode.
  void _refresh_batch_query_button_state();
  /// Sets the newest run's stop event and clears the pause (the window is going away),
  /// then cuts the runs' way back to this object. Called once, by the destructor.
  void shut_down_runs();

 private:
  /// What the runs are given besides their records (tests replace services and clock).
  AppRunSeams run_seams;

 public:
  /// What the runs are given besides their records.
  AppRunSeams& seams() { return run_seams; }

  /// The run logs as a handle the runs keep beyond the window.
  std::shared_ptr<logs::RunLogWriter> run_log_writer() const;
  /// The runs' handle on this object; turns empty when the object is destroyed.
  const std::shared_ptr<AppLink>& app_link() const { return app_link_; }

  /// Construction steps of the main window, at their places in the constructor.
  void _init_app_state();
  void _build_ui();
  /// Sets up the entry catalog, then builds the workspace below the header (row
  /// `row_offset` + 1) around the editor page and shows its home page.
  void _build_workspace(int row_offset);
  /// Readies the title writer page in the workspace's slot (page_hosts_wiring.cpp): its
  /// settings now and its widgets when it is first shown or reached (`_ensure_title_writer`),
  /// as it is not on the first screen. A program folder that cannot be located leaves the
  /// slot's stand-in, with a start-up note.
  void _build_title_writer();
  /// The title writer page, built at the first call in the prepared slot with the colours
  /// in force; null when its settings could not be made.
  TitleWriterPage* _ensure_title_writer();
  void _build_main_controls(int row_offset);
  void _load_settings_to_ui();
  void _arm_main_timers();

 private:
  /// The run logs (made at the first call). Any thread; never throws for a folder that
  /// cannot be had (beginning a run log fails then).
  logs::RunLogWriter& run_logs() const;
  /// Logs the start-up notes.
  void _flush_startup_notes();
  /// The window's values as the settings collection reads them.
  WindowValues _window_values();
  /// The prompt box's colours in the current look.
  PromptEditorColors _prompt_editor_colors() const;
  /// The run state the workspace's task page mirrors.
  AppRunState _workspace_run_state();

  std::shared_ptr<platform::WindowSystem> window_system_;
  /// The X window the window manager manages for the root window (0 until known).
  platform::NativeWindow frame_window_ = 0;
  std::vector<std::unique_ptr<tk::Toplevel>> child_windows_;
  /// The program icon ("app_icon.png" beside the program), when it could be read.
  std::optional<tk::PhotoImage> _app_icon_photo;
  /// The header icon, kept while the header shows it.
  std::optional<tk::PhotoImage> top_logo_photo_;
  /// The main window: its variables, then its controls (which show them), and the preview
  /// grid over the result area (null before it is built).
  std::unique_ptr<MainWindow> main_window_;
  /// The entry catalog (set up before the workspace, which reads it) and the workspace,
  /// made by `_build_ui`; the workspace ends before the panels whose editor page it shows.
  std::unique_ptr<catalog::WorkspaceCatalog> catalog_;
  std::unique_ptr<VisualWorkspace> workspace_;
  /// The title writer page in the workspace's slot and the application as it sees it.
  std::unique_ptr<AppTitleWriterHost> title_writer_host_;
  std::unique_ptr<TitleWriterPage> title_writer_;
  /// The title writer page's settings until the page is built from them.
  std::unique_ptr<TitleWriterSettings> title_writer_settings_;
  /// Opens files in the desktop's program.
  logs::ShellOpener shell_open_;
  /// The run logs, made at their first use (the log folder is chosen, and made, only
  /// when a run log is begun or opened), then ready for every thread.
  mutable std::once_flag run_logs_once_;
  mutable std::shared_ptr<logs::RunLogWriter> run_logs_;
  mutable std::atomic<bool> run_logs_ready_{false};
  /// The callback guard, made at the first error it handles (event-loop thread).
  std::unique_ptr<logs::CallbackErrorGuard> callback_guard_;
  /// Every callback error of the interpreter goes to the guard while this lives.
  std::optional<CallbackErrorRoute> callback_error_route_;
  logs::WindowLog window_log_{log_queue};
  std::unique_ptr<MainWindowLogPump> log_pump_;
  /// The runs' way back to this object, and the half-price mode's host.
  std::shared_ptr<AppLink> app_link_ = std::make_shared<AppLink>(ui_queue.poster(), *this);
  std::unique_ptr<AppBatchHost> batch_host_;
  /// Gives the run bar's buttons their actions.
  void _wire_run_controls();

 public:
  // ======================================================================
  // The application as the hosts of the other pages see it: page_hosts_wiring.cpp
  // ======================================================================

  tk::Widget& host_window() override { return *this; }
  tk::UiQueue& window_ui_queue() override { return ui_queue; }
  std::string current_theme() const override { return ui_theme; }
  Settings& settings_in_memory() override { return settings; }
  titles::TitleKeys title_keys_now() const override;
  TextToImageMainChoices text_to_image_main_choices() override;
  std::string main_output_dir() override;
  std::shared_ptr<ThumbnailWorker> thumbnail_worker() override { return thumbnail_worker_; }
  std::filesystem::path begin_run_log(std::string_view mode) override {
    return _new_run_log_file(mode);
  }
  void write_run_log_line(const std::filesystem::path& path, std::string_view line) override {
    _write_run_log(path, line);
  }
  runs::WorkerSlot& run_worker_slot() override { return worker; }
  void clear_run_stop_flag() override { run_control->clear_stop_flag(); }
  std::shared_ptr<batch::BatchWorkerLink> batch_worker_link(batch::BatchModeHost& host) override;
  void set_run_button_state(batch::BatchButton button, batch::ButtonState state) override;
  void set_run_progress_maximum(double maximum) override;
  void set_run_progress_value(double value) override;
  std::string current_generation_mode() override;
  batch::BatchJobMemory& batch_job_store() override { return batch_job_memory; }

  /// The workspace, once `_build_ui` made it.
  VisualWorkspace& workspace() { return *workspace_; }
  /// The title writer page, built now when it was not yet; null when it cannot be built.
  TitleWriterPage* title_writer() { return _ensure_title_writer(); }
  /// The entry catalog, when its set-up found the program folder.
  catalog::WorkspaceCatalog* entry_catalog() { return catalog_.get(); }

 private:
  platform::NativeWindow frame_window();
  void drop_closed_child_windows();
};

}  // namespace velmar
