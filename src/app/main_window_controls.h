#pragma once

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
#include <vector>

#include "app/main_window_run_state.h"
#include "app/result_preview_area.h"
#include "base/clock.h"
#include "base/json.h"
#include "tk/event.h"
#include "tk/photo.h"
#include "tk/ui_queue.h"
#include "tk/variable.h"
#include "tk/widget.h"
#include "visual_workspace/editor_page.h"

namespace velmar {

class ProductImageApp;
class RoundedPanel;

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

/// The main window's own state, window variables and controls: the part of the
/// application object that its construction, the work modes and the prompt sources
/// work on. `ProductImageApp` derives from it; the operations reach the rest of the
/// window (theme, header switches) through `self()`.
class MainWindowControls {
 public:
  MainWindowControls() = default;
  virtual ~MainWindowControls();
  MainWindowControls(const MainWindowControls&) = delete;
  MainWindowControls& operator=(const MainWindowControls&) = delete;

  // ---- services and prompts restored at construction ----

  std::string TITLE_OPENAI_API_KEY;
  std::string TITLE_VOLCENGINE_API_KEY;
  /// Completes an entry prompt with the window's product, size, language and framework.
  std::function<std::string(std::string_view value, std::string_view framework)>
      prepare_builtin_entry_prompt;
  /// One built-in "Amazon A+ 提示词" prompt for the window's one-click mode and style.
  std::function<std::string(std::string_view framework)> get_builtin_single_prompt;

  bool _callback_exception_active = false;
  /// Provider → key text, in the order of the provider table.
  Json api_keys_by_provider = Json::object();
  /// Provider → base URL, in the order of the provider table.
  Json base_urls_by_provider = Json::object();
  std::string _current_api_key_provider = "中转站";
  /// Provider → list of model names the user added.
  Json custom_model_options = Json::object();

  LogQueue log_queue;
  tk::UiQueue ui_queue;
  std::mutex _file_log_lock;
  std::optional<std::filesystem::path> current_run_log_file;

  // ---- run state shared with the runs and the workspace ----

  std::shared_ptr<RunWorker> worker;
  std::atomic<bool> stop_flag{false};
  std::atomic<bool> pause_flag{false};
  std::shared_ptr<StopEvent> generation_stop_event;
  std::int64_t active_generation_run_id = 0;
  std::int64_t background_waiting_count = 0;
  std::optional<std::filesystem::path> current_batch_job_file;

  /// The manual prompts, at least ten.
  std::vector<std::string> prompt_values;
  /// Work mode → the prompt box text of that mode.
  std::map<std::string, std::string> mode_prompt_buffers;
  std::vector<tk::PhotoImage> preview_photo_refs;

  /// Lines about settings values that could not be used at start (each logged once).
  std::vector<std::string> _startup_notes;

  /// Button actions provided by other parts of the program.
  MainWindowActions actions;

  // ---- header (Part of the frame) ----

  std::optional<tk::PhotoImage> top_logo_photo;
  /// The workspace's editor page, in the workspace row of the root window until the
  /// workspace holds it; the run bar lies in its row 2.
  std::unique_ptr<EditorPage> editor_page;

  // ---- materials and prompt panel ----

  std::unique_ptr<RoundedPanel> prompt_editor_panel;
  std::unique_ptr<tk::TtkScrollbar> text_prompt_scroll;
  std::unique_ptr<tk::TtkSpinbox> text_prompt_count_spin;
  std::unique_ptr<tk::TtkEntry> input_dir_entry;
  std::unique_ptr<tk::TtkButton> input_dir_btn;
  std::unique_ptr<tk::TtkButton> collector_quick_btn;
  std::unique_ptr<tk::TtkEntry> reference_dir_entry;
  std::unique_ptr<tk::TtkButton> reference_dir_btn;
  std::unique_ptr<tk::TtkButton> output_dir_btn;
  std::unique_ptr<tk::TtkButton> open_output_btn;
  /// No control of this window edits the parameter preset or the generation mode.
  tk::Combobox* cost_mode_box = nullptr;
  tk::Combobox* generation_mode_box = nullptr;

  std::unique_ptr<tk::StringVar> main_prompt_label_var;
  std::unique_ptr<tk::IntVar> text_prompt_count_var;
  std::unique_ptr<tk::StringVar> text_prompt_detected_var;
  std::unique_ptr<tk::StringVar> input_dir_var;
  std::unique_ptr<tk::StringVar> output_dir_var;
  std::unique_ptr<tk::StringVar> reference_dir_var;
  std::unique_ptr<tk::StringVar> provider_var;
  std::unique_ptr<tk::StringVar> api_key_var;
  std::unique_ptr<tk::StringVar> base_url_var;
  std::unique_ptr<tk::StringVar> model_var;
  std::unique_ptr<tk::BooleanVar> show_key_var;
  std::unique_ptr<tk::StringVar> cost_mode_var;
  std::unique_ptr<tk::StringVar> generation_mode_var;

  // ---- generation parameters ----

  std::unique_ptr<tk::StringVar> group_mode_var;
  std::unique_ptr<tk::StringVar> size_var;
  std::unique_ptr<tk::StringVar> image_ratio_var;
  std::unique_ptr<tk::StringVar> image_size_level_var;
  std::unique_ptr<tk::StringVar> quality_var;
  std::unique_ptr<tk::StringVar> format_var;
  std::unique_ptr<tk::StringVar> image_background_var;
  std::unique_ptr<tk::StringVar> storage_mode_var;
  std::unique_ptr<tk::StringVar> art_style_var;
  std::unique_ptr<tk::StringVar> artist_style_var;
  std::unique_ptr<tk::StringVar> pattern_layout_var;
  std::unique_ptr<tk::StringVar> ornament_pattern_var;
  std::unique_ptr<tk::StringVar> similarity_var;
  const std::vector<std::string>* art_style_options = nullptr;
  const std::vector<std::string>* artist_style_options = nullptr;
  const std::vector<std::string>* pattern_layout_options = nullptr;
  const std::vector<std::string>* ornament_pattern_options = nullptr;
  std::unique_ptr<tk::IntVar> max_refs_var;
  std::unique_ptr<tk::IntVar> timeout_var;
  std::unique_ptr<tk::IntVar> retries_var;
  std::unique_ptr<tk::DoubleVar> delay_var;
  std::unique_ptr<tk::IntVar> concurrency_var;
  std::unique_ptr<tk::StringVar> prompt_mode_var;
  std::unique_ptr<tk::StringVar> output_language_var;
  std::unique_ptr<tk::StringVar> prompt_source_mode_var;
  std::unique_ptr<tk::StringVar> builtin_generation_mode_var;
  std::unique_ptr<tk::StringVar> builtin_style_var;
  std::unique_ptr<tk::StringVar> builtin_framework_var;
  std::unique_ptr<tk::StringVar> builtin_prompt_kind_var;
  std::unique_ptr<tk::IntVar> builtin_prompt_count_var;
  std::unique_ptr<tk::StringVar> builtin_product_name_var;
  std::unique_ptr<tk::StringVar> builtin_product_size_var;
  std::unique_ptr<tk::StringVar> builtin_product_length_var;
  std::unique_ptr<tk::StringVar> builtin_product_width_var;
  std::unique_ptr<tk::StringVar> builtin_product_height_var;
  std::unique_ptr<tk::StringVar> pet_outfit_requirement_var;
  std::unique_ptr<tk::StringVar> hot_element_text_var;
  std::unique_ptr<tk::StringVar> ref_mode_var;

  /// The row frame under the materials panel: parameters left, prompts and log right.
  std::unique_ptr<tk::TtkFrame> params_row_frame;
  std::unique_ptr<tk::Labelframe> image_params_frame;
  std::unique_ptr<tk::Combobox> group_mode_box;
  std::unique_ptr<tk::Combobox> prompt_mode_box;
  std::unique_ptr<tk::Combobox> image_ratio_box;
  std::unique_ptr<tk::TtkFrame> resolution_frame;
  std::unique_ptr<tk::Combobox> image_size_level_box;
  std::unique_ptr<tk::TtkLabel> image_pixel_size_label;
  std::unique_ptr<tk::Combobox> quality_box;
  std::unique_ptr<tk::TtkFrame> format_background_frame;
  std::unique_ptr<tk::Combobox> image_format_box;
  std::unique_ptr<tk::Combobox> image_background_box;
  std::unique_ptr<tk::Combobox> ref_mode_box;
  std::unique_ptr<tk::TtkSpinbox> max_refs_spin;
  std::unique_ptr<tk::TtkSpinbox> concurrency_spin;
  /// The workspace task page's format box once that page exists (not owned).
  tk::Combobox* task_format_box = nullptr;

  // ---- prompt source row, one-click panel and run log ----

  std::unique_ptr<tk::Labelframe> prompt_log_frame;
  std::unique_ptr<tk::TtkFrame> prompt_source_row;
  std::unique_ptr<tk::TtkButton> view_products_btn;
  std::unique_ptr<tk::TtkButton> preview_group_btn;
  std::unique_ptr<tk::TtkButton> manual_prompt_btn;
  std::unique_ptr<tk::Combobox> prompt_source_box;
  std::unique_ptr<tk::Labelframe> builtin_frame;
  std::unique_ptr<tk::Combobox> builtin_generation_mode_box;
  std::unique_ptr<tk::Combobox> builtin_prompt_kind_box;
  std::unique_ptr<tk::Combobox> builtin_style_box;
  std::unique_ptr<tk::Combobox> builtin_framework_box;
  std::unique_ptr<tk::TtkSpinbox> builtin_prompt_count_spin;
  std::unique_ptr<tk::TtkEntry> builtin_product_name_entry;
  std::unique_ptr<tk::TtkFrame> dimensions_frame;
  std::unique_ptr<tk::TtkEntry> builtin_product_length_entry;
  std::unique_ptr<tk::TtkEntry> builtin_product_width_entry;
  std::unique_ptr<tk::TtkEntry> builtin_product_height_entry;
  std::unique_ptr<tk::Combobox> output_language_box;
  std::unique_ptr<tk::StringVar> prompt_summary_var;
  std::unique_ptr<tk::TtkLabel> prompt_summary_label;
  std::unique_ptr<RoundedPanel> log_panel;
  std::unique_ptr<tk::TtkScrollbar> log_scroll;

  // ---- video settings page ----

  std::unique_ptr<tk::Labelframe> video_page;
  std::unique_ptr<tk::StringVar> video_model_var;
  std::unique_ptr<tk::StringVar> video_ratio_var;
  std::unique_ptr<tk::IntVar> video_duration_var;
  std::unique_ptr<tk::StringVar> video_resolution_var;
  std::unique_ptr<tk::BooleanVar> video_gpt_enabled_var;
  bool image_video_template_enabled = true;
  std::unique_ptr<tk::StringVar> video_template_var;
  std::unique_ptr<tk::StringVar> video_language_var;
  std::unique_ptr<tk::TtkFrame> video_left_frame;
  std::unique_ptr<tk::Combobox> video_model_box;
  std::unique_ptr<tk::Combobox> video_ratio_box;
  std::unique_ptr<tk::TtkSpinbox> video_duration_spin;
  std::unique_ptr<tk::Combobox> video_resolution_box;
  std::unique_ptr<tk::Combobox> video_language_box;
  std::unique_ptr<tk::Combobox> video_template_box;
  std::unique_ptr<tk::TtkCheckbutton> video_gpt_check;
  std::unique_ptr<RoundedPanel> video_log_panel;
  std::unique_ptr<tk::TtkScrollbar> video_log_scroll;
  /// The prompt-and-log items that the video settings page replaces, in order.
  std::vector<tk::Widget*> _image_right_widgets;

  // ---- result preview area, run bar, update status bar ----

  std::unique_ptr<tk::Labelframe> results_frame;
  std::unique_ptr<tk::TtkScrollbar> main_preview_scroll;
  std::unique_ptr<tk::TtkFrame> main_preview_frame;
  int main_preview_window = 0;
  std::vector<tk::PhotoImage> main_preview_refs;
  std::vector<std::filesystem::path> main_preview_paths;
  std::vector<std::unique_ptr<PreviewCard>> main_preview_cards;
  std::int64_t main_preview_total = 0;
  std::int64_t main_preview_revision = 0;
  std::int64_t main_preview_limit = 100;
  std::unique_ptr<tk::TtkFrame> run_bar;
  std::unique_ptr<tk::Progressbar> progress;
  std::unique_ptr<tk::StringVar> background_waiting_var;
  std::unique_ptr<tk::TtkButton> start_btn;
  std::unique_ptr<tk::TtkButton> resume_btn;
  std::unique_ptr<tk::TtkButton> batch_query_btn;
  std::unique_ptr<tk::TtkButton> pause_btn;
  std::unique_ptr<tk::TtkButton> stop_btn;
  std::unique_ptr<tk::Frame> update_status_frame;
  std::unique_ptr<tk::StringVar> update_status_var;
  std::unique_ptr<tk::Progressbar> update_progress;

  // ---- operations ----

  /// Sets `widget`'s state option; never fails (a missing widget, a widget without a
  /// state option or a destroyed one is skipped). A button whose action is not provided
  /// stays disabled.
  void _set_widget_state(tk::Widget* widget, const std::string& state);
  /// Gives every themed combo box, entry, spin box, button and check button below
  /// `parent` the state for `enabled`; never fails.
  void _set_tree_state(tk::Widget* parent, bool enabled);

  /// Brings the prompt-source controls in line with the source, reference mode,
  /// prompt kind and work mode, then refreshes the prompt summary.
  void _update_prompt_source_ui();
  /// Rewrites `prompt_summary_var` for the current prompt source. May raise a
  /// TclError when the count box holds no whole number.
  void _update_prompt_summary();
  /// The detected-count label and the summary for the text-prompt modes.
  void _update_text_prompt_summary();
  /// Stores the prompt box's text under the current work mode.
  void _save_current_mode_prompt();
  /// Fills the prompt box (left editable) with the text stored under `mode`.
  void _load_mode_prompt(const std::string& mode);
  /// The prompt box's look in the current theme: editable on the field colour, or
  /// disabled on the button colour.
  void _show_prompt_editor(bool editable);

  /// Click on the header's mode switch at `event.x`.
  void _select_work_mode(const tk::Event& event);
  /// Fits the screen to the work mode of `work_mode_var`.
  void _apply_work_mode_ui();
  /// The mode-dependent states of the video controls (template switch, language, the
  /// prompt box and its caption for the video modes).
  void _update_video_controls();

  /// The pixel size text beside the level box follows the ratio and level.
  void _update_linked_image_size();
  /// A transparent background forces PNG and locks the format boxes.
  void _update_image_background_controls();

  /// Whether a run is active: its worker alive and its stop event not set.
  bool _run_active() const;

  /// One line in the run log view (with the time of day) and on standard error; a log
  /// view that cannot take it leaves the line on standard error alone.
  void _log_window_line(const std::string& line);

 protected:
  ProductImageApp& self();
  const ProductImageApp& self() const;

  // Build stages of the main controls, in their order.
  void _build_header(int row_offset);
  void _build_materials_panel();
  void _build_generation_parameters();
  void _build_prompt_source_panel();
  void _build_video_settings_page();
  void _build_result_preview_area();

  /// A themed button whose press runs `action` while it is provided.
  std::unique_ptr<tk::TtkButton> _action_button(tk::Widget& parent,
                                                const std::function<void()>& action,
                                                tk::Options options);
  /// The widgets whose state follows whether their action is provided.
  std::map<std::string, const std::function<void()>*> _action_of_widget;

  /// Writes the start-up notes into the run log view and to standard error.
  void _flush_startup_notes();
};

}  // namespace velmar
